// The effect base: one input, one output, optional in-place processing, host bypass; the
// effect renders whole buffer lists through ProcessBufferLists.
#pragma once
#include "kit/AUBase.h"
#include <atomic>

class AUKernelBase;

class AUEffectBase : public AUBase {
public:
    explicit AUEffectBase(AudioComponentInstance inInstance, bool inProcessesInPlace = true);
    ~AUEffectBase() override;

    // Render thread. In and out may be the same memory.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                        const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                        UInt32 inFramesToProcess);
    // No kernels: the effect processes whole buffer lists itself.
    virtual AUKernelBase* NewKernel() { return nullptr; }

    // The global element's storage; no clamping, no notification.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID) const {
        return Globals()->GetParameter(paramID);
    }
    void SetParameter(AudioUnitParameterID paramID, AudioUnitParameterValue value) {
        Globals()->SetParameter(paramID, value);
    }

    // Hosts flip these from any thread while the render thread reads them: no lock, no race.
    bool ProcessesInPlace() const { return mProcessesInPlace.load(std::memory_order_relaxed); }
    void SetProcessesInPlace(bool inProcessesInPlace) {
        mProcessesInPlace.store(inProcessesInPlace, std::memory_order_relaxed);
    }
    bool IsBypassEffect() const { return mBypassEffect.load(std::memory_order_relaxed); }
    virtual bool ShouldBypassEffect() { return IsBypassEffect(); }

    // Input and output must have the same, non-zero number of channels.
    OSStatus Initialize() override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, UInt32& outDataSize,
                             Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, const void* inData,
                         UInt32 inDataSize) override;
    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                    UInt32 inNumberFrames, AudioBufferList& ioData) override;

private:
    std::atomic<bool> mProcessesInPlace;
    std::atomic<bool> mBypassEffect{false};
    // Leaving bypass asks for a reset; the render thread does it before its next block, so
    // that a reset never runs beside a render.
    std::atomic<bool> mResetPending{false};
    // Views of the block's buffers for one slice; allocated when initialised.
    AudioBufferList* mSliceIn = nullptr;
    AudioBufferList* mSliceOut = nullptr;
};
