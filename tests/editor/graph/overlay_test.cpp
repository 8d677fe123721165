// The overlay passes of a 500 x 200 view: where the target, band, handles, stem and marker go,
// the pinning of the width bounds and the width pass closing in on the pointer.
#include "graph_test_support.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

using Kind = HWDrawOp::Kind;

namespace {
struct Overlays : ::testing::Test {
    CapturedLog log;
    CurrentRecording rec;
    ProbeView view{NSMakeRect(0, 0, 500, 200)};
    Formulas g{500, 200};
    std::string picture = RegisterComponentBundleWithMarker();

    // The overlay operations of the last redraw (everything after the cache composite).
    std::vector<HWDrawOp> redraw() {
        rec.context.clear();
        view.display();
        std::vector<HWDrawOp> ops = rec.ops();
        EXPECT_FALSE(ops.empty());
        if (!ops.empty()) {
            EXPECT_EQ(ops.front().image, view.mBackgroundCache.get());
            ops.erase(ops.begin());
        }
        return ops;
    }
    void drag(NSPoint p) {
        view.mouseDown(NSEvent::mouseEventWithType(NSEventType::LeftMouseDown, p));
        view.mouseDragged(NSEvent::mouseEventWithType(NSEventType::LeftMouseDragged, p));
    }
};

void expectSegment(const NSBezierPath::Segment& s, NSBezierPath::Element kind,
                   std::vector<NSPoint> points) {
    EXPECT_EQ(s.kind, kind);
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(s.points[i], points[i]) << "point " << i;
}
} // namespace

TEST_F(Overlays, NothingBeforeAnyValueAndNoRedisplayLoop) {
    EXPECT_TRUE(redraw().empty());
    EXPECT_FALSE(view.needsDisplay());
    EXPECT_EQ(view.targetLast, NSZeroPoint);
    EXPECT_EQ(view.currentIntensityRect, NSZeroRect);
}

TEST_F(Overlays, ControlPassDrawsEveryFigureInOrder) {
    view.push(50, 1600, 2000);
    EXPECT_EQ(view.mEditPoint, NSMakePoint(213, 104));
    auto ops = redraw();
    // Target at the edit point; bounds 1000 Hz either side of the frequency at x = 213.
    EXPECT_EQ(view.targetLast, NSMakePoint(213, 104));
    double ft = g.F(213);
    EXPECT_EQ(view.widthLastLowerBound, float(g.X(ft - 1000)));
    EXPECT_EQ(view.widthLastUpperBound, float(g.X(ft + 1000)));
    EXPECT_EQ(view.widthLastLowerBound, 85.5f);
    EXPECT_EQ(view.widthLastUpperBound, 275.5f);
    EXPECT_EQ(view.currentTargetRect, NSMakeRect(198, 89, 30, 30));
    EXPECT_EQ(view.currentWidthLowerBound, NSMakeRect(70, 20, 31, 30));
    EXPECT_EQ(view.currentWidthUpperBound, NSMakeRect(260, 20, 31, 30));
    EXPECT_EQ(view.currentIntensityRect, NSMakeRect(0, 96, 17, 17));
    EXPECT_EQ(view.getWidth(), 2000);

    ASSERT_EQ(ops.size(), 12u);
    // Band: a hill from the lower handle over the target to the upper one, d = 0.2 * 190 = 38.
    EXPECT_EQ(ops[0].kind, Kind::FillPath);
    EXPECT_EQ(ops[0].color, NSColor(0.7, 0.7, 0.7, 0.7));
    ASSERT_EQ(ops[0].path.size(), 3u);
    expectSegment(ops[0].path[0], NSBezierPath::Element::MoveTo, {{85, 20}});
    expectSegment(ops[0].path[1], NSBezierPath::Element::CurveTo,
                  {{175, 104}, {175, 104}, {213, 104}});
    expectSegment(ops[0].path[2], NSBezierPath::Element::CurveTo,
                  {{251, 104}, {251, 104}, {275, 20}});
    // Handles: white rounded outlines, radius 5, width 1.
    for (int i : {1, 2}) {
        EXPECT_EQ(ops[i].kind, Kind::StrokePath);
        EXPECT_EQ(ops[i].color, NSColor::whiteColor());
        EXPECT_EQ(ops[i].lineWidth, 1);
        EXPECT_EQ(ops[i].path.front().points[0].x, ops[i].rect.origin.x + 5);
    }
    EXPECT_EQ(ops[1].rect, NSMakeRect(70, 20, 31, 30));
    EXPECT_EQ(ops[2].rect, NSMakeRect(260, 20, 31, 30));
    // Stem: a red two-unit frame from the bottom edge to the crosshair's lower edge.
    EXPECT_EQ(ops[3].kind, Kind::FrameRect);
    EXPECT_EQ(ops[3].rect, NSMakeRect(212, 20, 2, 69));
    EXPECT_EQ(ops[3].color, NSColor::redColor());
    // Crosshair.
    struct Figure {
        Kind kind;
        NSRect rect;
        NSColor color;
    } figures[] = {
        {Kind::FillPath, NSMakeRect(201, 92, 24, 24), NSColor(0.7, 0.7, 0.7, 0.3)},
        {Kind::FillPath, NSMakeRect(206, 97, 14, 14), NSColor(0.8, 0.8, 0.8, 0.5)},
        {Kind::FillPath, NSMakeRect(210, 101, 6, 6), NSColor::redColor()},
        {Kind::StrokePath, NSMakeRect(213, 89, 0, 30), NSColor::redColor()},
        {Kind::StrokePath, NSMakeRect(198, 104, 30, 0), NSColor::redColor()},
        {Kind::StrokePath, NSMakeRect(201, 92, 24, 24), NSColor::redColor()},
        {Kind::StrokePath, NSMakeRect(206, 97, 14, 14), NSColor::darkGrayColor()},
    };
    for (int i = 0; i < 7; ++i) {
        const HWDrawOp& o = ops[4 + i];
        EXPECT_EQ(o.kind, figures[i].kind) << i;
        EXPECT_EQ(o.rect, figures[i].rect) << i;
        EXPECT_EQ(o.color, figures[i].color) << i;
        if (o.kind == Kind::StrokePath) {
            EXPECT_EQ(o.lineWidth, 1) << i;
        }
    }
    // Marker: the whole picture scaled into 17 x 17 at the left edge.
    EXPECT_EQ(ops[11].kind, Kind::Image);
    EXPECT_EQ(ops[11].rect, NSMakeRect(0, 96, 17, 17));
    EXPECT_EQ(ops[11].fromRect, NSMakeRect(0, 0, 34, 34));
    EXPECT_EQ(std::filesystem::path(ops[11].imageSource), std::filesystem::path(picture));
    EXPECT_EQ(ops[11].op, NSCompositingOperationSourceOver);
    EXPECT_EQ(ops[11].fraction, 1.0);
    // And the pass asks for the next redraw of the whole view.
    EXPECT_TRUE(view.needsDisplay());
    EXPECT_EQ(view.rectNeedingDisplay(), view.bounds());
}

