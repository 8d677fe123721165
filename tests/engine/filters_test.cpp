// The resonant low-pass and high-pass filters: coefficients, settling, corner gain,
// behaviour before coefficients, reset.
#include "engine_test_support.h"
#include "signal_measure.h"
#include <cmath>

namespace {

template <typename F> std::vector<float> run(F& f, const std::vector<float>& x) {
    std::vector<float> y;
    for (float v : x)
        y.push_back(f.processInput(v));
    return y;
}

pm_LoPassFilter lowPass(double cut, double res) {
    pm_LoPassFilter f{};
    f.CalculateLopassParams(cut, res);
    return f;
}
pm_HiPassFilter highPass(double cut, double res) {
    pm_HiPassFilter f{};
    f.CalculateHipassParams(cut, res);
    return f;
}

std::vector<float> constant(size_t n, float v) {
    return std::vector<float>(n, v);
}
std::vector<float> alternating(size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (i % 2) ? -1.0f : 1.0f;
    return x;
}

// At a quarter of the sample rate and 0 dB, tan(pi/4) rounds to k = 1 in single precision,
// so every coefficient is a third: 1/(1+1+1).
TEST(ResonantFilters, QuarterRateAt0dBHasCoefficientsInThirds) {
    pm_LoPassFilter lp = lowPass(0.25, 0.0);
    EXPECT_EQ(lp.a1, 1.0 / 3.0);
    EXPECT_EQ(lp.a2, 2.0 / 3.0);
    EXPECT_EQ(lp.a3, 1.0 / 3.0);
    EXPECT_EQ(lp.b1, 0.0);
    EXPECT_EQ(lp.b2, 1.0 / 3.0);
    pm_HiPassFilter hp = highPass(0.25, 0.0);
    EXPECT_EQ(hp.a1, 1.0 / 3.0);
    EXPECT_EQ(hp.a2, -2.0 / 3.0);
    EXPECT_EQ(hp.a3, 1.0 / 3.0);
    EXPECT_EQ(hp.b1, 0.0);
    EXPECT_EQ(hp.b2, 1.0 / 3.0);

    // Impulse response by hand: a1, a2, then a3 - b2*y0 with y0 rounded to float.
    std::vector<float> y = run(lp, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(y[0], float(1.0 / 3.0));
    EXPECT_EQ(y[1], float(2.0 / 3.0));
    EXPECT_EQ(y[2], float(1.0 / 3.0 - (1.0 / 3.0) * double(float(1.0 / 3.0))));
}

struct Corner {
    double cut, resonance;
};
constexpr Corner kCorners[] = {{0.00204, 0.0}, {0.00204, 10.0}, {0.01, -10.0},
                               {0.1, 0.0},     {0.25, 10.0},    {0.45, -10.0}};

TEST(ResonantFilters, LowPassPassesConstantsAndStopsTheAlternatingSignal) {
    for (Corner c : kCorners) {
        SCOPED_TRACE(testing::Message() << "cut " << c.cut << ", " << c.resonance << " dB");
        pm_LoPassFilter f = lowPass(c.cut, c.resonance);
        EXPECT_NEAR(run(f, constant(60000, 0.75f)).back(), 0.75, settlingTolerance(0.75, c.cut));
        f = lowPass(c.cut, c.resonance);
        std::vector<float> y = run(f, alternating(60000));
        EXPECT_NEAR(y.back(), 0.0, settlingTolerance(1.0, c.cut));
    }
}

TEST(ResonantFilters, HighPassStopsConstantsAndPassesTheAlternatingSignal) {
    for (Corner c : kCorners) {
        SCOPED_TRACE(testing::Message() << "cut " << c.cut << ", " << c.resonance << " dB");
        pm_HiPassFilter f = highPass(c.cut, c.resonance);
        EXPECT_NEAR(run(f, constant(60000, 0.75f)).back(), 0.0, settlingTolerance(0.75, c.cut));
        f = highPass(c.cut, c.resonance);
        std::vector<float> y = run(f, alternating(60000));
        // The rounding inside the loop leaves an offset of the same size as for a constant.
        EXPECT_NEAR(y[y.size() - 2], 1.0, settlingTolerance(1.0, c.cut));
        EXPECT_NEAR(y.back(), -1.0, settlingTolerance(1.0, c.cut));
    }
}

TEST(ResonantFilters, GainAtTheCornerIsOneOverR) {
    const double cut = 0.05; // 20 samples per period
    for (double res : {0.0, 10.0, -10.0}) {
        const double expected = std::pow(10.0, res / 20.0);
        SCOPED_TRACE(testing::Message() << res << " dB");
        std::vector<float> x = sine(8000, cut);
        pm_LoPassFilter lp = lowPass(cut, res);
        pm_HiPassFilter hp = highPass(cut, res);
        EXPECT_NEAR(sineAmplitude(run(lp, x), 4000, 4000, cut) / 0.5, expected, 1e-3 * expected);
        EXPECT_NEAR(sineAmplitude(run(hp, x), 4000, 4000, cut) / 0.5, expected, 1e-3 * expected);
    }
}

TEST(ResonantFilters, BeforeCoefficientsOutputIsZeroAndHistoryRecords) {
    pm_LoPassFilter lp{};
    pm_HiPassFilter hp{};
    for (float x : {0.5f, -0.25f, 1.0f}) {
        EXPECT_EQ(bitsOf(lp.processInput(x)), 0u);
        EXPECT_EQ(bitsOf(hp.processInput(x)), 0u);
    }
    EXPECT_EQ(lp.in1, 1.0);
    EXPECT_EQ(lp.in2, -0.25);
    EXPECT_EQ(hp.in1, 1.0);
    EXPECT_EQ(hp.in2, -0.25);
}

TEST(ResonantFilters, ResetKeepsCoefficientsAndClearsHistory) {
    pm_LoPassFilter lp = lowPass(0.1, 3.0);
    pm_HiPassFilter hp = highPass(0.1, 3.0);
    run(lp, noise(100, 5));
    run(hp, noise(100, 5));
    const pm_LoPassFilter lpBefore = lp;
    const pm_HiPassFilter hpBefore = hp;
    lp.reset();
    hp.reset();
    EXPECT_EQ(lp.a1, lpBefore.a1);
    EXPECT_EQ(lp.b2, lpBefore.b2);
    EXPECT_EQ(hp.b1, hpBefore.b1);
    EXPECT_EQ(lp.processInput(0.5f), float(lp.a1 * 0.5));
    EXPECT_EQ(hp.processInput(0.5f), float(hp.a1 * 0.5));
}

} // namespace

namespace {

// State whose sum, taken left to right in double, lands exactly on a float rounding tie:
// 1 + 2^-24, then + 2^-53 (a double tie, kept even), then + 2^-60 (lost), rounds to 1.0f.
// Grouping the two feedback terms first would carry 2^-53 + 2^-60 and round up instead.
template <typename F> void craftTie(F& f) {
    f.a1 = 0.0;
    f.a2 = 1.0;
    f.a3 = 1.0;
    f.b1 = -1.0;
    f.b2 = -1.0;
    f.in1 = 1.0;
    f.in2 = std::ldexp(1.0, -24);
    f.out1 = std::ldexp(1.0, -53);
    f.out2 = std::ldexp(1.0, -60);
}

TEST(ResonantFilters, OneStepSumsLeftToRightInDouble) {
    pm_LoPassFilter lp{};
    craftTie(lp);
    EXPECT_EQ(bitsOf(lp.processInput(0.3f)), bitsOf(1.0f));
    pm_HiPassFilter hp{};
    craftTie(hp);
    EXPECT_EQ(bitsOf(hp.processInput(-0.3f)), bitsOf(1.0f));
}

// The render path's own filter steps, short and pipelined: the bass low-pass gets the
// crafted state, its high-pass gives 0, and the cache matches so nothing is recomputed.
TEST(RenderPath, CorrectionFilterSumsLeftToRightInDouble) {
    for (UInt32 frames : {1u, 40u}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        auto h = std::make_unique<EngineRig>();
        craftState(*h, [](EngineState& s) {
            s.mLastCutoff_bass = double(float(0.5 * 180.0 / 44100.0));
            s.mLastResonance_bass = 0.0;
            craftTie(s.Lpf_left_bassCorrect);
            s.Hpf_left_bassCorrect = pm_HiPassFilter{};
            s.Lpf_right_bassCorrect = s.Lpf_left_bassCorrect;
            s.Hpf_right_bassCorrect = s.Hpf_left_bassCorrect;
        });
        GuardedBuffer l(noise(frames, 18)), r(noise(frames, 19));
        BufferList list{&l, &r};
        render(*h, list, list, frames);
        EXPECT_EQ(bitsOf(l[0]), bitsOf(1.0f));
        EXPECT_EQ(bitsOf(r[0]), bitsOf(1.0f));
    }
}

} // namespace
