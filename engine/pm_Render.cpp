// The render path: band cancellation of the left channel against the right, then the
// treble and bass correction stages, written to both output channels.
#include "pm_Engine.h"
#include "pm_Stages.h"
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

namespace {
// The one constant of the mix, 0x3E4CCCCD.
constexpr float kDelayedWeight = 0.2f;
// The EQ's gains: -25 dB for the low and high bands, 0 dB for the band that is cancelled.
const double kOuterBandGain = pm_Engine::dB2linear(-25);
const double kMidBandGain = pm_Engine::dB2linear(0);

// x * 0 is 0 for every finite x and NaN otherwise, so one sum tests a whole group
// without a branch per value.
bool allFinite(std::initializer_list<double> values) {
    double acc = 0.0;
    for (double v : values)
        acc += v * 0.0;
    return acc == 0.0;
}

template <typename Filter> bool filterFinite(const Filter& f) {
    const double acc = f.a1 * 0.0 + f.a2 * 0.0 + f.a3 * 0.0 + f.b1 * 0.0 + f.b2 * 0.0 +
                       f.in1 * 0.0 + f.in2 * 0.0 + f.out1 * 0.0 + f.out2 * 0.0;
    return acc == 0.0;
}

// A filter that has gone non-finite would stay so forever; start it again from silence.
template <typename Filter> bool recoverFilter(Filter& f) {
    if (filterFinite(f)) return false;
    f.reset();
    return true;
}
// The same test for the values a render call leaves in its registers, summed as a tree
// (the sum is NaN exactly when one value is not finite, in any order).
inline Lanes zeroed(Lanes a, Lanes b) {
    const Lanes zero = broadcast(0.0);
    return a * zero + b * zero;
}
} // namespace

// Render thread, after the render call: clears whatever state a non-finite sample or
// parameter left behind so that the next call starts from sound values.
void pm_Engine::RecoverNonFiniteState() {
    bool recovered = false;
    pm_3Band_EQ::EQSTATE& e = eq3;
    if (!allFinite({e.lowPole0, e.lowPole1, e.lowPole2, e.lowPole3, e.highPole0, e.highPole1,
                    e.highPole2, e.highPole3, e.history1, e.history2, e.history3})) {
        e.lowPole0 = e.lowPole1 = e.lowPole2 = e.lowPole3 = 0.0;
        e.highPole0 = e.highPole1 = e.highPole2 = e.highPole3 = 0.0;
        e.history1 = e.history2 = e.history3 = 0.0;
        recovered = true;
    }
    recovered |= recoverFilter(Lpf_left_bassCorrect);
    recovered |= recoverFilter(Hpf_left_bassCorrect);
    recovered |= recoverFilter(Lpf_right_bassCorrect);
    recovered |= recoverFilter(Hpf_right_bassCorrect);
    recovered |= recoverFilter(Lpf_left_trebCorrect);
    recovered |= recoverFilter(Hpf_left_trebCorrect);
    recovered |= recoverFilter(Lpf_right_trebCorrect);
    recovered |= recoverFilter(Hpf_right_trebCorrect);
    if (!recovered) return;

    ResetFilter();
    float* delay = mDelayBuffer();
    for (SInt32 i = 0; i < mMaxDelayFrames; ++i)
        if (!std::isfinite(delay[i])) delay[i] = 0.0f;
}

namespace {

// Lags, in frames, of each step behind the first: the EQ's cascade stages 1 to 3, then the
// treble and the bass correction stages. A step reads what the step before it produced on
// an earlier pass of the loop, so the steps of one pass are independent of each other and
// the processor overlaps their recurrences.
constexpr UInt32 kLagStage1 = 1, kLagStage2 = 2, kLagStage3 = 3;
constexpr UInt32 kLagTreble = 6, kLagBass = 9;
// Blocks shorter than this run frame by frame.
constexpr UInt32 kShortBlock = 16;
static_assert(kShortBlock > kLagBass);
// Values passed between steps wait in rings indexed by frame.
constexpr UInt32 kRing = 16;
static_assert((kRing & (kRing - 1)) == 0 && kLagBass + 3 < kRing);
} // namespace

