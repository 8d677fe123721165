// Graph frame, value and position conversions and label text, for a 500 x 200 view.
#include "graph_test_support.h"
#include <gtest/gtest.h>

namespace {
// The log comes before the view because the view's constructor already writes to it.
struct Geometry : ::testing::Test {
    CapturedLog log;
    ProbeView view{NSMakeRect(0, 0, 500, 200)};
};
} // namespace

TEST_F(Geometry, ConstructionLogsAndSetsFrameSizesAndZeroState) {
    EXPECT_EQ(log.lines, (std::vector<std::string>{"waveformView....initWithFrame"}));
    // The margins take 55 off the width and 30 off the height.
    EXPECT_EQ(view.mGraphFrame, NSMakeRect(35, 20, 445, 170));
    EXPECT_EQ(view.boxGraphicSize, 30);
    EXPECT_EQ(view.levelGraphicSize, 17);
    EXPECT_EQ(view.mEditPoint, NSZeroPoint);
    EXPECT_EQ(view.getFreq(), 0);
    EXPECT_EQ(view.getIntensity(), 0);
    EXPECT_EQ(view.getWidth(), 0);
    EXPECT_FALSE(view.presetChange);
    EXPECT_FALSE(view.mMouseDown);
    EXPECT_EQ(view.mBackgroundCache, nullptr);
    EXPECT_EQ(view.currentTargetRect, NSZeroRect);
    EXPECT_TRUE(view.postsFrameChangedNotifications());
    EXPECT_FALSE(view.needsDisplay());
}

TEST_F(Geometry, AxisAttributesAreNinePointLightGreyRightAndCentred) {
    for (auto* d : {view.mDBAxisStringAttributes.get(), view.mFreqAxisStringAttributes.get()}) {
        ASSERT_NE(d, nullptr);
        // Font, colour and alignment; the last is checked after the loop because it differs
        // between the two.
        EXPECT_EQ(d->count(), 3u);
        EXPECT_EQ(d->font(), NSFont::systemFontOfSize(9));
        EXPECT_EQ(d->foregroundColor(), NSColor(0.8, 0.8, 0.8, 1.0));
    }
    EXPECT_EQ(view.mDBAxisStringAttributes->alignment(), NSTextAlignmentRight);
    EXPECT_EQ(view.mFreqAxisStringAttributes->alignment(), NSTextAlignmentCenter);
}

TEST_F(Geometry, FrequencyPositionsFallOnPixelCentres) {
    // x is floor(35 + 89 * log2(hz / 400)) + 0.5. For 500 Hz, 35 + 28.65 = 63.65 is rounded down
    // to 63 and gives 63.5.
    struct Case {
        double hz, x;
    } cases[] = {{400, 35.5},   {500, 63.5},    {800, 124.5},   {1600, 213.5}, {3200, 302.5},
                 {6400, 391.5}, {10000, 448.5}, {12800, 480.5}, {16025, 508.5}};
    for (const auto& c : cases)
        EXPECT_EQ(view.locationForFrequencyValue(c.hz), c.x) << c.hz;
}

TEST_F(Geometry, ActiveWidthIs473ReachingPastTheRightEdge) {
    // 16025 Hz stands at 508.5, which less the left edge of 35 and rounded down is 473. The graph
    // frame is only 445 wide, five octaves, and so ends at 12800 Hz.
    EXPECT_EQ(view.mActiveWidth, 473.0f);
}

TEST_F(Geometry, PositionsBackToFrequencies) {
    // The inverse is 400 * 2^((x - 35.5) / 89), so 124.5 is exactly one octave up.
    EXPECT_DOUBLE_EQ(view.freqValueForLocation(35.5f), 400);
    EXPECT_DOUBLE_EQ(view.freqValueForLocation(124.5f), 800);
    EXPECT_DOUBLE_EQ(view.freqValueForLocation(480.5f), 12800);
    // The rounding down of the forward conversion is not undone.
    EXPECT_DOUBLE_EQ(view.freqValueForLocation(float(view.locationForFrequencyValue(500))),
                     400 * std::exp2(28.0 / 89));
}

TEST_F(Geometry, IntensityPositionsAndBack) {
    // y is 19 + 1.7 * percent, so 50 gives 19 + 85 = 104. Zero lies one unit below the graph
    // frame, which starts at 20.
    struct Case {
        float percent;
        double y;
    } cases[] = {{0, 19}, {50, 104}, {100, 189}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(view.locationForIntensityValue(c.percent), c.y);
        EXPECT_NEAR(view.intensityValueForLocation(float(c.y)), c.percent, 1e-12);
    }
    // Neither direction clamps.
    EXPECT_DOUBLE_EQ(view.locationForIntensityValue(150), 274);
    EXPECT_NEAR(view.intensityValueForLocation(0), -19 / 1.7, 1e-12);
}

