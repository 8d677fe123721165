// Pointer handling of a 500 x 200 view driven by synthetic events, the notifications it posts
// in order, and the setters' rules.
#include "graph_test_support.h"
#include <gtest/gtest.h>
#include <map>

namespace {
struct Seen {
    std::string name;
    float freq, intensity, width;
};

struct Interaction : ::testing::Test {
    CapturedLog log;
    CurrentRecording rec;
    ProbeView view{NSMakeRect(0, 0, 500, 200)};
    std::vector<Seen> seen;

    Interaction() {
        auto& centre = NSNotificationCenter::defaultCenter();
        for (const char* name :
             {kGraphViewDataChangedNotification, kGraphViewBeginGestureNotification,
              kGraphViewEndGestureNotification}) {
            centre.addObserver(
                this,
                [this](const NSNotification& n) {
                    seen.push_back({n.name, view.getFreq(), view.getIntensity(), view.getWidth()});
                },
                name, &view);
        }
    }
    ~Interaction() override { NSNotificationCenter::defaultCenter().removeObserver(this); }

    // Values pushed as the panel does, then one redraw so that the hit rectangles exist.
    void place(float intensity, float freq, float width) {
        view.push(intensity, freq, width);
        view.display();
        view.setNeedsDisplay(false);
    }
    void down(NSPoint p) {
        view.mouseDown(NSEvent::mouseEventWithType(NSEventType::LeftMouseDown, p));
    }
    void dragTo(NSPoint p) {
        view.mouseDragged(NSEvent::mouseEventWithType(NSEventType::LeftMouseDragged, p));
    }
    void up(NSPoint p) { view.mouseUp(NSEvent::mouseEventWithType(NSEventType::LeftMouseUp, p)); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& s : seen)
            out.push_back(s.name);
        return out;
    }
};

const std::string Begin = "waveformViewDesignBeginGestureNotification";
const std::string End = "waveformViewDesignEndGestureNotification";
const std::string Data = "waveformViewDesignDataChangedNotification";
} // namespace

TEST(NotificationNames, AreTheGraphsOwnStrings) {
    EXPECT_STREQ(kGraphViewDataChangedNotification, "waveformViewDesignDataChangedNotification");
    EXPECT_STREQ(kGraphViewBeginGestureNotification, "waveformViewDesignBeginGestureNotification");
    EXPECT_STREQ(kGraphViewEndGestureNotification, "waveformViewDesignEndGestureNotification");
}

TEST_F(Interaction, PressAloneChangesAndPostsNothing) {
    place(50, 1600, 2000);
    down(NSPoint{213, 104});
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(view.mMouseDown);
    EXPECT_EQ(view.mouseSelectLocation, NSMakePoint(213, 104));
    EXPECT_EQ(view.getFreq(), 1600);
    EXPECT_EQ(view.getIntensity(), 50);
    EXPECT_EQ(view.mEditPoint, NSMakePoint(213, 104));
    EXPECT_FALSE(view.needsDisplay());
}

TEST_F(Interaction, ClickOnTheTargetSetsValuesFromTheReleasePoint) {
    place(50, 1600, 2000);
    down(NSPoint{205, 100});
    up(NSPoint{210, 110});
    EXPECT_EQ(names(), (std::vector<std::string>{Begin, Data, Data, End}));
    EXPECT_FALSE(view.mMouseDown);
    EXPECT_FLOAT_EQ(view.getFreq(), 1556.97531f); // 400 * 2^(174.5 / 89)
    EXPECT_EQ(view.getIntensity(), float((110.0f - 19) / 1.7));
    EXPECT_EQ(view.mEditPoint, NSMakePoint(210, 110));
    EXPECT_EQ(view.mouseSelectLocation, NSMakePoint(205, 100)); // a release does not move it
    EXPECT_TRUE(view.needsDisplay());
    EXPECT_EQ(view.rectNeedingDisplay(), NSMakeRect(35, 20, 445, 170));
}

