// The effect base: one input, one output, optional in-place processing; the effect
// renders whole buffer lists through ProcessBufferLists.
#pragma once
#include "kit/AUBase.h"

class AUKernelBase;

class AUEffectBase : public AUBase {
public:
    explicit AUEffectBase(AudioComponentInstance inInstance, bool inProcessesInPlace = true);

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

    bool ProcessesInPlace() const { return mProcessesInPlace; }
    void SetProcessesInPlace(bool inProcessesInPlace) { mProcessesInPlace = inProcessesInPlace; }

private:
    bool mProcessesInPlace;
};