TEST_F(Geometry, LabelTextTruncatesToHundredthsThenFormats) {
    NSLocaleSetDecimalSeparatorForTesting(".");
    // From 1000 on the text is in thousands. 1299 becomes 1.299, is cut to 1.29 and shown as 1.3.
    // 999.999 is still below 1000, is cut to 999.99 and rounds up to 1000.0. Whole values get no
    // decimal, but 16.02 keeps its 0.
    struct Case {
        double hz;
        const char* text;
    } cases[] = {{400, "400"},        {800, "800"},   {1600, "1.6"},   {6400, "6.4"},
                 {1000, "1"},         {10000, "10"},  {16025, "16.0"}, {1299, "1.3"},
                 {999.999, "1000.0"}, {12800, "12.8"}};
    for (const auto& c : cases)
        EXPECT_EQ(waveformControlView::stringForValue(c.hz), c.text) << c.hz;
    NSLocaleSetDecimalSeparatorForTesting("");
}

TEST_F(Geometry, LabelTextFollowsTheLocaleSeparator) {
    NSLocaleSetDecimalSeparatorForTesting(",");
    EXPECT_EQ(waveformControlView::stringForValue(1600), "1,6");
    // Without a fraction there is no separator to replace.
    EXPECT_EQ(waveformControlView::stringForValue(800), "800");
    NSLocaleSetDecimalSeparatorForTesting("");
}

TEST_F(Geometry, FreeFunctions) {
    EXPECT_DOUBLE_EQ(logValueForNumber(8, 2), 3);
    EXPECT_DOUBLE_EQ(logValueForNumber(1000, 10), 3);
    EXPECT_EQ(valueAtGridIndex(0), 400);
    EXPECT_EQ(valueAtGridIndex(5), 12800);
    // The index counts octaves above 400 Hz and need not be whole: half an octave is a factor of
    // the square root of 2.
    EXPECT_DOUBLE_EQ(valueAtGridIndex(0.5), 400 * std::sqrt(2.0));
}

TEST_F(Geometry, ResizeKeepsTheOriginAndRecomputesTheSize) {
    view.setFrameSize(NSMakeSize(600, 300));
    EXPECT_EQ(view.mGraphFrame, NSMakeRect(35, 20, 545, 270));
    EXPECT_EQ(view.frame().size, NSMakeSize(600, 300));
    // An octave of 109 puts 16025 Hz at floor(35 + 5.3242 * 109) + 0.5 = 615.5.
    EXPECT_EQ(view.mActiveWidth, 580.0f);
    // The graph frame is in the view's own coordinates, so moving the view to (5, 6) does not
    // shift it.
    view.setFrame(NSMakeRect(5, 6, 500, 200));
    EXPECT_EQ(view.mGraphFrame, NSMakeRect(35, 20, 445, 170));
    EXPECT_EQ(view.frame(), NSMakeRect(5, 6, 500, 200));
    EXPECT_EQ(view.mActiveWidth, 473.0f);
}

TEST_F(Geometry, ResizeWithValuesMovesTheEditPoint) {
    view.setIntensity(50);
    view.setFreq(1600);
    // The view already has this size; the edit point worked out from the stored values must come
    // to the same place.
    view.setFrameSize(NSMakeSize(500, 200));
    EXPECT_EQ(view.mEditPoint, NSMakePoint(213, 104));
}

TEST_F(Geometry, ResizeBeforeAnyFrequencyLeavesTheEditPointIdleUntilTheSetter) {
    view.setFrameSize(NSMakeSize(500, 200));
    // Intensity 0 stands at y = 19. Frequency 0 has no logarithm to place it by, so x stays 0
    // until a frequency is set.
    EXPECT_EQ(view.mEditPoint, NSMakePoint(0, 19));
    view.setFreq(1600);
    EXPECT_EQ(view.mEditPoint.x, 213);
}

TEST_F(Geometry, ResizePostsTheFrameChangeNotification) {
    int posted = 0;
    NSNotificationCenter::defaultCenter().addObserver(
        &posted, [&](const NSNotification&) { ++posted; }, NSViewFrameDidChangeNotification, &view);
    view.setFrameSize(NSMakeSize(600, 300));
    view.setFrame(NSMakeRect(0, 0, 500, 200));
    // The default centre outlives the test and the callback refers to the local counter, so the
    // observer must go before the function returns.
    NSNotificationCenter::defaultCenter().removeObserver(&posted);
    // One post for each of the two calls.
    EXPECT_EQ(posted, 2);
}