TEST_F(Overlays, WithoutPresetTheTargetStaysWhereItWasDrawn) {
    view.setIntensity(50);
    view.setFreq(1600);
    view.setWidth(2000);
    redraw(); // targetLast was (0, 0): the values place the target
    EXPECT_EQ(view.targetLast, NSMakePoint(213.5, 104));
    view.setFreq(3200);
    redraw();
    EXPECT_EQ(view.targetLast, NSMakePoint(213.5, 104));
    view.setPreset(true);
    redraw();
    EXPECT_EQ(view.targetLast, NSMakePoint(302, 104));
}

TEST_F(Overlays, CrosshairLeftOutWhenItsSquareStartsAtZero) {
    view.push(50, 1600, 2000);
    view.mEditPoint = NSMakePoint(15.5, 104);
    auto ops = redraw();
    EXPECT_EQ(view.currentTargetRect.origin.x, 0);
    EXPECT_TRUE(OpsOfKind(ops, Kind::StrokePath).size() == 2u); // the two handles only
    EXPECT_EQ(OpsOfKind(ops, Kind::FillPath).size(), 1u);       // the band
    EXPECT_EQ(OpsOfKind(ops, Kind::FrameRect).size(), 1u);
    EXPECT_EQ(OpsOfKind(ops, Kind::Image).size(), 1u);
    CurrentRecording direct;
    view.DrawTargetCrosshair(NSMakeRect(0, 50, 30, 30));
    EXPECT_TRUE(direct.ops().empty());
}

TEST_F(Overlays, NoStemWhenTheSquareReachesTheBottomEdge) {
    view.push(9.5f, 1600, 2000); // edit point y = floor(35.15) = 35, square bottom at 20
    EXPECT_EQ(view.mEditPoint.y, 35);
    auto ops = redraw();
    EXPECT_TRUE(OpsOfKind(ops, Kind::FrameRect).empty());
    view.push(10.5f, 1600, 2000); // y = 36: a stem one unit high
    ops = redraw();
    auto stems = OpsOfKind(ops, Kind::FrameRect);
    ASSERT_EQ(stems.size(), 1u);
    EXPECT_EQ(stems[0].rect, NSMakeRect(212, 20, 2, 1));
}

