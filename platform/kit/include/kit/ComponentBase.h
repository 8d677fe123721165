// The root of every component object: its instance handle and its post-construction hook.
#pragma once
#include "AudioUnit/AudioUnit.h"

class ComponentBase {
public:
    explicit ComponentBase(AudioComponentInstance inInstance) : mComponentInstance(inInstance) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Runs after the constructor, under the component-initialisation lock.
    virtual void PostConstructor() {}
    virtual void PreDestructor() {}
    virtual OSStatus Version() { return 0x00000000; }

    AudioComponentInstance GetComponentInstance() const { return mComponentInstance; }

protected:
    AudioComponentInstance mComponentInstance;
};
