// The cached background of a 500 x 200 view: every fill, line and label, built once per size.
#include "graph_test_support.h"
#include <gtest/gtest.h>

using Kind = HWDrawOp::Kind;

namespace {
// Members are built in this order and destroyed in reverse, so the log and the recording are in
// place for the whole life of the view.
struct Background : ::testing::Test {
    CapturedLog log;
    CurrentRecording rec;
    ProbeView view{NSMakeRect(0, 0, 500, 200)};
    // The labels are formatted while the view draws, so the decimal separator is fixed beforehand;
    // otherwise 1.6K could change with the locale.
    Background() { NSLocaleSetDecimalSeparatorForTesting("."); }
    ~Background() override { NSLocaleSetDecimalSeparatorForTesting(""); }
    // Usable only once the view has drawn: after a resize, for one, the cache is null until the
    // next display.
    const std::vector<HWDrawOp>& cache() const { return HWRecordedOps(*view.mBackgroundCache); }
};

// Together with end below, gives the two ends of a straight line, from the first and the last
// element of its path. The path must not be empty.
NSPoint start(const HWDrawOp& o) {
    return o.path.front().points[0];
}
NSPoint end(const HWDrawOp& o) {
    return o.path.back().points[0];
}
} // namespace

TEST_F(Background, FullRedrawFillsPlottingAreaRoundedBackgroundAndAxesInOrder) {
    view.display();
    ASSERT_NE(view.mBackgroundCache, nullptr);
    EXPECT_EQ(view.mBackgroundCache->size(), NSMakeSize(500, 200));
    const auto& ops = cache();
    ASSERT_GE(ops.size(), 5u);
    EXPECT_EQ(ops[0].kind, Kind::FillRect);
    // Runs from the graph's left edge to the view's right edge, 500 - 35 = 465 wide, and is 200 -
    // 30 = 170 high.
    EXPECT_EQ(ops[0].rect, NSMakeRect(35, 20, 465, 170));
    EXPECT_EQ(ops[0].color, NSColor::blackColor());
    EXPECT_EQ(ops[1].kind, Kind::FillPath);
    EXPECT_EQ(ops[1].rect, NSMakeRect(0, 0, 500, 200));
    EXPECT_EQ(ops[1].color, NSColor::blackColor());
    // A rounded outline starts 8 units in from its lower left corner.
    EXPECT_EQ(start(ops[1]), NSMakePoint(8, 0));
    // Three strips one unit high that end at 35 + 443 = 478: one just under the plotting area's
    // bottom at 20, two stacked directly below its top at 190.
    const NSRect axes[] = {NSMakeRect(35, 19, 443, 1), NSMakeRect(35, 189, 443, 1),
                           NSMakeRect(35, 188, 443, 1)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ops[2 + i].kind, Kind::FillRect);
        EXPECT_EQ(ops[2 + i].rect, axes[i]);
        EXPECT_EQ(ops[2 + i].color, NSColor::whiteColor());
    }
    // Counted over the whole cache, so that a further fill after these five is noticed.
    EXPECT_EQ(OpsOfKind(ops, Kind::FillRect).size(), 4u);
    EXPECT_EQ(OpsOfKind(ops, Kind::FillPath).size(), 1u);
}

