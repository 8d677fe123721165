// The overlay passes of a 500 x 200 view: where the target, band, handles, stem and marker go,
// the pinning of the handles where they are drawn, the width pass while a handle is held, and
// the redraws that stop once nothing changes.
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
    // Target at the edit point; bounds 1000 Hz either side of 400 * 2^(177.5 / 89) =
    // 1593.78 Hz, the frequency at x = 213: 593.78 Hz and 2593.78 Hz.
    EXPECT_EQ(view.targetLast, NSMakePoint(213, 104));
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
    // Having changed what it leaves for the next pass, the pass asks for a redraw of the
    // whole view; the next finds the same and asks for none.
    EXPECT_TRUE(view.needsDisplay());
    EXPECT_EQ(view.rectNeedingDisplay(), view.bounds());
    redraw();
    EXPECT_FALSE(view.needsDisplay());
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
    EXPECT_EQ(view.widthLastLowerBound, 212.5f); // the pixel centre of 1593.78 Hz
    EXPECT_EQ(view.currentWidthLowerBound, view.currentWidthUpperBound);
    ASSERT_FALSE(ops.empty());
    // d = 0: every control point sits on the peak.
    expectSegment(ops[0].path[1], NSBezierPath::Element::CurveTo,
                  {{213, 104}, {213, 104}, {213, 104}});
}

// Pinning keeps a handle inside the graph where it is drawn; the width is the user's.
TEST_F(Overlays, WideBandPinsTheLowerHandleAndKeepsTheWidth) {
    view.push(50, 1600, 5000);
    redraw();
    EXPECT_EQ(view.widthLastLowerBound, 50.0f);
    EXPECT_EQ(view.widthLastUpperBound, 333.5f); // 1593.78 + 2500 Hz
    EXPECT_EQ(view.getWidth(), 5000);
    EXPECT_EQ(view.currentWidthLowerBound, NSMakeRect(35, 20, 30, 30));
    // The band's foot stands at the pinned handle.
    auto ops = redraw();
    ASSERT_FALSE(ops.empty());
    expectSegment(ops[0].path[0], NSBezierPath::Element::MoveTo, {{50, 20}});
}

TEST_F(Overlays, VeryWideBandPinsBothHandlesAndKeepsTheWidth) {
    view.push(50, 1600, 20000);
    redraw();
    EXPECT_EQ(view.widthLastLowerBound, 50.0f);
    EXPECT_EQ(view.widthLastUpperBound, 465.0f);
    EXPECT_EQ(view.getWidth(), 20000);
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

// A held handle: the width pass draws it (the marker three units right), the control pass
// again once it is let go.
TEST_F(Overlays, WidthPassRunsWhileAHandleIsHeld) {
    view.push(50, 3200, 2000); // handles at 253.5 and 336.5, clear of the pins
    redraw();
    EXPECT_TRUE(view.controlPassDrewLast());
    const auto event = [](NSEventType type, NSPoint p) {
        return NSEvent::mouseEventWithType(type, p);
    };
    view.mouseDown(event(NSEventType::LeftMouseDown, {336, 30}));
    view.mouseDragged(event(NSEventType::LeftMouseDragged, {350, 30}));
    auto ops = redraw();
    EXPECT_TRUE(view.widthPassDrewLast());
    // Twice the pointer's lead on 3200 Hz: 2 * (4632.46 - 3200), cut to whole hertz.
    const float width = 2864;
    EXPECT_EQ(view.getWidth(), width);
    // Placed 1432 Hz either side of 3187.56 Hz, the frequency of the target as drawn at x = 302,
    // the upper handle is under the pointer.
    EXPECT_EQ(view.widthLastLowerBound, 224.5f);
    EXPECT_EQ(view.widthLastUpperBound, 349.5f);
    EXPECT_EQ(view.targetLast, NSMakePoint(302, 104));
    EXPECT_EQ(view.currentIntensityRect, NSMakeRect(3, 96, 17, 17));
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().rect, NSMakeRect(3, 96, 17, 17));
    // Held still, the handle stays put: nothing left to redraw.
    redraw();
    EXPECT_TRUE(view.widthPassDrewLast());
    EXPECT_EQ(view.getWidth(), width);
    EXPECT_FALSE(view.needsDisplay());
    view.mouseUp(event(NSEventType::LeftMouseUp, {350, 30}));
    redraw();
    EXPECT_TRUE(view.controlPassDrewLast());
    EXPECT_EQ(view.currentIntensityRect, NSMakeRect(0, 96, 17, 17));
    EXPECT_EQ(view.targetLast, NSMakePoint(302, 104));
}

// The crosshair dragged across a handle's square stays with the pointer.
TEST_F(Overlays, TargetDraggedOverAHandleKeepsTheControlPass) {
    view.push(50, 1600, 2000);
    redraw();
    drag(NSPoint{213, 104});
    redraw();
    EXPECT_TRUE(view.controlPassDrewLast());
    view.mouseDragged(NSEvent::mouseEventWithType(NSEventType::LeftMouseDragged, {270, 35}));
    ASSERT_TRUE(view.mouse(NSMakePoint(270, 35), view.currentWidthUpperBound));
    redraw();
    EXPECT_TRUE(view.controlPassDrewLast());
    EXPECT_EQ(view.targetLast, NSMakePoint(270, 35));
    EXPECT_EQ(view.getWidth(), 2000);
}

// An untouched view draws nothing more once a pass has found what the last one left; a value
// that is no number, whose positions never equal themselves, ends its redraws as well.
TEST_F(Overlays, RedrawsStopOnceAPassChangesNothing) {
    struct Case {
        float intensity, freq, width;
    } cases[] = {{50, 1600, 2000}, {NAN, 1600, 2000}, {50, 1600, NAN}, {150, 16025, 20000}};
    for (const auto& c : cases) {
        ProbeView v{NSMakeRect(0, 0, 500, 200)};
        v.push(c.intensity, c.freq, c.width);
        int passes = 0;
        while (v.needsDisplay() || passes == 0) {
            v.display();
            EXPECT_TRUE(v.controlPassDrewLast()) << c.intensity << " " << c.width;
            ASSERT_LE(++passes, 3) << c.intensity << " " << c.width;
        }
    }
    // A new size draws anew.
    view.push(50, 1600, 2000);
    view.display();
    view.display();
    ASSERT_FALSE(view.needsDisplay());
    view.setFrameSize(NSMakeSize(600, 300));
    EXPECT_TRUE(view.needsDisplay());
}

TEST_F(Overlays, FailedPathCreationInTheBandRaisesAndAbandonsThePass) {
    view.push(50, 1600, 2000);
    NSBezierPathSetCreationFailsForTesting(true);
    try {
        view.display();
        NSBezierPathSetCreationFailsForTesting(false);
        FAIL() << "no exception";
    } catch (const NSException& e) {
        NSBezierPathSetCreationFailsForTesting(false);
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