TEST_F(Overlays, ZeroWidthPutsBothHandlesOnTheTarget) {
    view.setIntensity(50);
    view.setPreset(true);
    view.setFreq(1600);
    auto ops = redraw();
    EXPECT_EQ(view.widthLastLowerBound, view.widthLastUpperBound);
    EXPECT_EQ(view.widthLastLowerBound, float(g.X(g.F(213))));
    EXPECT_EQ(view.currentWidthLowerBound, view.currentWidthUpperBound);
    ASSERT_FALSE(ops.empty());
    // d = 0: every control point sits on the peak.
    expectSegment(ops[0].path[1], NSBezierPath::Element::CurveTo,
                  {{213, 104}, {213, 104}, {213, 104}});
}

TEST_F(Overlays, WideBandPinsTheLowerHandleAndRewritesTheWidth) {
    view.push(50, 1600, 5000);
    redraw();
    double ft = g.F(213);
    EXPECT_EQ(view.widthLastLowerBound, 50.0f);
    float upper = float(g.X(ft + 2500));
    EXPECT_EQ(view.widthLastUpperBound, upper);
    EXPECT_EQ(view.getWidth(), float(std::fabs(std::trunc(g.F(50) - g.F(upper)))));
    EXPECT_EQ(view.currentWidthLowerBound, NSMakeRect(35, 20, 30, 30));
}

TEST_F(Overlays, VeryWideBandPinsBothHandles) {
    view.push(50, 1600, 20000);
    redraw();
    EXPECT_EQ(view.widthLastLowerBound, 50.0f);
    EXPECT_EQ(view.widthLastUpperBound, 465.0f);
    EXPECT_EQ(view.getWidth(), float(std::trunc(g.F(465) - g.F(50))));
    EXPECT_EQ(view.currentWidthUpperBound, NSMakeRect(450, 20, 30, 30));
}

TEST_F(Overlays, HighTargetPinsTheUpperHandleAtTheGraphEdgeCutToWhole) {
    view.setFrameSize(NSMakeSize(500.6, 200)); // gx + gw - 15 = 465.6
    view.push(50, 12000, 4000);
    redraw();
    EXPECT_EQ(view.widthLastUpperBound, 465.0f);
}

TEST_F(Overlays, NotANumberWidthPinsTheLowerHandle) {
    view.push(50, 1600, NAN);
    redraw();
    EXPECT_EQ(view.widthLastLowerBound, 50.0f);
}

TEST_F(Overlays, WidthPassClosesHalfTheGapToAStillPointer) {
    view.push(50, 3200, 2000); // handles at 253.5 and 336.5, clear of the pins
    redraw();
    // Press and drag onto the upper handle, right of the target, and hold still.
    const NSPoint pointer{350, 30};
    drag(pointer);
    float lower = view.widthLastLowerBound, upper = view.widthLastUpperBound;
    const double ft = g.F(302), fp = g.F(pointer.x);
    for (int pass = 0; pass < 4; ++pass) {
        double gapBefore = fp - g.F(upper);
        auto ops = redraw();
        EXPECT_EQ(view.widthPasses, pass + 1);
        float width = float(std::fabs(std::trunc(fp - g.F(lower))));
        EXPECT_EQ(view.getWidth(), width);
        lower = float(g.X(ft - width / 2));
        upper = float(g.X(ft + width / 2));
        EXPECT_EQ(view.widthLastLowerBound, lower);
        EXPECT_EQ(view.widthLastUpperBound, upper);
        // Half of the lead in hertz, give or take the pixel the position rounds to.
        double gapAfter = fp - g.F(upper);
        EXPECT_NEAR(gapAfter, gapBefore / 2, g.F(upper + 1.5) - g.F(upper)) << "pass " << pass;
        // The target stays put and the pass asks for no redraw.
        EXPECT_EQ(view.targetLast, NSMakePoint(302, 104));
        EXPECT_FALSE(view.needsDisplay());
        EXPECT_EQ(view.currentIntensityRect, NSMakeRect(3, 96, 17, 17));
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops.back().rect, NSMakeRect(3, 96, 17, 17));
    }
}

TEST_F(Overlays, LowerHandleDragMeasuresFromTheUpperHandle) {
    view.push(50, 1600, 2000);
    redraw();
    drag(NSPoint{72, 30});
    float upperBefore = view.widthLastUpperBound;
    redraw();
    EXPECT_EQ(view.widthPasses, 1);
    EXPECT_EQ(view.getWidth(), float(std::fabs(std::trunc(g.F(72) - g.F(upperBefore)))));
}

TEST_F(Overlays, PointerAtTheTargetsXDragsTheUpperHandle) {
    view.push(50, 1600, 100);
    redraw();
    ASSERT_EQ(view.widthLastLowerBound, 208.5f);
    ASSERT_EQ(view.widthLastUpperBound, 216.5f);
    drag(NSPoint{213, 30}); // inside both handles, off the target
    redraw();
    EXPECT_EQ(view.widthPasses, 1);
    EXPECT_EQ(view.getWidth(), float(std::trunc(g.F(213) - g.F(208.5))));
}

