// Construction and the small overrides of the effect class.
#include "hushwell.h"

static constexpr AudioUnitParameterValue kInitialValues[kNumberOfParameters] = {
    0.0f, 95.0f, 0.04f, 180.0f, 0.0f, 16206.0f, -1.0f, 3200.0f, 5200.0f,
};

hushwell::hushwell(AudioComponentInstance component) : AUEffectBase(component, true) {
    CreateElements();
    Globals()->UseIndexedParameters(kNumberOfParameters);

    tbEQ.init_3band_state(&eq3, 880, 5000, 44100);

    mMaxDelayFrames = SInt32(GetSampleRate() * 5.0 + 10.0);
    mDelayBuffer.AllocateClear(UInt32(mMaxDelayFrames));
    mWriteIndex = mMaxDelayFrames - 1;

    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        SetParameter(id, kInitialValues[id]);

    // Current preset only: the parameters keep the initial values above.
    SetAFactoryPresetAsCurrent(kPresets[kPresetDefault]);
}

hushwell::~hushwell() = default;

void hushwell::PrintBuffer(const AudioBufferList&, UInt32, bool) {}
