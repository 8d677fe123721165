// The three-band EQ: coefficients, the three-sample offset, the settled gains, vsa.
#include "engine_test_support.h"
#include <cmath>

namespace {

// Checks the EQ's state after init, after a frequency change and after running samples. Each test
// gets its state from initialised, then do_3band advances it one sample at a time; setFreq and
// direct gain writes alter it without clearing the poles. The memory is first filled with 0x55, so
// a field that init fails to set shows up instead of passing as zero.
pm_3Band_EQ::EQSTATE initialised(pm_3Band_EQ& eq, int low = 880, int high = 5000) {
    pm_3Band_EQ::EQSTATE s;
    std::memset(&s, 0x55, sizeof s);
    eq.init_3band_state(&s, low, high, 44100);
    return s;
}

TEST(ThreeBandEQ, InitWith880And5000ZeroesStateAndSetsUnitGains) {
    pm_3Band_EQ eq;
    pm_3Band_EQ::EQSTATE s = initialised(eq);
    EXPECT_EQ(eq.mixFreq, 44100);
    EXPECT_NEAR(s.lowCoef, 0.1252966, 5e-8);
    EXPECT_NEAR(s.highCoef, 0.6974112, 5e-8);
    EXPECT_EQ(s.lowCoef, 2.0 * std::sin(3.141592653589793 * (880.0 / 44100.0)));
    // Comparing bits also rules out a negative zero.
    for (double v : {s.lowPole0, s.lowPole1, s.lowPole2, s.lowPole3, s.highPole0, s.highPole1,
                     s.highPole2, s.highPole3, s.history1, s.history2, s.history3})
        EXPECT_EQ(bitsOf(v), 0u);
    EXPECT_EQ(s.lowGain, 1.0);
    EXPECT_EQ(s.midGain, 1.0);
    EXPECT_EQ(s.highGain, 1.0);
}

TEST(ThreeBandEQ, SetFreq600And5800ChangesOnlyTheCoefficients) {
    pm_3Band_EQ eq;
    pm_3Band_EQ::EQSTATE s = initialised(eq);
    for (float x : noise(50, 3))
        eq.do_3band(&s, x);
    pm_3Band_EQ::EQSTATE before = s;
    eq.setFreq(&s, 600, 5800);
    EXPECT_NEAR(s.lowCoef, 0.0854595, 5e-8);
    EXPECT_NEAR(s.highCoef, 0.8030475, 5e-8);
    EXPECT_EQ(eq.mixFreq, 44100);
    // The expected state is the old one with just the two coefficients replaced, so a change to a
    // pole, gain or history value fails the byte comparison.
    pm_3Band_EQ::EQSTATE expect = before;
    expect.lowCoef = s.lowCoef;
    expect.highCoef = s.highCoef;
    EXPECT_EQ(std::memcmp(&expect, &s, sizeof s), 0);

    // The next sample carries on from the existing poles.
    const double x = 0.25, vsa = 1.0 / 4294967295.0;
    eq.do_3band(&s, x);
    EXPECT_EQ(s.lowPole0, before.lowPole0 + (s.lowCoef * (x - before.lowPole0) + vsa));
    EXPECT_EQ(s.highPole0, before.highPole0 + (s.highCoef * (x - before.highPole0) + vsa));
}

TEST(ThreeBandEQ, ZeroInputDoesNotStayZeroBecauseOfVsa) {
    pm_3Band_EQ eq;
    pm_3Band_EQ::EQSTATE s = initialised(eq);
    s.lowGain = s.highGain = pm_Engine::dB2linear(-25);
    double y = eq.do_3band(&s, 0.0);
    EXPECT_EQ(bitsOf(pm_3Band_EQ::vsa), 0x3DF0000000100000u);
    // From a zero pole and zero input the first pole becomes 0 + (coef * 0 + vsa), exactly vsa;
    // the second pole adds no vsa of its own.
    EXPECT_EQ(bitsOf(s.lowPole0), 0x3DF0000000100000u);
    EXPECT_EQ(bitsOf(s.highPole0), 0x3DF0000000100000u);
    EXPECT_EQ(s.lowPole1, s.lowCoef * s.lowPole0);
    EXPECT_NE(y, 0.0);
}

TEST(ThreeBandEQ, UnitGainsReturnTheInputOfThreeSamplesEarlier) {
    pm_3Band_EQ eq;
    pm_3Band_EQ::EQSTATE s = initialised(eq, 600, 5800);
    std::vector<float> x = noise(400, 11);
    for (size_t n = 0; n < x.size(); ++n) {
        double y = eq.do_3band(&s, x[n]);
        double expected = n >= 3 ? double(x[n - 3]) : 0.0;
        ASSERT_NEAR(y, expected, 1e-12) << "sample " << n;
    }
}

TEST(ThreeBandEQ, RenderGainsSettleAConstantToMinus25dB) {
    pm_3Band_EQ eq;
    pm_3Band_EQ::EQSTATE s = initialised(eq);
    eq.setFreq(&s, 599, 5800);
    s.lowGain = pm_Engine::dB2linear(-25);
    s.midGain = pm_Engine::dB2linear(0);
    s.highGain = pm_Engine::dB2linear(-25);
    double y = 0;
    for (int n = 0; n < 20000; ++n)
        y = eq.do_3band(&s, 0.8);
    // A constant ends up wholly in the low band, so the output is 0.8 * 10^-1.25, about 0.045. vsa
    // shifts the settled pole by vsa / lowCoef, about 3e-9, well inside the tolerances.
    EXPECT_NEAR(y, 0.8 * 0.0562341325, 1e-8);
    EXPECT_NEAR(s.lowPole3, 0.8, 1e-7);
}

} // namespace