TEST_F(Overlays, WidthPassEndsWhenTheEditPointLeavesTheHandles) {
    view.push(50, 1600, 2000);
    redraw();
    drag(NSPoint{289, 30});
    redraw();
    EXPECT_EQ(view.widthPasses, 1);
    view.setFreq(1600); // the setter moves the edit point back to the target
    redraw();
    EXPECT_EQ(view.widthPasses, 1);
    EXPECT_EQ(view.controlPasses, 2);
}

TEST_F(Overlays, FailedPathCreationInTheBandRaisesAndAbandonsThePass) {
    view.push(50, 1600, 2000);
    NSBezierPath::setCreationFailsForTesting(true);
    try {
        view.display();
        NSBezierPath::setCreationFailsForTesting(false);
        FAIL() << "no exception";
    } catch (const NSException& e) {
        NSBezierPath::setCreationFailsForTesting(false);
        EXPECT_EQ(e.reason(), "bezierPath method failed");
        EXPECT_EQ(e.name(), NSInternalInconsistencyException);
    }
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().rfind("*** Assertion failure in -[waveformControlView DrawArc:::], "
                                     "waveformControlView.cpp:",
                                     0),
              0u)
        << log.lines.back();
    // Nothing after the band: no handles, stem, crosshair, marker or redraw request.
    EXPECT_TRUE(OpsOfKind(rec.ops(), Kind::StrokePath).empty());
    EXPECT_TRUE(OpsOfKind(rec.ops(), Kind::FrameRect).empty());
    EXPECT_FALSE(view.needsDisplay());
    // The next redraw, with paths to be had again, is whole.
    rec.context.clear();
    view.display();
    EXPECT_EQ(OpsOfKind(rec.ops(), Kind::StrokePath).size(), 6u);
}

TEST_F(Overlays, UnreadableMarkerIsLeftOutQuietly) {
    view.push(50, 1600, 2000);
    std::filesystem::path saved = picture + ".saved";
    std::filesystem::rename(picture, saved);
    std::ofstream(picture) << "not a picture";
    auto ops = redraw();
    std::filesystem::rename(saved, picture);
    EXPECT_TRUE(OpsOfKind(ops, Kind::Image).empty());
    EXPECT_EQ(view.currentIntensityRect, NSMakeRect(0, 96, 17, 17));
    EXPECT_EQ(ops.size(), 11u);
    EXPECT_TRUE(view.needsDisplay());
}

// The picture is read at the view's first pass and kept: later passes draw it even when the
// file has gone bad meanwhile, while a view made after that finds nothing to draw.
TEST_F(Overlays, MarkerIsReadOncePerView) {
    view.push(50, 1600, 2000);
    ASSERT_EQ(OpsOfKind(redraw(), Kind::Image).size(), 1u);
    std::filesystem::path saved = picture + ".saved";
    std::filesystem::rename(picture, saved);
    std::ofstream(picture) << "not a picture";
    std::vector<HWDrawOp> again[2] = {redraw(), redraw()};
    ProbeView later{NSMakeRect(0, 0, 500, 200)};
    later.push(50, 1600, 2000);
    rec.context.clear();
    later.display();
    std::vector<HWDrawOp> fresh = rec.ops();
    std::filesystem::rename(saved, picture);
    for (const auto& ops : again) {
        std::vector<HWDrawOp> images = OpsOfKind(ops, Kind::Image);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].rect, NSMakeRect(0, 96, 17, 17));
        EXPECT_EQ(images[0].fromRect, NSMakeRect(0, 0, 34, 34));
    }
    // The new view's only picture is its background cache.
    EXPECT_EQ(OpsOfKind(fresh, Kind::Image).size(), 1u);
    EXPECT_EQ(OpsOfKind(fresh, Kind::Image)[0].image, later.mBackgroundCache.get());
}

TEST_F(Overlays, BandWithItsPeakOrEndAtXZeroIsNotDrawn) {
    const NSPoint start{85, 20}, peak{213, 104}, end{275, 20};
    struct Case {
        NSPoint peak, end;
        std::size_t drawn;
    } cases[] = {{{0, 104}, end, 0}, {peak, {0, 20}, 0}, {peak, end, 1}, {{-1, 104}, end, 1}};
    for (const auto& c : cases) {
        CurrentRecording direct;
        view.DrawArc(start, c.peak, c.end);
        EXPECT_EQ(OpsOfKind(direct.ops(), Kind::FillPath).size(), c.drawn)
            << c.peak.x << " " << c.end.x;
    }
}