TEST_F(Interaction, BeginGestureComesBeforeTheValuesChange) {
    place(50, 1600, 2000);
    down(NSPoint{213, 104});
    dragTo(NSPoint{220, 112});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].freq, 1600);
    EXPECT_EQ(seen[0].intensity, 50);
    EXPECT_FLOAT_EQ(seen[1].freq, 1683.08217f); // 400 * 2^(184.5 / 89)
    EXPECT_FLOAT_EQ(seen[2].freq, 1683.08217f);
    EXPECT_EQ(seen[1].intensity, float((112.0f - 19) / 1.7));
    // The width is not the pointer's business.
    EXPECT_EQ(seen[2].width, 2000);
}

// Hosts group automation by gesture: a whole drag is one begin and one end, the end after
// the release's values.
TEST_F(Interaction, DragOfFiveEventsAndAReleaseIsOneGesture) {
    place(50, 1600, 2000);
    down(NSPoint{213, 104});
    for (int i = 1; i <= 5; ++i) {
        dragTo(NSPoint{213.0 + i, 104});
        view.display(); // the target follows, as between real events
    }
    up(NSPoint{219, 104});
    std::vector<std::string> expected{Begin};
    for (int i = 0; i < 6; ++i) {
        expected.push_back(Data);
        expected.push_back(Data);
    }
    expected.push_back(End);
    EXPECT_EQ(names(), expected);
    EXPECT_FLOAT_EQ(seen.back().freq, 1670.02495f); // 400 * 2^(183.5 / 89)
    // A new press and release make a gesture of their own.
    seen.clear();
    down(NSPoint{219, 104});
    up(NSPoint{219, 104});
    EXPECT_EQ(names(), (std::vector<std::string>{Begin, Data, Data, End}));
}

TEST_F(Interaction, IntensityRuleAtTheGraphsEdges) {
    struct Case {
        float placeIntensity;
        double y;
        float expected;
    } cases[] = {
        {1, 20.5, 0},                // inside, below gy + 1
        {1, 21, float(200.0 / 170)}, // gy + 1: the first step above 0
        {100, 190, 100},             // gy + gh
        {100, 189.5, float((189.5 - 19) / 1.7)},
    };
    for (const auto& c : cases) {
        ProbeView fresh(NSMakeRect(0, 0, 500, 200));
        fresh.push(c.placeIntensity, 1600, 2000);
        fresh.display();
        // Pressed beside the point, so that the drag there is a move.
        fresh.mouseDown(NSEvent::mouseEventWithType(NSEventType::LeftMouseDown, NSPoint{214, c.y}));
        fresh.mouseDragged(
            NSEvent::mouseEventWithType(NSEventType::LeftMouseDragged, NSPoint{213, c.y}));
        EXPECT_FLOAT_EQ(fresh.getIntensity(), c.expected) << c.y;
    }
}

TEST_F(Interaction, BottomEdgeItselfIsOutsideTheGraph) {
    place(1, 1600, 2000);
    down(NSPoint{213, 20});
    dragTo(NSPoint{213, 20});
    EXPECT_EQ(names(), (std::vector<std::string>{Begin, Data}));
    EXPECT_EQ(view.getIntensity(), 1);
    EXPECT_EQ(view.mEditPoint.y, 20); // 1% at 19 + 1.7, rounded down
}

TEST_F(Interaction, TargetDraggedPastTheEndsClampsTheFrequency) {
    place(50, 400, 2000);
    ASSERT_EQ(view.currentTargetRect, NSMakeRect(20, 89, 30, 30));
    down(NSPoint{35.2, 104});
    dragTo(NSPoint{35.2, 104});
    EXPECT_EQ(view.getFreq(), 400);
    place(50, 16025, 2000);
    ASSERT_EQ(view.currentTargetRect, NSMakeRect(493, 89, 30, 30));
    down(NSPoint{520, 104});
    dragTo(NSPoint{520, 104});
    EXPECT_EQ(view.getFreq(), 16025);
    // The second press closes the first gesture, whose release never came.
    EXPECT_EQ(names(), (std::vector<std::string>{Begin, Data, Data, End, Begin, Data, Data}));
}

