// The transform, with another KISS FFT exported by this program (fft_impostor.cpp): the one it
// opens must answer, calls among its own functions included.
#include "pm_RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr std::uint32_t kSize = 2048;

TEST(RealFFT, ACosineLandsInItsBinAndComesBackScaledByTheSize) {
    pm_RealFFT forward(kSize, false), inverse(kSize, true);
    // cos(2 pi k n / N) has N/2 at bin k and nothing elsewhere.
    constexpr std::uint32_t k = 37;
    std::vector<float> time(kSize), back(kSize);
    for (std::uint32_t n = 0; n < kSize; ++n)
        time[n] = float(std::cos(2 * std::numbers::pi * k * n / kSize));
    std::vector<kiss_fft_cpx> bins(kSize / 2 + 1);
    forward.forward(time.data(), bins.data());
    for (std::uint32_t b = 0; b < bins.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(bins[b].r, b == k ? kSize / 2.0 : 0.0, 1e-2);
        EXPECT_NEAR(bins[b].i, 0.0, 1e-2);
    }
    // The inverse is unscaled: N times the signal.
    inverse.inverse(bins.data(), back.data());
    for (std::uint32_t n = 0; n < kSize; ++n)
        ASSERT_NEAR(back[n], kSize * time[n], 1e-2) << n;
}

TEST(RealFFT, AnOddSizeIsRefused) {
    EXPECT_THROW(pm_RealFFT(2047, false), std::bad_alloc);
}

} // namespace
