// Construction, initialisation, latency and the render entry of the second effect.
#include "hushwell_Stereo.h"
#include "hushwell_EditorBundle.h"
#include "hushwell_Identity.h"

#include <algorithm>
#include <new>
#include <stdexcept>

hushwell_Stereo::hushwell_Stereo(AudioComponentInstance component) : AUEffectBase(component, true) {
    CreateElements();
    Globals()->UseIndexedParameters(kStereoParameterCount);
    for (AudioUnitParameterID id = 0; id < kStereoParameterCount; ++id)
        SetParameter(id, kStereoParameterRanges[id].defaultValue);
    // The defaults are the "Default" preset's values.
    SetAFactoryPresetAsCurrent(kStereoPresets[kStereoPresetDefault]);
}

hushwell_Stereo::~hushwell_Stereo() = default;

OSStatus hushwell_Stereo::Version() {
    return HW_COMPONENT_VERSION;
}

static const CFStringRef kStereoEditorFactoryClass = CFSTR("hushwell_StereoViewFactory");

OSStatus hushwell_Stereo::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                          AudioUnitElement inElement, UInt32& outDataSize,
                                          Boolean& outWritable) {
    if (HWIsEditorLocation(inID, inScope)) return HWEditorLocationInfo(outDataSize, outWritable);
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus hushwell_Stereo::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                      AudioUnitElement inElement, void* outData) {
    if (HWIsEditorLocation(inID, inScope))
        return HWCopyEditorLocation(kStereoEditorFactoryClass, outData);
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus hushwell_Stereo::Initialize() {
    if (OSStatus st = AUEffectBase::Initialize(); st != noErr) return st;
    // The estimate compares two channels: there is nothing to compare in one, or to
    // place among more.
    if (Input(0)->NumberChannels() != 2) return kAudioUnitErr_FormatNotSupported;
    try {
        mExtractor.prepare(GetSampleRate(), GetMaxFramesPerSlice());
        for (int c = 0; c < 2; ++c) {
            mDry[c].assign(mExtractor.latencyFrames(), 0.0f);
            mScratch[c].assign(GetMaxFramesPerSlice(), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (const std::invalid_argument&) {
        return kAudioUnitErr_FormatNotSupported;
    } catch (const std::runtime_error&) {
        return kAudioUnitErr_FailedInitialization; // the FFT library could not be loaded
    }
    mDryPos = 0;
    mApplyAll = true;
    return noErr;
}

UInt32 hushwell_Stereo::LatencyFramesAt(Float64 rate) {
    if (IsInitialized()) return mExtractor.latencyFrames();
    if (rate != mProbedRate) {
        // The frame size follows the rate; only a prepared extractor says which it is.
        pm_CentreExtractor probe;
        probe.prepare(rate, 1);
        mProbedLatency = probe.latencyFrames();
        mProbedRate = rate;
    }
    return mProbedLatency;
}

Float64 hushwell_Stereo::GetLatency() {
    const Float64 rate = GetSampleRate();
    try {
        return Float64(LatencyFramesAt(rate)) / rate;
    } catch (const std::exception&) {
        return 0.0; // no extractor at this rate: Initialize will refuse it
    }
}

namespace {
bool usable(const AudioBufferList& list, UInt32 frames) {
    if (list.mNumberBuffers < 2) return false;
    for (UInt32 b = 0; b < 2; ++b) {
        const AudioBuffer& buf = list.mBuffers[b];
        if (!buf.mData || buf.mDataByteSize / sizeof(float) < frames) return false;
    }
    return true;
}
float* channel(const AudioBufferList& list, UInt32 index) {
    return static_cast<float*>(list.mBuffers[index].mData);
}
} // namespace

OSStatus hushwell_Stereo::ProcessBufferLists(AudioUnitRenderActionFlags&,
                                             const AudioBufferList& inBuffer,
                                             AudioBufferList& outBuffer, UInt32 inFramesToProcess) {
    if (inFramesToProcess == 0) return noErr;
    if (!usable(inBuffer, inFramesToProcess) || !usable(outBuffer, inFramesToProcess))
        return kAudio_ParamError;
    for (AudioUnitParameterID id = 0; id < kStereoParameterCount; ++id) {
        const float v = GetParameter(id);
        if (!mApplyAll && v == mApplied[id]) continue;
        mExtractor.setParameter(id, v); // clamps; refuses NaN and keeps the value before
        mApplied[id] = v;
    }
    mApplyAll = false;
    const float *inL = channel(inBuffer, 0), *inR = channel(inBuffer, 1);
    float *outL = channel(outBuffer, 0), *outR = channel(outBuffer, 1);
    const UInt32 most = UInt32(mScratch[0].size());
    if (most == 0) return kAudioUnitErr_Uninitialized; // never prepared: nothing to render with
    for (UInt32 done = 0; done < inFramesToProcess;) {
        const UInt32 n = std::min(most, inFramesToProcess - done);
        RenderPiece(inL + done, inR + done, outL + done, outR + done, n);
        done += n;
    }
    return noErr;
}

// Both the extractor and the delayed input run whatever the bypass, so that either can take
// over at any block without a gap or a jump.
void hushwell_Stereo::RenderPiece(const float* inL, const float* inR, float* outL, float* outR,
                                  UInt32 frames) {
    const bool bypass = IsBypassEffect();
    const UInt32 delay = UInt32(mDry[0].size());
    float* wetL = bypass ? mScratch[0].data() : outL;
    float* wetR = bypass ? mScratch[1].data() : outR;
    if (!bypass && delay) {
        // The input is read before the extractor writes over it (in place).
        UInt32 pos = mDryPos;
        for (UInt32 i = 0; i < frames; ++i) {
            mDry[0][pos] = inL[i];
            mDry[1][pos] = inR[i];
            if (++pos == delay) pos = 0;
        }
    }
    mExtractor.process(inL, inR, wetL, wetR, frames);
    if (!bypass) {
        if (delay) mDryPos = UInt32((mDryPos + frames) % delay);
        return;
    }
    for (UInt32 i = 0; i < frames; ++i) {
        const float l = inL[i], r = inR[i];
        if (delay) {
            outL[i] = mDry[0][mDryPos];
            outR[i] = mDry[1][mDryPos];
            mDry[0][mDryPos] = l;
            mDry[1][mDryPos] = r;
            if (++mDryPos == delay) mDryPos = 0;
        } else {
            outL[i] = l;
            outR[i] = r;
        }
    }
}
