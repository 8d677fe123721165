// The effect class: the vocal-reduction engine on the kit's effect base.
#pragma once
#include "kit/AUEffectBase.h"
#include "kit/AUBuffer.h"
#include "pm_3Band_EQ.h"
#include "pm_Filters.h"

// Parameter identifiers, all in the global scope, element 0.
enum : AudioUnitParameterID {
    kParam_VocalReduction = 0,
    kParam_Intensity = 1,
    kParam_PhaseAdjust = 2,
    kParam_BassCorrection = 3,
    kParam_BassCutBoost = 4,
    kParam_TrebleCorrection = 5,
    kParam_TrebleCutBoost = 6,
    kParam_Target = 7,
    kParam_Width = 8,
    kNumberOfParameters = 9,
};

extern const AUPreset kPresets[4];
constexpr int kNumberPresets = 4;
constexpr SInt32 kPresetDefault = 2; // "Hard Rock"

class hushwell : public AUEffectBase {
public:
    explicit hushwell(AudioComponentInstance component);
    ~hushwell() override;

    OSStatus Version() override;

    // Any host thread.
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, UInt32& outDataSize,
                             Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, void* outData) override;

    // Render thread. Allocates nothing, locks nothing; in and out may be the same memory.
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                UInt32 inFramesToProcess) override;

    // Any host thread.
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;
    OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      CFArrayRef* outStrings) override;
    OSStatus GetPresets(CFArrayRef* outData) const override;
    OSStatus NewFactoryPresetSet(const AUPreset& inNewFactoryPreset) override;

    bool SupportsTail() override { return false; }

    // A diagnostic hook; nothing calls it and it has no observable effect.
    virtual void PrintBuffer(const AudioBufferList& inBuffer, UInt32 inFrames, bool inFlag);

    // The correction stages and their helpers (render thread).
    float trebleCorrectionL(float x, float cornerHz, float cutBoostDb);
    float trebleCorrectionR(float x, float cornerHz, float cutBoostDb);
    float bassCorrectionL(float x, float cornerHz, float cutBoostDb);
    float bassCorrectionR(float x, float cornerHz, float cutBoostDb);
    void ResetFilter();
    static double dB2linear(double dB);
    SInt32 NormalizeIndex(SInt32 index) const;
    // Clears EQ, filter and delay-line values that are no longer finite (end of a render call).
    void RecoverNonFiniteState();

    // Engine state (render thread only after construction). Public for tests and benchmarks.
    TAUBuffer<float> mDelayBuffer;
    SInt32 mMaxDelayFrames;
    SInt32 mWriteIndex;

    pm_3Band_EQ tbEQ;
    pm_3Band_EQ::EQSTATE eq3;

    pm_LoPassFilter Lpf_left_bassCorrect{};
    pm_HiPassFilter Hpf_left_bassCorrect{};
    pm_LoPassFilter Lpf_right_bassCorrect{};
    pm_HiPassFilter Hpf_right_bassCorrect{};
    pm_LoPassFilter Lpf_left_trebCorrect{};
    pm_HiPassFilter Hpf_left_trebCorrect{};
    pm_LoPassFilter Lpf_right_trebCorrect{};
    pm_HiPassFilter Hpf_right_trebCorrect{};

    double mLastCutoff_bass = 0.0;
    double mLastResonance_bass = 0.0;
    double mLastCutoff_treb = 0.0;
    double mLastResonance_treb = 0.0;
    // Band edges the EQ coefficients were last set for (setFreq is costly and deterministic).
    SInt32 mLastLowerEdge = 0, mLastUpperEdge = 0;
    bool mBandEdgesSet = false;
};
