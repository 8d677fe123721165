// Construction and the small overrides of the effect class.
#include "hushwell.h"
#include "hushwell_Identity.h"
#include "hushwell_ParameterTable.h"

hushwell::hushwell(AudioComponentInstance component) : AUEffectBase(component, true) {
    CreateElements();
    Globals()->UseIndexedParameters(kNumberOfParameters);

    tbEQ.init_3band_state(&eq3, 880, 5000, 44100);

    mMaxDelayFrames = SInt32(GetSampleRate() * 5.0 + 10.0);
    mDelayBuffer.AllocateClear(UInt32(mMaxDelayFrames));
    mWriteIndex = mMaxDelayFrames - 1;

    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        SetParameter(id, kParameterTable[id].initialValue);

    // Current preset only: the parameters keep the initial values above.
    SetAFactoryPresetAsCurrent(kPresets[kPresetDefault]);
}

hushwell::~hushwell() = default;

OSStatus hushwell::Version() {
    return HW_COMPONENT_VERSION;
}

void hushwell::PrintBuffer(const AudioBufferList&, UInt32, bool) {}