TEST_F(Interaction, HitAreaEndsThirtyPastThe16025Position) {
    place(50, 16025, 2000);
    down(NSPoint{537.9, 104});
    dragTo(NSPoint{537.9, 104}); // gx + 473 + 30 = 538 is the right end
    EXPECT_EQ(view.mEditPoint, NSMakePoint(537.9, 104));
    dragTo(NSPoint{538, 104});
    EXPECT_EQ(view.mEditPoint, NSMakePoint(537.9, 104));
    EXPECT_EQ(names(), (std::vector<std::string>{Begin, Data, Data, Data}));
}

TEST_F(Interaction, DragInTheLeftMarginSetsIntensityAloneWhileAboveZero) {
    place(50, 1600, 2000);
    down(NSPoint{10, 100});
    dragTo(NSPoint{10, 100});
    EXPECT_EQ(view.getIntensity(), float((100.0f - 19) / 1.7));
    dragTo(NSPoint{20, 195});
    EXPECT_EQ(view.getIntensity(), 100);
    dragTo(NSPoint{20, 20.5});
    EXPECT_EQ(view.getIntensity(), 0);
    dragTo(NSPoint{20, -5}); // below the view: nothing changes
    EXPECT_EQ(view.getIntensity(), 0);
    dragTo(NSPoint{20, 0}); // y must be above 0
    EXPECT_EQ(view.getIntensity(), 0);
    EXPECT_EQ(view.getFreq(), 1600);
    EXPECT_EQ(view.mEditPoint, NSMakePoint(213, 104));
    EXPECT_EQ(names(), (std::vector<std::string>{Begin, Data, Data, Data, Data, Data}));
}

TEST_F(Interaction, ReleaseOutsideUsesTheLastDragLocation) {
    place(50, 1600, 2000);
    down(NSPoint{213, 104});
    dragTo(NSPoint{215, 106});
    float freq = view.getFreq(), intensity = view.getIntensity();
    seen.clear();
    up(NSPoint{10, 150}); // in the margin, but the last drag was in the graph
    EXPECT_EQ(names(), (std::vector<std::string>{Data, End}));
    EXPECT_EQ(view.getFreq(), freq);
    EXPECT_EQ(view.getIntensity(), intensity);
    EXPECT_EQ(view.mouseSelectLocation, NSMakePoint(215, 106));
    EXPECT_FALSE(view.mMouseDown);
}

TEST_F(Interaction, ReleaseOutsideAfterAMarginDragAppliesTheMarginRuleAgain) {
    place(50, 1600, 2000);
    down(NSPoint{10, 60});
    dragTo(NSPoint{10, 60});
    view.setIntensity(80);
    up(NSPoint{300, 195});
    EXPECT_EQ(view.getIntensity(), float((60.0f - 19) / 1.7));
}

TEST_F(Interaction, TargetDraggedOutOfTheGraphKeepsTheLastValues) {
    place(50, 1600, 2000);
    down(NSPoint{213, 104});
    dragTo(NSPoint{214, 105});
    float freq = view.getFreq(), intensity = view.getIntensity();
    seen.clear();
    for (NSPoint p : {NSPoint{214, 195}, NSPoint{214, 20}, NSPoint{600, 105}}) {
        dragTo(p);
        EXPECT_EQ(view.getFreq(), freq);
        EXPECT_EQ(view.getIntensity(), intensity);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{Data, Data, Data}));
}

