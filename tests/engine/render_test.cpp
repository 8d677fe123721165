// The render path: values derived per call, pass-through, list shapes, block splitting.
#include "engine_test_support.h"
#include "pm_Engine.h"
#include <cmath>
#include <memory>

namespace {

// One row holds five inputs, the rate and the four expected results. passThrough is an integer
// rather than a flag because the truncated switch value is kept, so -1 stays -1.
struct DerivedCase {
    const char* what;
    float switchValue, intensity, phase, target, width;
    double sr;
    SInt32 upper, lower, delay, passThrough;
};

// The edges are target plus and minus half the width: 3200 and 5200 give 5800 and 600. Delays are
// phase times rate, cut to a whole number, and the float 0.04 lies slightly below 0.04, hence 1763
// rather than 1764 at 44100 and 319 rather than 320 at 8000. The huge phase stops at 220509, one
// less than the delay line's length.
constexpr DerivedCase kDerived[] = {
    {"initial values", 0.0f, 95.0f, 0.04f, 3200.0f, 5200.0f, 44100, 5800, 600, 1763, 0},
    {"phase 0 still delays one frame", 0.0f, 95.0f, 0.0f, 3200.0f, 5200.0f, 44100, 5800, 600, 1, 0},
    {"phase 0.1 at 48000", 0.0f, 95.0f, 0.1f, 3200.0f, 5200.0f, 48000, 5800, 600, 4800, 0},
    {"huge phase", 0.0f, 95.0f, 1000.0f, 3200.0f, 5200.0f, 44100, 5800, 600, 220509, 0},
    {"Metal's 0.22 s", 0.0f, 88.0f, 0.22f, 3819.0f, 5066.0f, 44100, 6352, 1286, 9701, 0},
    {"lower edge below zero", 0.0f, 95.0f, 0.04f, 500.0f, 12000.0f, 44100, 6500, 0, 1763, 0},
    {"upper edge limited to the rate", 0.0f, 95.0f, 0.04f, 10000.0f, 12000.0f, 8000, 8000, 4000,
     319, 0},
    {"edges truncate toward zero", 0.0f, 95.0f, 0.04f, 3200.0f, 5201.0f, 44100, 5800, 599, 1763, 0},
    {"switch 0.5 processes", 0.5f, 95.0f, 0.04f, 3200.0f, 5200.0f, 44100, 5800, 600, 1763, 0},
    {"switch 1 passes through", 1.0f, 95.0f, 0.04f, 3200.0f, 5200.0f, 44100, 5800, 600, 1763, 1},
    {"switch -1 passes through", -1.0f, 95.0f, 0.04f, 3200.0f, 5200.0f, 44100, 5800, 600, 1763, -1},
};

// Starts each row from the initial parameters and overwrites only slots 0, 1, 2, 7 and 8. The last
// argument, 220510, is the delay line length that bounds the delay.
TEST(RenderSettingsPerCall, EdgesDelayAndSwitchForTheEdgeCases) {
    for (const DerivedCase& c : kDerived) {
        SCOPED_TRACE(c.what);
        float p[9];
        initialParameters(p);
        p[0] = c.switchValue;
        p[1] = c.intensity;
        p[2] = c.phase;
        p[7] = c.target;
        p[8] = c.width;
        RenderSettings s = DeriveRenderSettings(p, c.sr, 220510);
        EXPECT_EQ(s.upperEdge, c.upper);
        EXPECT_EQ(s.lowerEdge, c.lower);
        EXPECT_EQ(s.delayFrames, c.delay);
        EXPECT_EQ(s.passThrough, c.passThrough);
    }
}

// At 95 the expected terms are rebuilt with the same roundings, v to float first and then the
// roots from the widened v, so exact equality holds. At 100 the delayed copy drops out, and at 0
// the direct signal does.
TEST(RenderSettingsPerCall, IntensityTermsAt95And100And0) {
    float p[9];
    initialParameters(p);
    RenderSettings s = DeriveRenderSettings(p, 44100, 220510);
    const float v = float(1.0 - 95.0 / 100.0);
    EXPECT_EQ(s.v, v);
    EXPECT_EQ(s.wd, float(std::sqrt(double(v))));
    EXPECT_EQ(s.wx, float(std::sqrt(1.0 - double(v))));

    p[1] = 100.0f;
    s = DeriveRenderSettings(p, 44100, 220510);
    EXPECT_EQ(s.wx, 1.0f);
    EXPECT_EQ(s.wd, 0.0f);
    p[1] = 0.0f;
    s = DeriveRenderSettings(p, 44100, 220510);
    EXPECT_EQ(s.v, 1.0f);
    EXPECT_EQ(s.wx, 0.0f);
    EXPECT_EQ(s.wd, 1.0f);
}

// Compares the engine's state around a pass-through block. The warm-up block fills the histories
// first; on a fresh engine, a state wrongly cleared to zero would go unnoticed.
TEST(RenderPath, PassThroughCopiesBitForBitAndFreezesTheState) {
    for (UInt32 frames : {1u, 17u, 512u}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        auto h = std::make_unique<EngineRig>();
        Stereo warm(noise(300, 1), noise(300, 2));
        render(*h, warm.list, warm.list, 300);

        const EngineState before = h->State();

        h->p[kParam_VocalReduction] = 1.0f;
        std::vector<float> l = noise(frames, 3), r = noise(frames, 4);
        // Negative zero shows whether samples are really copied: adding 0.0 to it, for example,
        // would lose the sign.
        l[0] = -0.0f;
        Stereo in(l, r);
        GuardedBuffer outL(frames), outR(frames);
        BufferList out{&outL, &outR};
        render(*h, in.list, out, frames);
        EXPECT_TRUE(sameBits(l, outL.samples()));
        EXPECT_TRUE(sameBits(r, outR.samples()));
        EXPECT_TRUE(outL.guardsIntact() && outR.guardsIntact());

        const EngineState after = h->State();
        EXPECT_EQ(after.mWriteIndex, before.mWriteIndex);
        // The raw bytes of the EQ state must match, including edges and gains, so pass-through may
        // not even refresh them.
        EXPECT_EQ(std::memcmp(&after.eq3, &before.eq3, sizeof after.eq3), 0);
        EXPECT_EQ(std::memcmp(&after.Lpf_left_bassCorrect, &before.Lpf_left_bassCorrect,
                              sizeof after.Lpf_left_bassCorrect),
                  0);
        EXPECT_TRUE(after.mDelayBuffer == before.mDelayBuffer);
        // The caches are the exception to the freeze: -1 makes the next processed block compute
        // its coefficients again.
        EXPECT_EQ(after.mLastCutoff_bass, -1.0);
        EXPECT_EQ(after.mLastResonance_treb, -1.0);
    }
}

// Renders in place, so the original right input is generated again from seed 6 to show that the
// output differs from it.
TEST(RenderPath, ProcessedOutputChannelsAreIdentical) {
    auto h = std::make_unique<EngineRig>();
    Stereo s(noise(2048, 5), noise(2048, 6));
    render(*h, s.list, s.list, 2048);
    EXPECT_TRUE(sameBits(s.left.samples(), s.right.samples()));
    EXPECT_FALSE(sameBits(noise(2048, 6), s.right.samples())); // it did process
}

// A mono list hands the engine one buffer for all four channels.
TEST(RenderPath, OneBufferForBothSidesHoldsTheRightHandResult) {
    // The same samples go through a stereo list and a mono list. With a single buffer the right
    // result is written after the left and is the one that remains.
    std::vector<float> x = noise(1000, 7);
    auto stereo = std::make_unique<EngineRig>();
    Stereo s(x, x);
    render(*stereo, s.list, s.list, 1000);

    auto mono = std::make_unique<EngineRig>();
    GuardedBuffer one(x);
    BufferList list{&one};
    render(*mono, list, list, 1000);
    EXPECT_TRUE(sameBits(s.right.samples(), one.samples()));
    EXPECT_TRUE(one.guardsIntact());
}

// Runs with the switch off and on. Pass-through normally sets the caches to -1, but with no frames
// they keep their initial 0.0, and the write index stays on the last slot.
TEST(RenderPath, ZeroFramesWritesNothingAndChangesNothing) {
    auto h = std::make_unique<EngineRig>();
    GuardedBuffer l(0), r(0);
    BufferList list{&l, &r};
    const pm_3Band_EQ::EQSTATE eq = h->State().eq3;
    for (float sw : {0.0f, 1.0f}) {
        h->p[kParam_VocalReduction] = sw;
        render(*h, list, list, 0);
    }
    EXPECT_TRUE(l.guardsIntact() && r.guardsIntact());
    const EngineState after = h->State();
    EXPECT_EQ(std::memcmp(&eq, &after.eq3, sizeof eq), 0); // not even setFreq ran
    EXPECT_EQ(after.mLastCutoff_bass, 0.0);
    EXPECT_EQ(after.mWriteIndex, after.mMaxDelayFrames - 1);
}

// The outputs agree only if the write index, the filter histories and the EQ state all carry over
// between calls. The 3000 frames exceed the 1763-frame delay, so sound read back from the delay
// line is covered too.
TEST(RenderPath, SplittingABlockIntoSlicesGivesTheSameOutput) {
    std::vector<float> l = noise(3000, 8), r = noise(3000, 9);
    auto whole = std::make_unique<EngineRig>();
    Stereo a(l, r);
    render(*whole, a.list, a.list, 3000);

    auto sliced = std::make_unique<EngineRig>();
    Stereo b(l, r);
    UInt32 start = 0;
    for (UInt32 n : {1u, 7u, 300u, 1u, 2000u, 691u}) {
        renderSlice(*sliced, b, start, n);
        start += n;
    }
    // Guards the slice list itself: if its lengths no longer add up to the block, the comparison
    // below would include unprocessed samples.
    ASSERT_EQ(start, 3000u);
    EXPECT_TRUE(sameBits(a.left.samples(), b.left.samples()));
    EXPECT_TRUE(sameBits(a.right.samples(), b.right.samples()));
}

// At Intensity 0 only the delayed copy is cancelled, so a left impulse reaches the output
// N frames later (the EQ's direct response to silence stays near vsa's scale).
TEST(RenderPath, PhaseAdjust004At44100DelaysALeftImpulseBy1763Frames) {
    // Intensity 0 makes the direct weight 0 and the delayed weight 1, so the impulse can arrive
    // only through the delay line.
    auto h = std::make_unique<EngineRig>();
    h->p[kParam_Intensity] = 0.0f;
    std::vector<float> l(2000, 0.0f), r(2000, 0.0f);
    l[0] = 1.0f;
    Stereo s(l, r);
    render(*h, s.list, s.list, 2000);
    std::vector<float> y = s.left.samples();
    size_t first = 0;
    // The threshold lies above the EQ's tiny constant offset. If nothing crosses it, first ends at
    // 2000 and the upper bound fails.
    while (first < y.size() && std::fabs(y[first]) < 1e-7f)
        ++first;
    // The EQ's poles answer in the frame the impulse arrives, its input history three frames
    // later; the range covers both.
    EXPECT_GE(first, 1763u);
    EXPECT_LE(first, 1766u);
}

// Two rigs process the same 600 frames, but one is interrupted by 256 unrelated pass-through
// frames. Those must not enter the delay line or the histories, otherwise the second half would
// differ.
TEST(RenderPath, PassThroughThenProcessingRecomputesAndReadsOlderAudio) {
    std::vector<float> l = noise(600, 10), r = noise(600, 11);
    // Reference: the same processed audio without the pass-through block in between.
    auto plain = std::make_unique<EngineRig>();
    Stereo a(l, r);
    render(*plain, a.list, a.list, 600);

    auto paused = std::make_unique<EngineRig>();
    Stereo b(l, r);
    renderSlice(*paused, b, 0, 300);
    paused->p[kParam_VocalReduction] = 1.0f;
    Stereo other(noise(256, 12), noise(256, 13));
    render(*paused, other.list, other.list, 256);
    // Confirms that the pause dropped the cached cutoff, so the matching output below comes from
    // recomputed coefficients.
    EXPECT_EQ(paused->State().mLastCutoff_treb, -1.0);
    paused->p[kParam_VocalReduction] = 0.0f;
    renderSlice(*paused, b, 300, 300);
    // Same coefficients recomputed, same histories, same delayed samples: same output.
    EXPECT_TRUE(sameBits(a.left.samples(), b.left.samples()));
    EXPECT_EQ(paused->State().mLastCutoff_treb, plain->State().mLastCutoff_treb);
}

// The third step returns to the first target, so edges kept from an earlier call would show up.
// With the initial width of 5200, the targets 3200 and 3300 give 600 to 5800 and 700 to 5900.
TEST(RenderPath, BandCoefficientsFollowTheEdgesOfEachCall) {
    auto h = std::make_unique<EngineRig>();
    struct Step {
        float target;
        int lower, upper;
    };
    for (Step st : {Step{3200.0f, 600, 5800}, Step{3300.0f, 700, 5900}, Step{3200.0f, 600, 5800}}) {
        h->p[kParam_Target] = st.target;
        Stereo s(noise(32, 16), noise(32, 17));
        render(*h, s.list, s.list, 32);
        const pm_3Band_EQ::EQSTATE eq = h->State().eq3;
        // Exact equality depends on the order of operations: the edge is divided by the rate
        // before the multiplication by pi, as in the model's edges().
        EXPECT_EQ(eq.lowCoef, 2.0 * std::sin(3.141592653589793 * (st.lower / 44100.0)));
        EXPECT_EQ(eq.highCoef, 2.0 * std::sin(3.141592653589793 * (st.upper / 44100.0)));
        EXPECT_EQ(eq.lowGain, pm_Engine::dB2linear(-25));
        EXPECT_EQ(eq.midGain, 1.0);
    }
}

// The EQ, the filters and the delay line keep ringing into silence.
TEST(RenderPath, SilenceAfterSoundKeepsRinging) {
    // The 2000 frames of noise outlast the 1763-frame delay, so the silent block still reads sound
    // from the delay line: its first frame gets frame 237 of the noise.
    auto h = std::make_unique<EngineRig>();
    Stereo sound(noise(2000, 20), noise(2000, 21));
    render(*h, sound.list, sound.list, 2000);
    Stereo silence(std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f));
    render(*h, silence.list, silence.list, 512);
    float loudest = 0.0f;
    for (float v : silence.left.samples())
        loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 1e-3f);
}

// One length is added before the remainder is taken, so indexes from -220510 upwards land in the
// line, as -220509 does at 1.
TEST(NormalizeIndex, WrapsIntoTheDelayLine) {
    auto h = std::make_unique<EngineRig>();
    ASSERT_EQ(h->State().mMaxDelayFrames, 220510);
    EXPECT_EQ(h->NormalizeIndex(0), 0);
    EXPECT_EQ(h->NormalizeIndex(220509), 220509);
    EXPECT_EQ(h->NormalizeIndex(220510), 0);
    EXPECT_EQ(h->NormalizeIndex(-1), 220509);
    EXPECT_EQ(h->NormalizeIndex(-220509), 1);
    // Far outside the intended range the result is still defined.
    EXPECT_EQ(h->NormalizeIndex(INT32_MAX), SInt32((2147483647LL + 220510) % 220510));
    // Further below, the remainder stays negative: INT32_MIN gives -157268. The expected values
    // are computed in 64 bits because INT32_MAX plus the length doesn't fit in 32.
    EXPECT_EQ(h->NormalizeIndex(INT32_MIN), SInt32((-2147483648LL + 220510) % 220510));
}

} // namespace
