// Elements and scopes: parameter storage of an element, stream formats of I/O elements.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include <atomic>
#include <memory>
#include <vector>

// Whether f is the canonical stream format (HWCanonicalFormat), any channel count.
bool HWIsCanonicalFormat(const AudioStreamBasicDescription& f);

// A buffer list with room for n buffers, all fields zero; free with HWDeleteBufferList.
AudioBufferList* HWNewBufferList(UInt32 n);
void HWDeleteBufferList(AudioBufferList* list);

class AUElement {
public:
    AUElement() = default;
    virtual ~AUElement() = default;
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    // Storage for IDs 0 .. n-1, all 0. Not for the render thread.
    void UseIndexedParameters(UInt32 numberOfParameters);
    UInt32 GetNumberOfParameters() const { return mNumberOfParameters; }
    bool HasParameterID(AudioUnitParameterID id) const { return id < mNumberOfParameters; }

    // No clamping and no notification; lock-free on every thread.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const {
        return id < mNumberOfParameters ? mParameters[id].load(std::memory_order_relaxed) : 0.0f;
    }
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
        if (id < mNumberOfParameters) mParameters[id].store(value, std::memory_order_relaxed);
    }

private:
    std::unique_ptr<std::atomic<AudioUnitParameterValue>[]> mParameters;
    UInt32 mNumberOfParameters = 0;
};

class AUIOElement : public AUElement {
public:
    AUIOElement();
    ~AUIOElement() override;
    const AudioStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
    // Canonical formats only: 32-bit float, non-interleaved, 1 to 64 channels, a finite
    // sample rate above 0 and at most 1536000 Hz.
    virtual OSStatus SetStreamFormat(const AudioStreamBasicDescription& format);
    UInt32 NumberChannels() const { return mStreamFormat.mChannelsPerFrame; }

    // Sample memory for maxFrames frames per channel, zeroed, and a buffer list over it.
    // Not for the render thread; throws std::bad_alloc.
    void AllocateBuffer(UInt32 maxFrames);
    void DeallocateBuffer();
    // Render thread: the buffer list reset to the element's own memory, sized for frames.
    AudioBufferList& PrepareBuffer(UInt32 frames);
    AudioBufferList& GetBufferList() { return *mBufferList; }

protected:
    AudioStreamBasicDescription mStreamFormat;

private:
    float* mSamples = nullptr;
    UInt32 mMaxFrames = 0;
    AudioBufferList* mBufferList = nullptr;
};

// An input element: where its samples come from (a render callback or a connection).
class AUInputElement : public AUIOElement {
public:
    using AUIOElement::AUIOElement;

    bool HasInput() const {
        return mCallback.inputProc != nullptr || mConnection.sourceAudioUnit != nullptr;
    }
    // Setting one source clears the other; a null procedure or unit removes the source.
    void SetInputCallback(const AURenderCallbackStruct& cb);
    void SetConnection(const AudioUnitConnection& c);
    const AURenderCallbackStruct& GetInputCallback() const { return mCallback; }
    const AudioUnitConnection& GetConnection() const { return mConnection; }

    // Render thread: fills the element's buffer list with frames from the source. A source
    // may point the list at its own memory; what it leaves must still cover frames.
    OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                       AudioUnitElement inElement, UInt32 inNumberFrames);

private:
    AURenderCallbackStruct mCallback{nullptr, nullptr};
    AudioUnitConnection mConnection{nullptr, 0, 0};
};

class AUScope {
public:
    AUScope() = default;
    void Initialize(AudioUnitScope scope, std::vector<std::unique_ptr<AUElement>> elements) {
        mScope = scope;
        mElements = std::move(elements);
        // Cast once here: the render thread asks for I/O elements on every call.
        mIOElements.clear();
        mInputElements.clear();
        for (const auto& e : mElements) {
            mIOElements.push_back(dynamic_cast<AUIOElement*>(e.get()));
            mInputElements.push_back(dynamic_cast<AUInputElement*>(e.get()));
        }
    }
    AudioUnitScope GetScope() const { return mScope; }
    UInt32 GetNumberOfElements() const { return UInt32(mElements.size()); }
    AUElement* GetElement(UInt32 index) const {
        return index < mElements.size() ? mElements[index].get() : nullptr;
    }
    AUIOElement* GetIOElement(UInt32 index) const {
        return index < mIOElements.size() ? mIOElements[index] : nullptr;
    }
    AUInputElement* GetInputElement(UInt32 index) const {
        return index < mInputElements.size() ? mInputElements[index] : nullptr;
    }

private:
    AudioUnitScope mScope = kAudioUnitScope_Global;
    std::vector<std::unique_ptr<AUElement>> mElements;
    std::vector<AUIOElement*> mIOElements;
    std::vector<AUInputElement*> mInputElements;
};