// A click elsewhere on the graph brings the target there, values and all; a drag from there
// takes it along.
TEST_F(Interaction, ClickOnEmptyGraphMovesTheTargetThere) {
    place(50, 1600, 2000);
    down(NSPoint{400, 150});
    up(NSPoint{400, 150});
    EXPECT_EQ(names(), (std::vector<std::string>{Begin, Data, Data, End}));
    EXPECT_FLOAT_EQ(view.getFreq(), 6838.01469f); // 400 * 2^(364.5 / 89)
    EXPECT_EQ(view.getIntensity(), float((150.0f - 19) / 1.7));
    EXPECT_EQ(view.getWidth(), 2000);
    EXPECT_EQ(view.mEditPoint, NSMakePoint(400, 150));
    view.display();
    EXPECT_EQ(view.targetLast, NSMakePoint(400, 150));
    down(NSPoint{100, 60});
    dragTo(NSPoint{102, 62});
    EXPECT_FLOAT_EQ(view.getFreq(), 671.408598f); // 400 * 2^(66.5 / 89)
    EXPECT_EQ(view.getIntensity(), float((62.0f - 19) / 1.7));
}

// Pressed on the crosshair or a handle and let go without a move: nothing of the values
// changes, whatever the press's place inside the square (the centre pixel is not the value's
// own position).
TEST_F(Interaction, ClickOnTheCrosshairOrAHandleChangesNoValue) {
    for (NSPoint p : {NSPoint{213, 104}, NSPoint{200, 118}, NSPoint{275, 30}, NSPoint{86, 22}}) {
        place(50, 1600, 2000);
        seen.clear();
        down(p);
        up(p);
        EXPECT_EQ(names(), (std::vector<std::string>{Begin, Data, Data, End})) << p.x;
        EXPECT_EQ(view.getFreq(), 1600) << p.x;
        EXPECT_EQ(view.getIntensity(), 50) << p.x;
        EXPECT_EQ(view.getWidth(), 2000) << p.x;
        EXPECT_EQ(view.mEditPoint, NSMakePoint(213, 104)) << p.x;
    }
}

// A press on the crosshair holds the target: a drag faster than the redraws, far outside
// the square as last drawn, still moves it.
TEST_F(Interaction, PressOnTheCrosshairHoldsTheTarget) {
    place(50, 1600, 2000);
    down(NSPoint{213, 104});
    dragTo(NSPoint{330, 160});
    EXPECT_FLOAT_EQ(view.getFreq(), 3964.28496f); // 400 * 2^(294.5 / 89)
    EXPECT_EQ(view.getIntensity(), float((160.0f - 19) / 1.7));
    dragTo(NSPoint{60, 40});
    EXPECT_FLOAT_EQ(view.getFreq(), 484.091881f); // 400 * 2^(24.5 / 89)
    EXPECT_EQ(view.getWidth(), 2000);
}

// A press off the graph (above it here) holds nothing there: a drag into the graph moves
// no value and no edit point.
TEST_F(Interaction, PressOffTheGraphMovesNothingInIt) {
    place(50, 1600, 2000);
    down(NSPoint{213, 195});
    dragTo(NSPoint{213, 104});
    dragTo(NSPoint{300, 120});
    EXPECT_EQ(view.getFreq(), 1600);
    EXPECT_EQ(view.getIntensity(), 50);
    EXPECT_EQ(view.mEditPoint, NSMakePoint(213, 104));
}

