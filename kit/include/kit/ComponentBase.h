// The root of every component object, the plug-in instance block that the factory hands
// the host, and the process-wide lock that serialises opening instances.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include <cstddef>
#include <mutex>

class ComponentBase;

// The block a component's factory returns: the host sees the plug-in interface at its start.
struct AudioComponentPlugInInstance {
    AudioComponentPlugInInterface mPlugInInterface;
    void* (*mConstruct)(void* memory, AudioComponentInstance ci);
    void (*mDestruct)(void* memory);
    void* mPad[2];
    ComponentBase* mObject; // set once the object in the storage has been built

    // The object's storage follows the header, aligned for any type.
    static constexpr std::size_t kStorageOffset =
        (sizeof(AudioComponentPlugInInterface) + 2 * sizeof(void*) + 2 * sizeof(void*) +
         sizeof(ComponentBase*) + alignof(std::max_align_t) - 1) /
        alignof(std::max_align_t) * alignof(std::max_align_t);
    void* Storage() { return reinterpret_cast<unsigned char*>(this) + kStorageOffset; }
    static AudioComponentPlugInInstance* FromStorage(void* storage) {
        return reinterpret_cast<AudioComponentPlugInInstance*>(
            static_cast<unsigned char*>(storage) - kStorageOffset);
    }
};
static_assert(sizeof(AudioComponentPlugInInstance) <= AudioComponentPlugInInstance::kStorageOffset);

// Held while an instance is built, on both entry paths.
class ComponentInitLocker {
public:
    ComponentInitLocker() { Mutex().lock(); }
    ~ComponentInitLocker() { Mutex().unlock(); }
    ComponentInitLocker(const ComponentInitLocker&) = delete;
    ComponentInitLocker& operator=(const ComponentInitLocker&) = delete;

private:
    static std::mutex& Mutex();
};

class ComponentBase {
public:
    enum EInstanceType { kAudioComponentInstance, kComponentMgrInstance };

    explicit ComponentBase(AudioComponentInstance inInstance);
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Runs after the constructor, under the component-initialisation lock.
    virtual void PostConstructor() {}
    virtual void PreDestructor() {}
    virtual OSStatus Version() { return 0x00000000; }

    AudioComponentInstance GetComponentInstance() const { return mComponentInstance; }
    EInstanceType InstanceType() const { return mInstanceType; }
    // The registered description of this instance's component; zeros when the host has none.
    AudioComponentDescription GetComponentDescription() const;

    // Plug-in interface entries: build the object in the block, or tear it down and free it.
    static OSStatus AP_Open(void* self, AudioComponentInstance compInstance);
    static OSStatus AP_Close(void* self);

    // Set under the init lock just before an object is built; its constructor reads it.
    static void SetNewInstanceType(EInstanceType t) { sNewInstanceType = t; }

protected:
    AudioComponentInstance mComponentInstance;

private:
    EInstanceType mInstanceType;
    static inline EInstanceType sNewInstanceType = kAudioComponentInstance;
};
