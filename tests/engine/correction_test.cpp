// The correction stages: low-pass minus high-pass responses, the coefficient cache,
// the corner limit, dB2linear.
#include "engine_test_support.h"
#include "pm_Engine.h"
#include "signal_measure.h"
#include <cmath>
#include <memory>

namespace {

// Feeds known signals through the engine's treble and bass correction stages and compares the
// settled output with what a low-pass minus a high-pass must give. The left call of a stage takes
// corner, cut boost and rate, and refreshes both channels' coefficients when its cached values no
// longer match; the right call takes just the sample. The cache tests therefore plant a marker in
// the coefficients, call the left stage again and look whether it survived.
enum class Stage { Treble, Bass };

// Drives only the left chain. The rig keeps its filter history between calls, so callers pass a
// new rig for each signal.
std::vector<float> runStage(EngineRig& h, Stage st, const std::vector<float>& x, float corner,
                            float db) {
    std::vector<float> y;
    for (float v : x)
        y.push_back(st == Stage::Treble ? h.trebleCorrectionL(v, corner, db, h.sr)
                                        : h.bassCorrectionL(v, corner, db, h.sr));
    return y;
}

// The highest frequency the rate can carry, half a cycle per sample; an even-length run ends on
// -0.5, the value before it being +0.5.
std::vector<float> alternating(size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (i % 2) ? -0.5f : 0.5f;
    return x;
}

struct StageCase {
    Stage stage;
    float corner, db;
};
constexpr StageCase kStages[] = {{Stage::Bass, 180.0f, 0.0f},
                                 {Stage::Bass, 400.0f, 10.0f},
                                 {Stage::Treble, 16206.0f, -1.0f},
                                 {Stage::Treble, 11025.0f, -10.0f}};

// The low-pass passes a constant and the high-pass stops it, giving x - 0; for the alternating
// signal it is 0 - x, hence the inverted sign.
TEST(CorrectionStage, ConstantSettlesToItselfAlternatingToItsInverse) {
    for (StageCase c : kStages) {
        SCOPED_TRACE(testing::Message() << "corner " << c.corner << ", " << c.db << " dB");
        const double cut = 0.5 * c.corner / 44100.0;
        auto h = std::make_unique<EngineRig>();
        EXPECT_NEAR(runStage(*h, c.stage, std::vector<float>(80000, 0.5f), c.corner, c.db).back(),
                    0.5, 2 * settlingTolerance(0.5, cut));
        auto h2 = std::make_unique<EngineRig>();
        std::vector<float> y = runStage(*h2, c.stage, alternating(80000), c.corner, c.db);
        EXPECT_NEAR(y[y.size() - 2], -0.5, 2 * settlingTolerance(0.5, cut));
        EXPECT_NEAR(y.back(), 0.5, 2 * settlingTolerance(0.5, cut));
    }
}

// The corner of the stage lies at half the corner parameter: 8820 Hz puts it at 4410 Hz,
// a tenth of 44100, where the gain is 2 / r = 2 * 10^(dB/20).
TEST(CorrectionStage, GainAtHalfTheCornerIsTwiceTenToTheDbOver20) {
    for (float db : {0.0f, 10.0f, -10.0f}) {
        SCOPED_TRACE(testing::Message() << db << " dB");
        auto h = std::make_unique<EngineRig>();
        std::vector<float> y = runStage(*h, Stage::Bass, sine(8000, 0.1), 8820.0f, db);
        // At the corner the two filters' outputs have equal size and opposite phase, so
        // subtracting them doubles the gain: 2 at 0 dB, about 6.32 at 10 dB and 0.632 at -10 dB.
        const double expected = 2.0 * std::pow(10.0, double(db) / 20.0);
        EXPECT_NEAR(sineAmplitude(y, 4000, 4000, 0.1) / 0.5, expected, 1e-3 * expected);
    }
}

// With r = 2 the difference of the responses reduces to (w - s) / (w + s), whose magnitude is 1 at
// every frequency. The four tones lie on both sides of the corner, 0.1 cycles per sample.
TEST(CorrectionStage, CutBoostOfMinus6Point0206dBIsAnAllPass) {
    const float db = float(-20.0 * std::log10(2.0)); // r = 2
    for (double cycles : {0.0125, 0.05, 0.2, 0.4}) {
        SCOPED_TRACE(testing::Message() << cycles << " cycles per sample");
        auto h = std::make_unique<EngineRig>();
        std::vector<float> y = runStage(*h, Stage::Treble, sine(16000, cycles), 8820.0f, db);
        EXPECT_NEAR(sineAmplitude(y, 8000, 8000, cycles) / 0.5, 1.0, 1e-3);
    }
}

TEST(CorrectionStage, LeftAndRightChainsAreBitIdentical) {
    auto h = std::make_unique<EngineRig>();
    std::vector<float> x = noise(3000, 17);
    for (size_t n = 0; n < x.size(); ++n) {
        const float db = n < 1500 ? 2.0f : -3.0f;
        // The left calls must come first: they bring the coefficients up to date, and the right
        // calls have no parameters to do so. The switch at sample 1500 would expose a right side
        // still on old coefficients.
        float l =
            h->bassCorrectionL(h->trebleCorrectionL(x[n], 15000.0f, db, h->sr), 250.0f, db, h->sr);
        float r = h->bassCorrectionR(h->trebleCorrectionR(x[n]));
        ASSERT_EQ(bitsOf(l), bitsOf(r)) << "sample " << n;
    }
}

// A value no computation produces; it stays unless the coefficients are recomputed.
constexpr double kMarker = 12345.0;
template <typename... F> void mark(F&... filters) {
    ((filters.a1 = kMarker), ...);
}
template <typename... F> bool marked(const F&... filters) {
    return ((filters.a1 == kMarker) && ...);
}

TEST(CorrectionStage, CoefficientsRecomputeOnlyForTheStageWhoseCutBoostChanged) {
    auto h = std::make_unique<EngineRig>();
    h->trebleCorrectionL(0.1f, 16206.0f, -1.0f, h->sr);
    h->bassCorrectionL(0.1f, 180.0f, 0.0f, h->sr);
    EngineState s = h->State();
    // The cached corner is the float-rounded value widened to double; the unrounded double would
    // not compare equal.
    EXPECT_EQ(s.mLastCutoff_treb, double(float(0.5 * 16206.0 / 44100.0)));
    EXPECT_EQ(s.mLastResonance_treb, -1.0);
    EXPECT_EQ(s.mLastCutoff_bass, double(float(0.5 * 180.0 / 44100.0)));

    craftState(*h, [](EngineState& c) {
        mark(c.Lpf_left_trebCorrect, c.Hpf_left_trebCorrect, c.Lpf_right_trebCorrect,
             c.Hpf_right_trebCorrect, c.Lpf_left_bassCorrect, c.Hpf_left_bassCorrect,
             c.Lpf_right_bassCorrect, c.Hpf_right_bassCorrect);
    });
    h->trebleCorrectionL(0.1f, 16206.0f, -1.0f, h->sr);
    h->bassCorrectionL(0.1f, 180.0f, 0.0f, h->sr);
    s = h->State();
    EXPECT_TRUE(marked(s.Lpf_left_trebCorrect, s.Hpf_left_trebCorrect, s.Lpf_right_trebCorrect,
                       s.Hpf_right_trebCorrect, s.Lpf_left_bassCorrect, s.Hpf_left_bassCorrect,
                       s.Lpf_right_bassCorrect, s.Hpf_right_bassCorrect));

    // Only the treble cut boost moves, from -1 to -2: its four filters must lose the marker while
    // the four bass ones keep it.
    h->trebleCorrectionL(0.1f, 16206.0f, -2.0f, h->sr);
    h->bassCorrectionL(0.1f, 180.0f, 0.0f, h->sr);
    s = h->State();
    EXPECT_FALSE(s.Lpf_left_trebCorrect.a1 == kMarker || s.Hpf_left_trebCorrect.a1 == kMarker ||
                 s.Lpf_right_trebCorrect.a1 == kMarker || s.Hpf_right_trebCorrect.a1 == kMarker);
    EXPECT_TRUE(marked(s.Lpf_left_bassCorrect, s.Hpf_left_bassCorrect, s.Lpf_right_bassCorrect,
                       s.Hpf_right_bassCorrect));
    EXPECT_EQ(s.mLastResonance_treb, -2.0);
}

TEST(CorrectionStage, ResetFilterMakesBothStagesRecomputeTheSameCoefficients) {
    auto h = std::make_unique<EngineRig>();
    h->trebleCorrectionL(0.1f, 16206.0f, -1.0f, h->sr);
    h->bassCorrectionL(0.1f, 180.0f, 0.0f, h->sr);
    const EngineState before = h->State();
    h->ResetFilter();
    const EngineState reset = h->State();
    // No positive frequency yields a corner of -1, so the next call finds a mismatch. The treble
    // cut boost used here is itself -1, which leaves the corner alone to trigger that stage's
    // recomputation.
    for (double v : {reset.mLastCutoff_bass, reset.mLastResonance_bass, reset.mLastCutoff_treb,
                     reset.mLastResonance_treb})
        EXPECT_EQ(v, -1.0);
    // Without these markers, coefficients that ResetFilter left in place would pass for recomputed
    // ones.
    craftState(*h, [](EngineState& c) { mark(c.Lpf_left_trebCorrect, c.Hpf_right_bassCorrect); });
    h->trebleCorrectionL(0.1f, 16206.0f, -1.0f, h->sr);
    h->bassCorrectionL(0.1f, 180.0f, 0.0f, h->sr);
    const EngineState after = h->State();
    EXPECT_EQ(bitsOf(after.Lpf_left_trebCorrect.a1), bitsOf(before.Lpf_left_trebCorrect.a1));
    EXPECT_EQ(bitsOf(after.Lpf_left_trebCorrect.b2), bitsOf(before.Lpf_left_trebCorrect.b2));
    EXPECT_EQ(bitsOf(after.Hpf_right_bassCorrect.a1), bitsOf(before.Hpf_right_bassCorrect.a1));
}

// NaN never equals itself, so a cached NaN cut boost cannot match the next one: the first call
// stores it and the second must overwrite the marker.
TEST(CorrectionStage, NaNCutBoostRecomputesEveryCall) {
    auto h = std::make_unique<EngineRig>();
    h->bassCorrectionL(0.1f, 180.0f, std::nanf(""), h->sr);
    craftState(*h, [](EngineState& c) { mark(c.Lpf_left_bassCorrect); });
    h->bassCorrectionL(0.1f, 180.0f, std::nanf(""), h->sr);
    EXPECT_NE(h->State().Lpf_left_bassCorrect.a1, kMarker);
}

// Below 0.49 the corner is half the frequency over the rate, rounded to float; above it,
// 0.49, so the filters stay stable.
TEST(NormalisedCorner, HalfTheFrequencyOverTheRateLimitedTo049) {
    EXPECT_EQ(NormalisedCorner(16206.0f, 44100.0), float(0.5 * 16206.0 / 44100.0));
    EXPECT_EQ(NormalisedCorner(180.0f, 48000.0), float(90.0 / 48000.0));
    // 15680 / 32000 is 0.49, right at the limit; 16206 gives about 0.506 and 90000 about 1.02,
    // both cut to 0.49, while 15679 keeps its 0.48997. A NaN must come through, not turn into the
    // limit.
    EXPECT_EQ(NormalisedCorner(15680.0f, 16000.0), 0.49f);
    EXPECT_EQ(bitsOf(NormalisedCorner(16206.0f, 16000.0)), bitsOf(0.49f));
    EXPECT_EQ(bitsOf(NormalisedCorner(90000.0f, 44100.0)), bitsOf(0.49f));
    EXPECT_EQ(NormalisedCorner(15679.0f, 16000.0), float(0.5 * 15679.0 / 16000.0));
    EXPECT_TRUE(std::isnan(NormalisedCorner(std::nanf(""), 44100.0)));
}

TEST(DB2Linear, Minus25IsAbout00562AndZeroIsExactlyOne) {
    EXPECT_NEAR(pm_Engine::dB2linear(-25), 0.0562341325, 1e-10);
    EXPECT_EQ(pm_Engine::dB2linear(0), 1.0);
    EXPECT_NEAR(pm_Engine::dB2linear(20), 10.0, 1e-13);
    EXPECT_NEAR(pm_Engine::dB2linear(-6.0205999132796239), 0.5, 1e-15);
}

} // namespace