// The width follows a held handle at every event, the dragged handle under the pointer and
// the other mirrored about the target in hertz; target and intensity stay, and the
// notifications of each event carry that event's width. Table: press, drag, width.
TEST_F(Interaction, HeldHandleSetsTheWidthFromThePointerAtEachEvent) {
    struct Case {
        const char* what;
        float freq, width;
        NSPoint press, to;
        float expected;
    } cases[] = {
        // Twice the pointer's distance in hertz from the target, cut to whole hertz; the
        // pointer's frequency is 400 * 2^((x - 35.5) / 89).
        {"upper", 1600, 2000, {276, 30}, {300, 30}, 3076},                     // 3138.30 Hz
        {"upper, pointer far above", 1600, 2000, {276, 30}, {290, 185}, 2606}, // 2903.16 Hz
        {"lower", 1600, 2000, {86, 30}, {120, 30}, 1655},                      // 772.45 Hz
        // Overlapping handles: the pointer's side of the target decides.
        {"upper of two", 1600, 100, {214, 30}, {230, 30}, 438}, // 1819.40 Hz
        {"lower of two", 1600, 100, {212, 30}, {200, 30}, 319}, // 1440.32 Hz
        // No further than the handle is drawn (gx + gw - 15 = 465, at 11344.45 Hz), and
        // within the Width parameter's range.
        {"past the right pin", 6400, 2000, {410, 30}, {490, 30}, 9888},
        {"past the widest", 3200, 2000, {337, 30}, {470, 30}, 12000},
        {"across the target", 1600, 2000, {276, 30}, {150, 30}, 20},
    };
    for (const auto& c : cases) {
        place(50, c.freq, c.width);
        seen.clear();
        down(c.press);
        ASSERT_EQ(view.getWidth(), c.width) << c.what;
        dragTo(c.to);
        EXPECT_EQ(view.getWidth(), c.expected) << c.what;
        EXPECT_EQ(view.getFreq(), c.freq) << c.what;
        EXPECT_EQ(view.getIntensity(), 50) << c.what;
        ASSERT_GE(seen.size(), 2u) << c.what;
        EXPECT_EQ(seen.back().width, c.expected) << c.what;
        EXPECT_EQ(seen.front().name, Begin) << c.what;
        EXPECT_EQ(seen.front().width, c.width) << c.what;
        up(c.to);
    }
}

// A slow drag of the upper handle, redrawn between events as a window does: one gesture,
// the handle under the pointer all along, the target never moving.
TEST_F(Interaction, SlowHandleDragIsOneGestureAndTheTargetStays) {
    place(50, 3200, 2000);
    const NSPoint target = view.targetLast;
    // Twice the pointer's lead on 3200 Hz, cut to whole hertz, at some of the steps: x = 338
    // is at 4219.14 Hz, 420 at 7990.56 Hz.
    const std::map<int, float> widths = {{338, 2038}, {350, 2864}, {360, 3615},
                                         {380, 5303}, {400, 7276}, {420, 9581}};
    float last = 2000;
    down(NSPoint{337, 30});
    for (int x = 338; x <= 420; ++x) {
        dragTo(NSPoint{double(x), 30});
        view.display();
        EXPECT_GT(view.getWidth(), last) << x;
        last = view.getWidth();
        if (auto w = widths.find(x); w != widths.end()) {
            EXPECT_EQ(last, w->second) << x;
        }
        EXPECT_NEAR(view.widthLastUpperBound, x, 1.5) << x;
        EXPECT_EQ(view.targetLast, target) << x;
    }
    up(NSPoint{420, 30});
    view.display();
    EXPECT_EQ(view.getFreq(), 3200);
    EXPECT_EQ(view.getIntensity(), 50);
    EXPECT_EQ(view.targetLast, target);
    const std::vector<std::string> got = names();
    EXPECT_EQ(std::count(got.begin(), got.end(), Begin), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), End), 1);
    EXPECT_EQ(got.back(), End);
}