void pm_Engine::Render(const AudioUnitParameterValue (&p)[kParameterCount], double sr,
                       const float* inL, const float* inR, float* outL, float* outR,
                       UInt32 frames) {
    if (frames == 0) return;
    const Derived& derived = DeriveFor(p, sr);
    const RenderSettings& s = derived.settings;

    if (s.passThrough != 0) {
        ResetFilter();
        // Left first, then right: with one output buffer the right input is what stays.
        if (outL != inL) std::memmove(outL, inL, frames * sizeof(float));
        if (outR != inR) std::memmove(outR, inR, frames * sizeof(float));
        return;
    }

    // What the per-frame steps would set again on every frame is constant within a call.
    if (!mBandEdgesSet || s.lowerEdge != mLastLowerEdge || s.upperEdge != mLastUpperEdge) {
        tbEQ.setFreq(&eq3, s.lowerEdge, s.upperEdge);
        mLastLowerEdge = s.lowerEdge;
        mLastUpperEdge = s.upperEdge;
        mBandEdgesSet = true;
    }
    eq3.lowGain = kOuterBandGain;
    eq3.midGain = kMidBandGain;
    eq3.highGain = kOuterBandGain;
    // The stages' own test, here so that a steady setting costs no call.
    if (double(derived.trebleCut) != mLastCutoff_treb ||
        double(p[kParam_TrebleCutBoost]) != mLastResonance_treb ||
        double(derived.bassCut) != mLastCutoff_bass ||
        double(p[kParam_BassCutBoost]) != mLastResonance_bass)
        UpdateCorrectionCoefficients(derived.trebleCut, p[kParam_TrebleCutBoost], derived.bassCut,
                                     p[kParam_BassCutBoost]);

    // The right chain starts from the left chain's state, gets the same input and the same
    // coefficients, and the per-sample stages step both through this same StagePair::step, so
    // it carries the same values: compute the left chain only. (Only a direct caller of a
    // left-hand stage without its right-hand one could part them.)
    StagePair treble = StagePair::load(Lpf_left_trebCorrect, Hpf_left_trebCorrect);
    StagePair bass = StagePair::load(Lpf_left_bassCorrect, Hpf_left_bassCorrect);
    EQPipeline eq(eq3);
    float* const delay = mDelayBuffer();
    const SInt32 length = mMaxDelayFrames;
    SInt32 writeIndex = mWriteIndex;
    // The delay is 1 .. length - 1, so from a write position inside the line one wrap is all
    // the normalisation needs; the division stays for positions from elsewhere.
    SInt32 readIndex = writeIndex >= 0 && writeIndex < length
                           ? writeIndex - s.delayFrames + (writeIndex < s.delayFrames ? length : 0)
                           : NormalizeIndex(writeIndex - s.delayFrames);
    const float wx = s.wx, wd = s.wd;

    // EQ inputs by frame; frames -1 to -3 are the history the last call left.
    double eqIn[kRing];
    eqIn[(0u - 1u) % kRing] = eq3.history1;
    eqIn[(0u - 2u) % kRing] = eq3.history2;
    eqIn[(0u - 3u) % kRing] = eq3.history3;
    float right[kRing], mixed[kRing], trebled[kRing];

    auto first = [&](UInt32 i) __attribute__((always_inline)) {
        const float xL = inL[i];
        right[i % kRing] = inR[i];
        delay[writeIndex] = xL;
        writeIndex = writeIndex + 1 == length ? 0 : writeIndex + 1;
        const float d = delay[readIndex];
        readIndex = readIndex + 1 == length ? 0 : readIndex + 1;

        const float direct = wx * xL;
        const float delayed = (d * kDelayedWeight) * wd;
        const float sum = direct + delayed;
        const float negated = -1.0f * sum;
        eqIn[i % kRing] = double(negated);
        eq.stage0(double(negated));
    };
    auto third = [&](UInt32 j) __attribute__((always_inline)) {
        const float band = float(eq.stage3(eqIn[(j - 3u) % kRing]));
        mixed[j % kRing] = band + right[j % kRing];
    };
    auto last = [&](UInt32 j, auto& bassStage) __attribute__((always_inline)) {
        const float y = bassStage.step(trebled[j % kRing]);
        outL[j] = y;
        outR[j] = y;
    };
    // One pass: every step on the frame its lag gives, the last step first. Only the steps
    // whose frame lies inside the block run; where the pipeline fills and drains that is
    // known at compile time, so those passes are straight-line code without a test. The
    // correction stages come in the form the caller chose.
    auto pass = [&]<typename Due>(UInt32 i, Due due, auto& trebleStage, auto& bassStage)
        __attribute__((always_inline)) {
        if (due(kLagBass)) last(i - kLagBass, bassStage);
        if (due(kLagTreble)) {
            const UInt32 j = i - kLagTreble;
            trebled[j % kRing] = trebleStage.step(mixed[j % kRing]);
        }
        if (due(kLagStage3)) third(i - kLagStage3);
        if (due(kLagStage2)) eq.stage2();
        if (due(kLagStage1)) eq.stage1();
        if (due(0)) first(i);
    };

    if (frames < kShortBlock) {
        // Too short to fill the pipeline: every step of a frame before the next frame.
        for (UInt32 i = 0; i < frames; ++i) {
            first(i);
            eq.stage1();
            eq.stage2();
            third(i);
            trebled[i % kRing] = treble.step(mixed[i % kRing]);
            last(i, bass);
        }
    } else {
        // Fill: pass k runs the steps that lag k frames or less.
        [&]<UInt32... k>(std::integer_sequence<UInt32, k...>) __attribute__((always_inline)) {
            (pass(
                 k, [](UInt32 lag) { return lag <= k; }, treble, bass),
             ...);
        }
        (std::make_integer_sequence<UInt32, kLagBass>{});
        auto all = [](UInt32) { return true; };
        if (CarriedStagePair::applies(treble) && CarriedStagePair::applies(bass)) {
            CarriedStagePair t(treble), b(bass);
            for (UInt32 i = kLagBass; i < frames; ++i)
                pass(i, all, t, b);
        } else {
            for (UInt32 i = kLagBass; i < frames; ++i)
                pass(i, all, treble, bass);
        }
        // Drain: pass frames + k runs the steps that lag more than k frames.
        [&]<UInt32... k>(std::integer_sequence<UInt32, k...>) __attribute__((always_inline)) {
            (pass(
                 frames + k, [](UInt32 lag) { return lag > k; }, treble, bass),
             ...);
        }
        (std::make_integer_sequence<UInt32, kLagBass>{});
    }

    mWriteIndex = writeIndex;
    eq.storePoles(eq3);
    eq3.history1 = eqIn[(frames - 1u) % kRing];
    eq3.history2 = eqIn[(frames - 2u) % kRing];
    eq3.history3 = eqIn[(frames - 3u) % kRing];
    // Whether the recovery would find anything, from a few values and the history. A filter's
    // last output is a sum in which each of its nine fields, as they stand now, is a factor
    // (the coefficients, the last two inputs, the output before it), and a sum or product
    // with an infinity or NaN never turns finite again, not even times 0: so that output is
    // finite only when all nine are. Likewise each cascade's last stage is finite only when
    // its coefficient and all four stages are. The right chains are copies of the left ones.
    const Lanes sum =
        (zeroed(eq.pole3, treble.out1) + zeroed(bass.out1, makeLanes(eq3.history1, 0.0))) +
        zeroed(makeLanes(eq3.history2, eq3.history3), makeLanes(0.0, 0.0));
    const bool finite = firstLane(sum) + secondLane(sum) == 0.0;
    treble.store(Lpf_left_trebCorrect, Hpf_left_trebCorrect);
    bass.store(Lpf_left_bassCorrect, Hpf_left_bassCorrect);
    Lpf_right_trebCorrect = Lpf_left_trebCorrect;
    Hpf_right_trebCorrect = Hpf_left_trebCorrect;
    Lpf_right_bassCorrect = Lpf_left_bassCorrect;
    Hpf_right_bassCorrect = Hpf_left_bassCorrect;

    if (!finite) RecoverNonFiniteState();
}

pm_Engine::pm_Engine(double constructionSampleRate)
    : mMaxDelayFrames(SInt32(constructionSampleRate * 5.0 + 10.0)),
      mDelayBuffer(UInt32(mMaxDelayFrames)), mWriteIndex(mMaxDelayFrames - 1) {
    // Deliberate: the EQ mixes at 44100 Hz whatever the rate, now and after any rate change.
    tbEQ.init_3band_state(&eq3, 880, 5000, 44100);
}

pm_SampleBuffer::pm_SampleBuffer(UInt32 count) {
    // calloc's blocks are aligned for any fundamental type, 16 bytes here, and a large one
    // comes zeroed from the system without a page being touched.
    static_assert(alignof(std::max_align_t) >= 16);
    void* p = std::calloc(count ? count : 1, sizeof(float));
    if (!p) throw std::bad_alloc();
    mData.reset(static_cast<float*>(p));
}

void pm_SampleBuffer::Free::operator()(float* p) const {
    std::free(p);
}
