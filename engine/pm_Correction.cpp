// The bass and treble correction stages (low-pass minus high-pass), their coefficient
// cache, and the small helpers of the render path.
#include "pm_Engine.h"
#include <cmath>
#include <cstring>

namespace {
// DB_2_LOG: ln 10 / 20.
constexpr double DB_2_LOG = 0.11512925464970228;

// Recomputes both chains' coefficients when the corner or the Cut / Boost value differs
// from the cache (a comparison with NaN always differs).
void updateStage(StageFilters s, float cut, float cutBoostDb) {
    if (double(cut) != s.lastCutoff || double(cutBoostDb) != s.lastResonance) {
        s.lpLeft.CalculateLopassParams(cut, cutBoostDb);
        s.hpLeft.CalculateHipassParams(cut, cutBoostDb);
        s.lpRight.CalculateLopassParams(cut, cutBoostDb);
        s.hpRight.CalculateHipassParams(cut, cutBoostDb);
        s.lastCutoff = double(cut);
        s.lastResonance = double(cutBoostDb);
    }
}

// Low-pass minus high-pass for one sample, through the render path's own step.
float stageStep(pm_LoPassFilter& lp, pm_HiPassFilter& hp, float x) {
    StagePair pair = StagePair::load(lp, hp);
    const float y = pair.step(x);
    pair.store(lp, hp);
    return y;
}

float leftStage(StageFilters s, float x, float cornerHz, float cutBoostDb, double sr) {
    updateStage(s, NormalisedCorner(cornerHz, sr), cutBoostDb);
    return stageStep(s.lpLeft, s.hpLeft, x);
}
} // namespace

StageFilters pm_Engine::trebleStage() {
    return {Lpf_left_trebCorrect,  Hpf_left_trebCorrect, Lpf_right_trebCorrect,
            Hpf_right_trebCorrect, mLastCutoff_treb,     mLastResonance_treb};
}

StageFilters pm_Engine::bassStage() {
    return {Lpf_left_bassCorrect,  Hpf_left_bassCorrect, Lpf_right_bassCorrect,
            Hpf_right_bassCorrect, mLastCutoff_bass,     mLastResonance_bass};
}

float NormalisedCorner(float cornerHz, double sampleRate) {
    float srf = float(sampleRate);
    float cut = float(0.5 * double(cornerHz) / double(srf));
    // The filters are stable only below half the sample rate; 0.49 keeps them there.
    if (double(cut) > double(kMaxNormalisedCorner)) cut = kMaxNormalisedCorner;
    return cut;
}

float pm_Engine::trebleCorrectionL(float x, float cornerHz, float cutBoostDb, double sampleRate) {
    return leftStage(trebleStage(), x, cornerHz, cutBoostDb, sampleRate);
}

float pm_Engine::bassCorrectionL(float x, float cornerHz, float cutBoostDb, double sampleRate) {
    return leftStage(bassStage(), x, cornerHz, cutBoostDb, sampleRate);
}

void pm_Engine::UpdateCorrectionCoefficients(float trebleCut, float trebleDb, float bassCut,
                                             float bassDb) {
    updateStage(trebleStage(), trebleCut, trebleDb);
    updateStage(bassStage(), bassCut, bassDb);
}

const pm_Engine::Derived& pm_Engine::DeriveFor(const AudioUnitParameterValue (&p)[kParameterCount],
                                               double sr) {
    // Compared as bits: the same bits give the same results, NaN included.
    if (mDerivedValid && std::memcmp(mDerived.params, p, sizeof mDerived.params) == 0 &&
        std::memcmp(&mDerived.sampleRate, &sr, sizeof sr) == 0)
        return mDerived;
    std::memcpy(mDerived.params, p, sizeof mDerived.params);
    mDerived.sampleRate = sr;
    mDerived.settings = DeriveRenderSettings(p, sr, mMaxDelayFrames);
    mDerived.trebleCut = NormalisedCorner(p[kParam_TrebleCorrection], sr);
    mDerived.bassCut = NormalisedCorner(p[kParam_BassCorrection], sr);
    mDerivedValid = true;
    return mDerived;
}

// The right-hand stages rely on the coefficients the left-hand call of the frame just set.
float pm_Engine::trebleCorrectionR(float x) {
    return stageStep(Lpf_right_trebCorrect, Hpf_right_trebCorrect, x);
}

float pm_Engine::bassCorrectionR(float x) {
    return stageStep(Lpf_right_bassCorrect, Hpf_right_bassCorrect, x);
}

void pm_Engine::ResetFilter() {
    mLastCutoff_bass = -1.0;
    mLastResonance_bass = -1.0;
    mLastCutoff_treb = -1.0;
    mLastResonance_treb = -1.0;
}

double pm_Engine::dB2linear(double dB) {
    return std::exp(dB * DB_2_LOG);
}

SInt32 pm_Engine::NormalizeIndex(SInt32 index) const {
    if (mMaxDelayFrames <= 0) return 0;
    // Widened so that no index can overflow; the remainder keeps the dividend's sign.
    return SInt32((SInt64(index) + mMaxDelayFrames) % mMaxDelayFrames);
}

RenderSettings DeriveRenderSettings(const AudioUnitParameterValue* p, double sr,
                                    SInt32 maxDelayFrames) {
    RenderSettings s{};

    float half = p[kParam_Width] / 2.0f;
    s.upperEdge = TruncateToSInt32(p[kParam_Target] + half);
    s.lowerEdge = TruncateToSInt32(p[kParam_Target] - half);
    // The upper edge is limited to the sample rate itself, not to half of it.
    if (double(s.upperEdge) > sr) s.upperEdge = TruncateToSInt32(sr);
    if (s.lowerEdge <= 0) s.lowerEdge = 0;

    // Truncation is deliberate: the stored 0.04f lies just below 0.04, so 44100 Hz gives 1763.
    s.delayFrames = TruncateToSInt32(double(p[kParam_PhaseAdjust]) * sr);
    if (s.delayFrames < 1)
        s.delayFrames = 1;
    else if (s.delayFrames >= maxDelayFrames)
        s.delayFrames = maxDelayFrames - 1;

    s.passThrough = TruncateToSInt32(p[kParam_VocalReduction]);

    // Outside 0..100 the square roots would be undefined; the nearest end of the range acts.
    float intensity = p[kParam_Intensity];
    if (intensity > 100.0f) intensity = 100.0f;
    if (intensity < 0.0f) intensity = 0.0f;
    s.v = float(-1.0 * (double(intensity) / 100.0 - 1.0));
    s.wd = float(std::sqrt(double(s.v)));
    s.wx = float(std::sqrt(1.0 - double(s.v)));
    return s;
}