TEST_F(Background, ScaleLinesAndLabelsAtTheirHeights) {
    view.display();
    std::vector<HWDrawOp> gray;
    // Scale and grid lines are both strokes; only the colour tells them apart.
    for (const auto& o : OpsOfKind(cache(), Kind::StrokePath))
        if (o.color == NSColor::grayColor()) gray.push_back(o);
    // The lines for 10 to 90, each 170 / 10 = 17 above the last: floor(20 + 17) + 0.5 = 37.5 for
    // the first. The ends, 0 and 100, have labels but no grey line.
    const double ys[] = {37.5, 54.5, 71.5, 88.5, 105.5, 122.5, 139.5, 156.5, 173.5};
    ASSERT_EQ(gray.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(start(gray[i]), NSMakePoint(35, ys[i]));
        EXPECT_EQ(end(gray[i]), NSMakePoint(478, ys[i]));
        EXPECT_EQ(gray[i].lineWidth, 1);
    }
    auto texts = OpsOfKind(cache(), Kind::Text);
    // The eleven scale labels come first; the six frequency labels follow from index 11.
    ASSERT_EQ(texts.size(), 17u);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(texts[i].text, std::to_string(i * 10));
        EXPECT_EQ(texts[i].alignment, NSTextAlignmentRight);
        EXPECT_EQ(texts[i].font, NSFont::systemFontOfSize(9));
        EXPECT_EQ(texts[i].color, NSColor(0.8, 0.8, 0.8, 1));
        double y = std::floor(20 + i * 17.0) + 0.5;
        EXPECT_EQ(texts[i].rect, NSMakeRect(0, y - 4, 31, 11)) << i;
    }
    // Both ends are written out as well, which checks the formula in the loop: 20.5 - 4 = 16.5.
    EXPECT_EQ(texts[0].rect, NSMakeRect(0, 16.5, 31, 11));
    EXPECT_EQ(texts[10].rect, NSMakeRect(0, 186.5, 31, 11));
}

TEST_F(Background, GridLinesAndFrequencyLabels) {
    view.display();
    std::vector<HWDrawOp> grid;
    for (const auto& o : OpsOfKind(cache(), Kind::StrokePath))
        if (o.color == NSColor(1, 1, 0, 0.95)) grid.push_back(o);
    // An octave is 445 / 5 = 89 wide, so the lines for 800, 1600, 3200 and 6400 Hz stand at 35 +
    // 89n + 0.5 for n from 1 to 4.
    const double xs[] = {124.5, 213.5, 302.5, 391.5};
    ASSERT_EQ(grid.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(start(grid[i]), NSMakePoint(xs[i], 20));
        EXPECT_EQ(end(grid[i]), NSMakePoint(xs[i], 188.5));
    }
    auto texts = OpsOfKind(cache(), Kind::Text);
    ASSERT_EQ(texts.size(), 17u);
    // The text is centred in its box, so the box's middle counts: 19 + 33 / 2 = 35.5 is the
    // position of 400 Hz. The last box is wider, with its middle at 452 + 53 / 2 = 478.5.
    struct Label {
        const char* text;
        NSRect rect;
    } labels[] = {
        {"400Hz", NSMakeRect(19, 0, 33, 12)}, {"800", NSMakeRect(105, 0, 33, 12)},
        {"1.6K", NSMakeRect(194, 0, 33, 12)}, {"3.2", NSMakeRect(283, 0, 33, 12)},
        {"6.4", NSMakeRect(372, 0, 33, 12)},  {"16.0K", NSMakeRect(452, 0, 53, 12)},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(texts[11 + i].text, labels[i].text);
        EXPECT_EQ(texts[11 + i].rect, labels[i].rect) << labels[i].text;
        EXPECT_EQ(texts[11 + i].alignment, NSTextAlignmentCenter);
    }
}

TEST_F(Background, CompositesTheRedrawnPartOfTheCacheOneToOne) {
    view.display();
    ASSERT_FALSE(rec.ops().empty());
    // Unlike cache(), this recording holds what was drawn into the view itself; the finished
    // background comes first, so that everything else lies on top of it.
    const HWDrawOp& composite = rec.ops()[0];
    EXPECT_EQ(composite.kind, Kind::Image);
    EXPECT_EQ(composite.image, view.mBackgroundCache.get());
    EXPECT_EQ(composite.rect, NSMakeRect(0, 0, 500, 200));
    EXPECT_EQ(composite.fromRect, NSMakeRect(0, 0, 500, 200));
    EXPECT_EQ(composite.op, NSCompositingOperationSourceOver);
    EXPECT_EQ(composite.fraction, 1.0);
}

