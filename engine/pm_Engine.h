// The vocal-reduction engine: the state one effect instance owns (delay line, band EQ,
// correction filters and their caches) and the render entry the effect class calls with
// plain values. No kit and no component: tests and benchmarks drive it with bare buffers.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include "hushwell_ParameterIds.h"
#include "pm_3Band_EQ.h"
#include "pm_Filters.h"
#include <cstdint>
#include <memory>
#include <vector>

// Truncation toward zero that is defined for every input: NaN gives 0 and values beyond
// the 32-bit range saturate, so the clamps that follow see a sensible extreme.
inline SInt32 TruncateToSInt32(double v) {
    if (v != v) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return SInt32(v);
}

struct RenderSettings {
    SInt32 upperEdge;   // whole hertz
    SInt32 lowerEdge;   // whole hertz
    SInt32 delayFrames; // 1 .. maxDelayFrames - 1
    SInt32 passThrough; // the switch; 0 processes
    float v, wd, wx;    // intensity terms: wx weights the direct left sample, wd the delayed one
};

// params holds parameters 0 to 8 as read once for this call; sr is the current sample rate.
RenderSettings DeriveRenderSettings(const AudioUnitParameterValue* params, double sr,
                                    SInt32 maxDelayFrames);

// A correction stage's normalised corner: half the corner frequency over the sample rate
// in single precision, kept below half the rate, where the filters would turn unstable.
float NormalisedCorner(float cornerHz, double sampleRate);
constexpr float kMaxNormalisedCorner = 0.49f;

// 16-byte aligned floats, all zero when allocated; the delay line's storage.
class pm_SampleBuffer {
public:
    // Throws std::bad_alloc when memory runs out.
    explicit pm_SampleBuffer(UInt32 count);
    float* operator()() { return mData.get(); }
    const float* operator()() const { return mData.get(); }

private:
    struct Free {
        void operator()(float* p) const;
    };
    std::unique_ptr<float[], Free> mData;
};

// What the engine carries from one render call to the next, copied out: the delay line, its
// write position, the band EQ, the eight correction filters and their coefficient cache, each
// field named as the member it copies. The render path's own caches of derived values are
// not part of it: they are a function of the parameters and the rate alone.
struct EngineState {
    SInt32 mMaxDelayFrames;
    std::vector<float> mDelayBuffer; // mMaxDelayFrames samples
    SInt32 mWriteIndex;

    pm_3Band_EQ tbEQ;
    pm_3Band_EQ::EQSTATE eq3;

    pm_LoPassFilter Lpf_left_bassCorrect;
    pm_HiPassFilter Hpf_left_bassCorrect;
    pm_LoPassFilter Lpf_right_bassCorrect;
    pm_HiPassFilter Hpf_right_bassCorrect;
    pm_LoPassFilter Lpf_left_trebCorrect;
    pm_HiPassFilter Hpf_left_trebCorrect;
    pm_LoPassFilter Lpf_right_trebCorrect;
    pm_HiPassFilter Hpf_right_trebCorrect;

    double mLastCutoff_bass;
    double mLastResonance_bass;
    double mLastCutoff_treb;
    double mLastResonance_treb;
};

// One correction stage's four filters and coefficient cache, by reference, for the code the
// two stages share; only the engine can make one.
struct StageFilters {
    pm_LoPassFilter& lpLeft;
    pm_HiPassFilter& hpLeft;
    pm_LoPassFilter& lpRight;
    pm_HiPassFilter& hpRight;
    double& lastCutoff;
    double& lastResonance;
};

class pm_Engine {
public:
    // The delay line is sized for the rate the instance is built at and keeps that length.
    // Throws std::bad_alloc when it cannot be allocated.
    explicit pm_Engine(double constructionSampleRate);

    // Render thread. Allocates nothing, locks nothing, makes no system call. params are the
    // nine values read once for this call and sampleRate the current one. Every channel
    // pointer holds frames samples; inputs and outputs may be the same memory, and a mono
    // list passes one buffer for both sides (outR is written after outL).
    void Render(const AudioUnitParameterValue (&params)[kParameterCount], double sampleRate,
                const float* inL, const float* inR, float* outL, float* outR, UInt32 frames);

    // The correction stages, one sample at a time (render thread). A left-hand call
    // recomputes both chains' coefficients when its inputs changed; a right-hand call uses
    // what the left-hand call of the same frame set. Render runs the same steps pipelined and
    // does not call these; the effect class forwards its stages of these names here.
    float trebleCorrectionL(float x, float cornerHz, float cutBoostDb, double sampleRate);
    float bassCorrectionL(float x, float cornerHz, float cutBoostDb, double sampleRate);
    float trebleCorrectionR(float x);
    float bassCorrectionR(float x);
    // Marks the coefficient cache stale (every pass-through frame).
    void ResetFilter();
    static double dB2linear(double dB);
    SInt32 NormalizeIndex(SInt32 index) const;

    // Tests and benchmarks only: both are defined in the hw_engine_testing library, which no
    // product links. Neither may run beside a render call; State allocates (the delay line).
    // A copy of the state.
    EngineState State() const;
    // Sets up what no sequence of calls produces (a crafted filter, a value that is not
    // finite): replaces the state with s, a State() of this engine changed in place. A delay
    // line of another length is refused with std::invalid_argument, and nothing changes.
    void SetStateForTesting(const EngineState& s);

private:
    // Clears EQ, filter and delay-line values that are no longer finite (end of a render call).
    void RecoverNonFiniteState();
    // What the left-hand correction calls of a frame do to the coefficients, for both stages
    // at once: the render path does it once per processed call, before the first frame. The
    // corners are already normalised.
    void UpdateCorrectionCoefficients(float trebleCut, float trebleDb, float bassCut, float bassDb);
    StageFilters trebleStage();
    StageFilters bassStage();

    // The state; after construction only the render thread touches it.
    SInt32 mMaxDelayFrames;
    pm_SampleBuffer mDelayBuffer;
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

    // What a call derives from its parameters and rate (divisions and square roots), kept for
    // the next call with the same bits, which a host sends nearly always.
    struct Derived {
        AudioUnitParameterValue params[kParameterCount];
        double sampleRate;
        RenderSettings settings;
        float trebleCut, bassCut;
    };
    Derived mDerived{};
    bool mDerivedValid = false;
    const Derived& DeriveFor(const AudioUnitParameterValue (&params)[kParameterCount], double sr);
};