// Dragging the target left, until the lower handle pins at the graph's edge, and back: the
// width stays the user's, in every notification; the wider band of a value set far out
// survives a click on the crosshair too.
TEST_F(Interaction, TargetDraggedAgainstTheEdgeKeepsTheWidth) {
    place(95, 3200, 5200);
    down(view.targetLast);
    bool pinned = false;
    for (int step = 1; step <= 40; ++step) {
        double x = step <= 20 ? 302 - 10 * step : 102 + 10 * (step - 20);
        dragTo(NSPoint{x, view.targetLast.y});
        view.display();
        pinned = pinned || view.widthLastLowerBound == 50.0f;
    }
    up(NSPoint{302, view.targetLast.y});
    view.display();
    EXPECT_TRUE(pinned);
    for (const auto& s : seen)
        EXPECT_EQ(s.width, 5200);
    place(95, 3200, 9000);
    seen.clear();
    down(view.targetLast);
    up(view.targetLast);
    view.display();
    EXPECT_EQ(view.getWidth(), 9000);
    EXPECT_EQ(view.getFreq(), 3200);
}

TEST_F(Interaction, EventLocationsConvertFromTheWindow) {
    NSView panel(NSMakeRect(0, 0, 700, 400));
    auto* graph = static_cast<ProbeView*>(
        panel.addSubview(std::make_unique<ProbeView>(NSMakeRect(100, 50, 500, 200))));
    graph->mouseDown(NSEvent::mouseEventWithType(NSEventType::LeftMouseDown, NSPoint{313, 154}));
    EXPECT_EQ(graph->mouseSelectLocation, NSMakePoint(213, 104));
}

TEST_F(Interaction, GestureHandlersFollowTheButtonAndAskForRedraw) {
    view.handleBeginGesture();
    EXPECT_TRUE(view.mMouseDown);
    EXPECT_EQ(view.rectNeedingDisplay(), view.bounds());
    view.setNeedsDisplay(false);
    view.handleEndGesture();
    EXPECT_FALSE(view.mMouseDown);
    EXPECT_TRUE(view.needsDisplay());
    view.setNeedsDisplay(false);
    view.disableGraphCurve();
    EXPECT_TRUE(view.needsDisplay());
    EXPECT_TRUE(seen.empty()); // the begin-gesture name is never posted
}

TEST_F(Interaction, SetFreqClampsAndPlacesTheEditPoint) {
    // x: the stored frequency's position (35.5, 213.5, 508.5), rounded down.
    struct Case {
        float in, stored;
        double x;
    } cases[] = {
        {20000, 16025, 508}, {100, 400, 35}, {-5, 400, 35}, {1600, 1600, 213}, {16025, 16025, 508}};
    for (const auto& c : cases) {
        view.setFreq(c.in);
        EXPECT_EQ(view.getFreq(), c.stored) << c.in;
        EXPECT_EQ(view.mEditPoint.x, c.x) << c.in;
    }
    view.setFreq(0);
    EXPECT_EQ(view.getFreq(), 16025);
    EXPECT_FALSE(view.needsDisplay());
}

TEST_F(Interaction, SetIntensityLogsEveryCallAndIgnoresZero) {
    log.lines.clear();
    view.setIntensity(150);
    EXPECT_EQ(view.getIntensity(), 150);
    EXPECT_EQ(view.mEditPoint.y, 274);
    view.setIntensity(0);
    EXPECT_EQ(view.getIntensity(), 150);
    EXPECT_EQ(view.mEditPoint.y, 274);
    view.setIntensity(-20);
    EXPECT_EQ(view.getIntensity(), -20);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Intensity....150.000000", "Intensity....0.000000",
                                        "Intensity....-20.000000"}));
    EXPECT_FALSE(view.needsDisplay());
}

TEST_F(Interaction, SetWidthStoresAnyValueButZeroAndLeavesTheEditPoint) {
    view.setWidth(-300);
    EXPECT_EQ(view.getWidth(), -300);
    view.setWidth(0);
    EXPECT_EQ(view.getWidth(), -300);
    EXPECT_EQ(view.mEditPoint, NSZeroPoint);
}

TEST_F(Interaction, SetPresetLatches) {
    view.setPreset(false);
    EXPECT_FALSE(view.presetChange);
    view.setPreset(true);
    view.setPreset(false);
    EXPECT_TRUE(view.presetChange);
}
