// Elements and scopes: parameter storage of an element, stream formats of I/O elements.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include <atomic>
#include <memory>
#include <vector>

// Holds an audio unit's parameter values and stream formats in elements, which scopes own and look
// up by index. Parameter access is bounded by the element's count: an ID past it reads as 0 and a
// write to it is dropped. The values are atomic but the array pointer and count are not, so
// storage has to be set up before other threads use the element.
class AUBase;

// The kit's canonical stream format: 32-bit float, non-interleaved, one buffer per channel.
AudioStreamBasicDescription HWCanonicalFormat(Float64 sampleRate, UInt32 channels);
bool HWIsCanonicalFormat(const AudioStreamBasicDescription& f);

class AUElement {
public:
    explicit AUElement(AUBase* audioUnit) : mAudioUnit(audioUnit) {}
    // Virtual because a scope deletes its elements through AUElement pointers, and GetIOElement's
    // dynamic_cast needs a polymorphic type.
    virtual ~AUElement() = default;
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    // Storage for IDs 0 .. n-1, all 0. Not for the render thread.
    void UseIndexedParameters(UInt32 numberOfParameters);
    UInt32 GetNumberOfParameters() const { return mNumberOfParameters; }
    bool HasParameterID(AudioUnitParameterID id) const { return id < mNumberOfParameters; }

    // No clamping and no notification; lock-free on every thread.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const {
        // Relaxed order keeps each value whole but does not order parameters among themselves: a
        // reader may see a new value of one and an old value of another.
        return id < mNumberOfParameters ? mParameters[id].load(std::memory_order_relaxed) : 0.0f;
    }
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
        if (id < mNumberOfParameters) mParameters[id].store(value, std::memory_order_relaxed);
    }

    AUBase* GetAudioUnit() const { return mAudioUnit; }

private:
    AUBase* mAudioUnit;
    // An array rather than a vector, since atomics can be neither copied nor moved.
    std::unique_ptr<std::atomic<AudioUnitParameterValue>[]> mParameters;
    UInt32 mNumberOfParameters = 0;
};

class AUIOElement : public AUElement {
public:
    explicit AUIOElement(AUBase* audioUnit);
    const AudioStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
    virtual OSStatus SetStreamFormat(const AudioStreamBasicDescription& format);

protected:
    AudioStreamBasicDescription mStreamFormat;
};

class AUScope {
public:
    AUScope() = default;
    // Replaces the whole set and destroys the previous elements, so pointers obtained earlier from
    // GetElement dangle afterwards.
    void Initialize(AudioUnitScope scope, std::vector<std::unique_ptr<AUElement>> elements) {
        mScope = scope;
        mElements = std::move(elements);
    }
    AudioUnitScope GetScope() const { return mScope; }
    UInt32 GetNumberOfElements() const { return UInt32(mElements.size()); }
    AUElement* GetElement(UInt32 index) const {
        return index < mElements.size() ? mElements[index].get() : nullptr;
    }
    AUIOElement* GetIOElement(UInt32 index) const {
        // Null both for an index past the end and for an element that is not an AUIOElement.
        return dynamic_cast<AUIOElement*>(GetElement(index));
    }

private:
    AudioUnitScope mScope = kAudioUnitScope_Global;
    std::vector<std::unique_ptr<AUElement>> mElements;
};
