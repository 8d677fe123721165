// The second effect, hushwell Stereo: the centre extractor on the kit's effect base. It owns
// the extractor, hands the parameters down when they change, and reports the transform's
// latency. Its bypass keeps that latency, so that switching it costs no jump in time.
#pragma once
#include "pm_CentreExtractor.h"
#include "kit/AUEffectBase.h"

#include <vector>

constexpr int kNumberStereoPresets = 3;
extern const AUPreset kStereoPresets[kNumberStereoPresets];
constexpr SInt32 kStereoPresetDefault = 0; // "Default"

class hushwell_Stereo : public AUEffectBase {
public:
    explicit hushwell_Stereo(AudioComponentInstance component);
    ~hushwell_Stereo() override;

    OSStatus Version() override;

    // Any host thread, the render stopped. Stereo only; prepares the extractor for the rate
    // and the maximum frames per slice (allocating everything the render needs).
    OSStatus Initialize() override;

    // Render thread. Allocates nothing, locks nothing; in and out may be the same memory.
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                UInt32 inFramesToProcess) override;
    // Bypass is rendered here, as the input delayed by the latency: never by the kit.
    bool ShouldBypassEffect() override { return false; }

    // Any host thread. The editor location names the stereo view's factory in the editor
    // bundle both effects share.
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, UInt32& outDataSize,
                             Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, void* outData) override;
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;
    OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      CFArrayRef* outStrings) override;
    OSStatus GetPresets(CFArrayRef* outData) const override;
    OSStatus NewFactoryPresetSet(const AUPreset& inNewFactoryPreset) override;

    // The transform's delay, at the rate the instance is (or would be) initialised at; the
    // tail, beyond it, is as long again: a frame of the transform smears over its length.
    Float64 GetLatency() override;
    bool SupportsTail() override { return true; }
    Float64 GetTailTime() override { return GetLatency(); }

private:
    UInt32 LatencyFramesAt(Float64 rate);
    void RenderPiece(const float* inL, const float* inR, float* outL, float* outR, UInt32 frames);

    pm_CentreExtractor mExtractor;
    // What the extractor was last given, so that a block passes on only what changed.
    float mApplied[kStereoParameterCount];
    bool mApplyAll = true;
    // The input delayed by the latency (bypass), and where the output goes meanwhile.
    std::vector<float> mDry[2], mScratch[2];
    UInt32 mDryPos = 0;
    // The latency at a rate the extractor is not prepared for (info before Initialize).
    Float64 mProbedRate = 0;
    UInt32 mProbedLatency = 0;
};