// The scale and the grid are drawn only into the cache, once per build: nine scale and four
// grid lines, eleven scale and six frequency labels.
TEST_F(Background, BuiltOncePerSizeAndRebuiltAfterResize) {
    const auto expectScaleAndGridOnce = [this] {
        EXPECT_EQ(OpsOfKind(cache(), Kind::StrokePath).size(), 13u);
        EXPECT_EQ(OpsOfKind(cache(), Kind::Text).size(), 17u);
    };
    view.display();
    // Kept only to compare addresses. After the resize the number of pictures is counted instead,
    // since a new image might be given the old address.
    const NSImage* first = view.mBackgroundCache.get();
    view.display();
    view.displayRect(NSMakeRect(10, 10, 20, 20));
    EXPECT_EQ(rec.picturesDrawnInto(), 1);
    EXPECT_EQ(view.mBackgroundCache.get(), first);
    expectScaleAndGridOnce();
    // The labels reach the view only as part of the picture; text in this recording would mean
    // that they are drawn again at a redraw.
    EXPECT_TRUE(OpsOfKind(rec.ops(), Kind::Text).empty());
    view.setFrameSize(NSMakeSize(600, 300));
    EXPECT_EQ(view.mBackgroundCache, nullptr);
    EXPECT_EQ(rec.picturesDrawnInto(), 1); // a frame change does not draw
    view.display();
    EXPECT_EQ(rec.picturesDrawnInto(), 2);
    ASSERT_NE(view.mBackgroundCache, nullptr);
    EXPECT_EQ(view.mBackgroundCache->size(), NSMakeSize(600, 300));
    // The new size less the same margins: 600 - 35 = 565 and 300 - 30 = 270.
    EXPECT_EQ(cache()[0].rect, NSMakeRect(35, 20, 565, 270));
    expectScaleAndGridOnce();
}

TEST_F(Background, ValueChangesKeepTheCache) {
    view.display();
    const NSImage* first = view.mBackgroundCache.get();
    // Changes intensity, frequency and width together, so none of the three may cause a rebuild.
    view.push(70, 3000, 500);
    view.display();
    EXPECT_EQ(view.mBackgroundCache.get(), first);
    EXPECT_EQ(rec.picturesDrawnInto(), 1);
}

TEST_F(Background, PartialFirstDrawFillsOnlyThatPartButDrawsScalesWhole) {
    // Lies wholly inside the plotting area, so the area's fill, cut to the part, is the part
    // itself.
    NSRect part = NSMakeRect(100, 50, 50, 50);
    view.displayRect(part);
    const auto& ops = cache();
    auto fills = OpsOfKind(ops, Kind::FillRect);
    ASSERT_EQ(fills.size(), 1u); // the axis lines lie outside the part
    EXPECT_EQ(fills[0].rect, part);
    auto paths = OpsOfKind(ops, Kind::FillPath);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].rect, part);
    // The same counts as after a full redraw: lines and labels outside the part are drawn into the
    // cache too.
    EXPECT_EQ(OpsOfKind(ops, Kind::StrokePath).size(), 13u);
    EXPECT_EQ(OpsOfKind(ops, Kind::Text).size(), 17u);
    ASSERT_FALSE(rec.ops().empty());
    EXPECT_EQ(rec.ops()[0].rect, part);
    EXPECT_EQ(rec.ops()[0].fromRect, part);
}

// Only the control pass moves the target: with no handle drawn yet, the first redraw places
// it at the edit point and the marker at the control pass's place.
TEST_F(Background, WithoutHandlesTheControlPassRuns) {
    // Done before the first display, so that the marker picture can be found when the overlay is
    // drawn.
    RegisterComponentBundleWithMarker();
    view.push(50, 1600, 2000);
    ASSERT_EQ(view.currentWidthLowerBound, NSZeroRect);
    ASSERT_EQ(view.currentWidthUpperBound, NSZeroRect);
    view.display();
    // 1600 Hz is two octaves above 400, at 35 + 2 * 89 = 213; 50 per cent stands at 19 + 50 * 1.7
    // = 104.
    EXPECT_EQ(view.targetLast, NSMakePoint(213, 104));
    EXPECT_TRUE(view.controlPassDrewLast());
    EXPECT_EQ(view.currentIntensityRect, NSMakeRect(0, 96, 17, 17));
}
