// Construction, the render entry and the small overrides of the effect class.
#include "hushwell.h"
#include "hushwell_Identity.h"
#include "hushwell_ParameterTable.h"

namespace {
// The buffer a channel index maps to: a mono list serves both channels.
float* channel(const AudioBufferList& list, UInt32 index) {
    return static_cast<float*>(list.mBuffers[index % list.mNumberBuffers].mData);
}

bool usable(const AudioBufferList& list, UInt32 frames) {
    if (list.mNumberBuffers == 0) return false;
    const UInt32 buffers = list.mNumberBuffers < 2 ? list.mNumberBuffers : 2;
    for (UInt32 b = 0; b < buffers; ++b) {
        const AudioBuffer& buf = list.mBuffers[b];
        if (!buf.mData || buf.mDataByteSize / sizeof(float) < frames) return false;
    }
    return true;
}
} // namespace

// The elements exist before the engine asks for the rate its delay line is sized for.
hushwell::hushwell(AudioComponentInstance component)
    : AUEffectBase(component, true), mEngine((CreateElements(), GetSampleRate())) {
    Globals()->UseIndexedParameters(kParameterCount);

    for (AudioUnitParameterID id = 0; id < kParameterCount; ++id)
        SetParameter(id, kParameterTable[id].initialValue);

    // Current preset only: the parameters keep the initial values above.
    SetAFactoryPresetAsCurrent(kPresets[kPresetDefault]);
}

hushwell::~hushwell() = default;

OSStatus hushwell::Version() {
    return HW_COMPONENT_VERSION;
}

OSStatus hushwell::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer,
                                      AudioBufferList& outBuffer, UInt32 inFramesToProcess) {
    if (inFramesToProcess == 0) return noErr;
    if (!usable(inBuffer, inFramesToProcess) || !usable(outBuffer, inFramesToProcess))
        return kAudio_ParamError;

    AudioUnitParameterValue p[kParameterCount];
    for (AudioUnitParameterID id = 0; id < kParameterCount; ++id)
        p[id] = GetParameter(id);
    mEngine.Render(p, GetSampleRate(), channel(inBuffer, 0), channel(inBuffer, 1),
                   channel(outBuffer, 0), channel(outBuffer, 1), inFramesToProcess);
    return noErr;
}

float hushwell::trebleCorrectionL(float x, float cornerHz, float cutBoostDb) {
    return mEngine.trebleCorrectionL(x, cornerHz, cutBoostDb, GetSampleRate());
}
float hushwell::bassCorrectionL(float x, float cornerHz, float cutBoostDb) {
    return mEngine.bassCorrectionL(x, cornerHz, cutBoostDb, GetSampleRate());
}
float hushwell::trebleCorrectionR(float x, float, float) {
    return mEngine.trebleCorrectionR(x);
}
float hushwell::bassCorrectionR(float x, float, float) {
    return mEngine.bassCorrectionR(x);
}

void hushwell::PrintBuffer(const AudioBufferList&, UInt32, bool) {}
