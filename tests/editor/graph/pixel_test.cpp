// What the eye sees, on real Cairo pixels of a 500 x 200 view.
#include "graph_test_support.h"
#include <AppKit/HWCairoContext.h>
#include <gtest/gtest.h>

namespace {
// The constructor draws a single pass into ctx, and the tests only read its pixels. The bundle is
// registered before display() because a view reads its marker picture on its first pass and keeps
// it.
struct Pixels : ::testing::Test {
    CapturedLog log;
    HWCairoContext ctx{500, 200};
    ProbeView view{NSMakeRect(0, 0, 500, 200)};
    Pixels() {
        RegisterComponentBundleWithMarker();
        view.push(50, 1600, 2000);
        // display() draws into whichever context is current; restoring afterwards keeps ctx from
        // staying current once the fixture is gone.
        NSGraphicsContext::pushCurrentContext(&ctx);
        view.display();
        NSGraphicsContext::restoreCurrentContext();
    }
};

// The bound is inclusive: 242 accepts 240 to 244.
bool near(int a, int b) {
    return std::abs(a - b) <= 2;
}
} // namespace

TEST_F(Pixels, PlottingAreaIsOpaqueBlack) {
    // These points avoid the translucent band, which spans x 85 to 275 and rises no higher than y
    // 104.
    for (auto [x, y] : {std::pair{450, 150}, {36, 180}, {470, 25}, {300, 120}})
        EXPECT_EQ(ctx.pixelAt(x, y), (HWPixel{0, 0, 0, 255})) << x << "," << y;
}

TEST_F(Pixels, GridLineIsYellowOnItsPixelColumnOnly) {
    // The 6400 Hz line at x = 391.5 covers the column from 391 to 392.
    HWPixel line = ctx.pixelAt(391, 150);
    EXPECT_TRUE(near(line.r, 242) && near(line.g, 242) && line.b == 0 && line.a == 255)
        << int(line.r) << " " << int(line.g) << " " << int(line.b);
    // A one-unit line centred on 391.5 fills exactly one column; centred on 391 it would half-tint
    // columns 390 and 391.
    EXPECT_EQ(ctx.pixelAt(390, 150), (HWPixel{0, 0, 0, 255}));
    EXPECT_EQ(ctx.pixelAt(392, 150), (HWPixel{0, 0, 0, 255}));
}

TEST_F(Pixels, CrosshairDotIsRedAtTheTarget) {
    // The 6-unit dot is centred on (213, 104); these pixels lie wholly inside it, off the cross.
    for (auto [x, y] : {std::pair{211, 102}, {214, 105}, {211, 105}})
        EXPECT_EQ(ctx.pixelAt(x, y), (HWPixel{255, 0, 0, 255})) << x << "," << y;
}

TEST_F(Pixels, CornersOutsideTheRoundedBackgroundStayTransparent) {
    EXPECT_EQ(ctx.pixelAt(0, 0).a, 0);
    EXPECT_EQ(ctx.pixelAt(499, 199).a, 0);
    // Black here shows that the background was painted, so the clear corners come from its
    // rounding.
    EXPECT_EQ(ctx.pixelAt(10, 10), (HWPixel{0, 0, 0, 255}));
}

TEST_F(Pixels, MarkerIsDrawnInTheLeftMarginAtTheTargetsHeight) {
    // The arrow's red body fills the middle of its 17-unit square at (0, 96).
    HWPixel p = ctx.pixelAt(6, 104);
    EXPECT_GT(p.r, 150);
    EXPECT_LT(p.g, 120);
    // Same column, but above the marker's top at 113.
    EXPECT_EQ(ctx.pixelAt(6, 120), (HWPixel{0, 0, 0, 255}));
}

TEST(PixelsOfOddValues, NotANumberWidthAndOutOfRangeIntensityStillDraw) {
    CapturedLog log;
    HWCairoContext ctx(500, 200);
    ProbeView view(NSMakeRect(0, 0, 500, 200));
    view.push(1e30f, 1600, NAN);
    NSGraphicsContext::pushCurrentContext(&ctx);
    view.display();
    // The second pass starts from the positions the first one left behind.
    view.display();
    NSGraphicsContext::restoreCurrentContext();
    EXPECT_TRUE(ctx.ok());
    EXPECT_EQ(ctx.pixelAt(450, 150), (HWPixel{0, 0, 0, 255}));
}

TEST(PixelsOfOddValues, NotANumberFrequencyDrawsTheBackgroundAndNoCrosshair) {
    CapturedLog log;
    HWCairoContext ctx(500, 200);
    ProbeView view(NSMakeRect(0, 0, 500, 200));
    view.push(50, NAN, 2000);
    NSGraphicsContext::pushCurrentContext(&ctx);
    view.display();
    NSGraphicsContext::restoreCurrentContext();
    EXPECT_TRUE(ctx.ok());
    // With a 1600 Hz target this pixel would be inside the red dot.
    EXPECT_EQ(ctx.pixelAt(211, 102), (HWPixel{0, 0, 0, 255}));
    HWPixel grid = ctx.pixelAt(391, 150);
    EXPECT_EQ(grid.b, 0);
    EXPECT_GT(grid.r, 200);
}
