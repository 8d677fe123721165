// The stereo graph's axis and its limits: log scale between 20 Hz and 20 kHz across the plot,
// values beyond the axis (or not numbers) at the end they passed, and a picture that refuses
// sizes and values the first graph's refuses.
#include "stereoBandView.h"
#include "waveformGraphSnapshot.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {
// A view of 600 x 230: its plot from (35, 20), 545 x 200.
constexpr double kPlotX = 35, kPlotW = 545;
} // namespace

TEST(StereoBand, FrequenciesSitOnALogScaleBetweenTheAxisEndsAndStopThere) {
    stereoBandView view(NSMakeRect(0, 0, 600, 230));
    EXPECT_EQ(view.graphFrame().origin.x, kPlotX);
    EXPECT_EQ(view.graphFrame().size.width, kPlotW);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double frequency, column;
    } cases[] = {
        {20, kPlotX},
        {200, std::floor(kPlotX + kPlotW / 3)},      // one decade of three
        {2000, std::floor(kPlotX + 2 * kPlotW / 3)}, // two
        {632.455532, std::floor(kPlotX + kPlotW / 2)},
        {20000, kPlotX + kPlotW - 1}, // the plot's last column
        {0, kPlotX},
        {-5, kPlotX},
        {nan, kPlotX},
        {1e9, kPlotX + kPlotW - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view.locationForFrequencyValue(c.frequency), c.column + 0.5) << c.frequency;
    EXPECT_DOUBLE_EQ(view.freqValueForLocation(kPlotX + kPlotW / 3), 200);
    EXPECT_EQ(view.freqValueForLocation(kPlotX - 50), 20);
    EXPECT_EQ(view.freqValueForLocation(kPlotX + kPlotW + 50), 20000);
    EXPECT_EQ(view.locationForStrengthValue(50), 20 + 100);
    EXPECT_EQ(view.locationForStrengthValue(250), 20 + 200);
    EXPECT_EQ(view.locationForStrengthValue(nan), 20);
}

TEST(StereoBand, ThePictureRefusesSizesAndValuesAsTheFirstGraphsDoes) {
    int pieces = 0;
    GraphPNGWriter count = [&](const unsigned char*, std::size_t) { return ++pieces > 0; };
    std::string error;
    EXPECT_TRUE(WriteStereoGraphPNG(count, 500, 200, 120, 8000, 100, error)) << error;
    EXPECT_GT(pieces, 0);
    pieces = 0;
    EXPECT_FALSE(WriteStereoGraphPNG(count, 55, 200, 120, 8000, 100, error));
    EXPECT_EQ(error, "graph size 55x200 is out of range (" + GraphPictureSizeSpan() + ")");
    EXPECT_FALSE(WriteStereoGraphPNG(count, 500, 200, 120, INFINITY, 100, error));
    EXPECT_EQ(error, "graph values must be finite numbers");
    EXPECT_EQ(pieces, 0);
}
