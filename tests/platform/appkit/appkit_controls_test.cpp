// Controls in a window: target and action, setters that send nothing, slider range and
// tracking (the run loop's default mode waits while the slider is held), text editing with
// Enter, Tab and Escape in the user's locale, on/off buttons, hit testing and key routing.
#include <AppKit/AppKit.h>
#include <AppKit/HWRecordingContext.h>
#include <AppKit/HWAppKitTesting.h>
#include <algorithm>
#include <cmath>
#include <CoreFoundation/CFRunLoop.h>
#include <gtest/gtest.h>

namespace {
// Copies the value and the text at the moment of the action, so that a test can check what was
// sent even after the control has moved on. The sender is a bare pointer, good for use only while
// the control is still in the window.
struct Sink : NSObject {
    struct Got {
        NSControl* sender;
        double value;
        std::string text;
    };
    void act(NSControl* s) { got.push_back({s, s->doubleValue(), s->stringValue()}); }
    std::vector<Got> got;
};

// Takes the sender out of the window (and so destroys it) from inside its own action.
struct Remover : NSObject {
    void act(NSControl* s) {
        ++calls;
        // After this call s must not be used. The same holds for the window and control code
        // further up the stack, which is still in the middle of handling the event.
        s->removeFromSuperview();
    }
    int calls = 0;
};

// Built on the first call and not deleted, so the class records outlast the objects made from
// them, whatever the order in which things are torn down.
const HWClassTable& Table() {
    static HWClassTable* t = [] {
        auto* table = new HWClassTable(nullptr);
        table->addClass<Sink>("Sink", "NSObject").action("act:", &Sink::act);
        table->addClass<Remover>("Remover", "NSObject").action("act:", &Remover::act);
        return table;
    }();
    return *t;
}

NSEvent Mouse(NSEventType type, double x, double y) {
    return NSEvent::mouseEventWithType(type, NSMakePoint(x, y));
}
NSEvent Key(const std::string& chars, NSEventModifierFlags m = 0) {
    return NSEvent::keyEventWithType(NSEventType::KeyDown, chars, m);
}

// A window with a 400 x 300 content view; controls go in with Add.
struct Window : ::testing::Test {
    Window() : window(std::make_unique<NSView>(NSMakeRect(0, 0, 400, 300))) {
        // Made through the class table and not with new: an object made in code has no class
        // record, and act: would not be found on it.
        sink.reset(static_cast<Sink*>(Table().classNamed("Sink")->alloc().release()));
    }
    // Puts a new view into the given parent, or into the content view when there is none. The
    // parent owns it; the pointer returned is only borrowed and goes stale when the view is
    // removed.
    template <class T> T* Add(NSRect frame, NSView* into = nullptr) {
        auto* c = static_cast<T*>(
            (into ? into : window.contentView())->addSubview(std::make_unique<T>(frame)));
        // Plain views and boxes pass through here too, and only controls have a target and an
        // action.
        if (auto* control = dynamic_cast<NSControl*>(static_cast<NSView*>(c))) {
            control->setTarget(sink.get());
            control->setAction("act:");
        }
        return c;
    }
    // Sends one key press per char. Control characters inside the text act as their keys, so
    // Type("2500\r") types four digits and presses Enter.
    void Type(const std::string& text) {
        for (char c : text)
            window.sendEvent(Key(std::string(1, c)));
    }
    void Click(double x, double y) {
        window.sendEvent(Mouse(NSEventType::LeftMouseDown, x, y));
        window.sendEvent(Mouse(NSEventType::LeftMouseUp, x, y));
    }
    NSWindow window;
    std::unique_ptr<Sink> sink;
};

// Holds the separator for one scope. The destructor also runs when a failed ASSERT leaves the test
// early, so the setting does not spill into the tests that follow.
struct Separator {
    explicit Separator(const char* s) { NSLocaleSetDecimalSeparatorForTesting(s); }
    ~Separator() { NSLocaleSetDecimalSeparatorForTesting(""); }
};
} // namespace

TEST_F(Window, ValueSettersNeverSendTheAction) {
    auto* slider = Add<NSSlider>(NSMakeRect(0, 0, 112, 20));
    auto* field = Add<NSTextField>(NSMakeRect(0, 50, 60, 20));
    auto* button = Add<NSButton>(NSMakeRect(0, 100, 60, 20));
    button->setButtonType(NSButtonType::Switch);
    slider->setDoubleValue(0.5);
    slider->setFloatValue(0.25f);
    field->setStringValue("x");
    field->setFloatValue(3.5f);
    button->setState(NSControlStateValueOn);
    // A number sets the state as well: zero turns the button off.
    button->setFloatValue(0);
    EXPECT_TRUE(sink->got.empty());
    EXPECT_EQ(slider->doubleValue(), 0.25);
    EXPECT_EQ(field->stringValue(), "3.5");
    EXPECT_EQ(button->state(), NSControlStateValueOff);
}

TEST_F(Window, SliderKeepsItsValueInItsRangeAndMapsThePointerAlongItsTrack) {
    // Track 112 wide with a 12-point knob: centres from x = 6 to x = 106, 100 points of travel.
    auto* s = Add<NSSlider>(NSMakeRect(10, 10, 112, 20));
    // The range starts as 0 to 1, so between these two calls the minimum lies above the maximum.
    // The slider has to bear that, and the value is looked at only once both ends are set.
    s->setMinValue(400);
    s->setMaxValue(1400);
    EXPECT_EQ(s->doubleValue(), 400); // 0 brought into the new range
    // NaN compares false with both ends, so a plain clamp would let it through; it has to end at
    // the minimum. The infinity goes to the end on its side.
    struct {
        double set, kept;
    } values[] = {{1e20, 1400}, {-5, 400}, {900.5, 900.5}, {NAN, 400}, {INFINITY, 1400}};
    for (auto v : values) {
        s->setDoubleValue(v.set);
        EXPECT_EQ(s->doubleValue(), v.kept) << v.set;
    }
    // Points are in the slider's own coordinates, so its origin of 10 plays no part. For x = 56:
    // (56 - 6) / 100 = 0.5 of the range, 400 + 0.5 * 1000 = 900. Beyond the travel the ends hold.
    struct {
        double x, value;
    } points[] = {{0, 400}, {6, 400}, {56, 900}, {106, 1400}, {150, 1400}};
    for (auto p : points)
        EXPECT_DOUBLE_EQ(s->valueForPoint(NSMakePoint(p.x, 5)), p.value) << p.x;
    // Taller than wide: vertical, along y.
    auto* v = Add<NSSlider>(NSMakeRect(200, 0, 20, 112));
    EXPECT_TRUE(v->isVertical());
    // The same sum along y: (81 - 6) / 100 = 0.75, growing upwards.
    EXPECT_DOUBLE_EQ(v->valueForPoint(NSMakePoint(0, 81)), 0.75);
}

TEST_F(Window, ContinuousSliderSendsWhileDraggingOtherwiseOnlyAtTheRelease) {
    auto* s = Add<NSSlider>(NSMakeRect(10, 10, 112, 20));
    // With 100 points of travel and a range of 0 to 100, one point is one unit. The event
    // positions below are written as frame origin + half a knob + value.
    s->setMaxValue(100);
    // A press moves the knob to the pointer at once and counts as a change, so it sends 25 before
    // any drag.
    window.sendEvent(Mouse(NSEventType::LeftMouseDown, 10 + 6 + 25, 20));
    window.sendEvent(Mouse(NSEventType::LeftMouseDragged, 10 + 6 + 50, 20));
    window.sendEvent(Mouse(NSEventType::LeftMouseDragged, 10 + 6 + 50, 80)); // same value
    // Far above the slider but at the same x, so the value is still 50 and the release adds no
    // third action.
    window.sendEvent(Mouse(NSEventType::LeftMouseUp, 10 + 6 + 50, 300));
    ASSERT_EQ(sink->got.size(), 2u);
    EXPECT_EQ(sink->got[0].value, 25);
    EXPECT_EQ(sink->got[1].value, 50);
    EXPECT_EQ(sink->got[1].sender, s);

    sink->got.clear();
    s->setContinuous(false);
    window.sendEvent(Mouse(NSEventType::LeftMouseDown, 10 + 6 + 10, 20));
    window.sendEvent(Mouse(NSEventType::LeftMouseDragged, 10 + 6 + 70, 20));
    EXPECT_TRUE(sink->got.empty());
    // Released 5 points past the last drag: the one action must carry the value at the release,
    // 75, and not the 70 of the drag.
    window.sendEvent(Mouse(NSEventType::LeftMouseUp, 10 + 6 + 75, 20));
    ASSERT_EQ(sink->got.size(), 1u);
    EXPECT_EQ(sink->got[0].value, 75);
}

TEST_F(Window, WhileASliderIsHeldDefaultModeWorkWaitsForTheRelease) {
    auto* s = Add<NSSlider>(NSMakeRect(10, 10, 112, 20));
    int performed = 0;
    CFRunLoopSourceContext ctx{};
    ctx.info = &performed;
    ctx.perform = [](void* info) { ++*static_cast<int*>(info); };
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &ctx);
    // Added to the default mode only. While the window asks for another mode, the source is not
    // looked at.
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    // Runs the loop in whatever mode the window names at that moment. With a time of 0 it handles
    // what is ready and returns without waiting.
    auto pump = [&] { CFRunLoopRunInMode(window.runLoopMode(), 0, false); };

    EXPECT_EQ(CFStringCompare(window.runLoopMode(), kCFRunLoopDefaultMode, 0), kCFCompareEqualTo);
    window.sendEvent(Mouse(NSEventType::LeftMouseDown, 20, 20));
    EXPECT_TRUE(window.isTracking());
    EXPECT_EQ(CFStringCompare(window.runLoopMode(), kHWRunLoopEventTrackingMode, 0),
              kCFCompareEqualTo);
    // A signal stays pending until the loop runs in a mode that has the source. The two pumps
    // during the drag leave it waiting, and the one after the release performs it, once.
    CFRunLoopSourceSignal(source);
    pump();
    window.sendEvent(Mouse(NSEventType::LeftMouseDragged, 60, 20));
    pump();
    EXPECT_EQ(performed, 0);
    window.sendEvent(Mouse(NSEventType::LeftMouseUp, 60, 20));
    EXPECT_FALSE(window.isTracking());
    EXPECT_DOUBLE_EQ(s->doubleValue(), (50.0 - 6) / 100);
    pump();
    EXPECT_EQ(performed, 1);
    // A text field or a button holds no tracking mode.
    Add<NSButton>(NSMakeRect(200, 10, 50, 20));
    window.sendEvent(Mouse(NSEventType::LeftMouseDown, 210, 15));
    EXPECT_FALSE(window.isTracking());
    window.sendEvent(Mouse(NSEventType::LeftMouseUp, 210, 15));
    // Takes the source out of the run loop before performed, a local that its context points to,
    // goes out of scope.
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
}

TEST_F(Window, ThePressedViewKeepsThePointerUntilTheRelease) {
    auto* a = Add<NSSlider>(NSMakeRect(0, 0, 112, 20));
    auto* b = Add<NSSlider>(NSMakeRect(0, 40, 112, 20));
    window.sendEvent(Mouse(NSEventType::LeftMouseDown, 6, 10));
    EXPECT_EQ(window.pointerView(), a);
    // y = 50 lies within b, but the press was in a, so a goes on following x and reaches its far
    // end, 1.
    window.sendEvent(Mouse(NSEventType::LeftMouseDragged, 106, 50)); // over b
    window.sendEvent(Mouse(NSEventType::LeftMouseUp, 106, 50));
    EXPECT_EQ(window.pointerView(), nullptr);
    EXPECT_EQ(a->doubleValue(), 1);
    EXPECT_EQ(b->doubleValue(), 0);
    for (const auto& g : sink->got)
        EXPECT_EQ(g.sender, a);
}

TEST_F(Window, HitTestingFindsTheTopmostVisibleViewAndSkipsHiddenOnes) {
    NSView* root = window.contentView();
    auto* group = Add<NSBox>(NSMakeRect(100, 100, 100, 100));
    auto* inner = Add<NSView>(NSMakeRect(10, 10, 30, 30), group);
    // Covers 120 to 130 both ways, within the area of inner, which lies at 110 to 140 in the
    // window. At 125 three views overlap under the root and the last sibling wins.
    auto* over = Add<NSView>(NSMakeRect(120, 120, 10, 10)); // added later: on top
    EXPECT_EQ(root->hitTest(NSMakePoint(115, 115)), inner);
    EXPECT_EQ(root->hitTest(NSMakePoint(125, 125)), over);
    EXPECT_EQ(root->hitTest(NSMakePoint(150, 150)), group);
    EXPECT_EQ(root->hitTest(NSMakePoint(5, 5)), root);
    EXPECT_EQ(root->hitTest(NSMakePoint(500, 5)), nullptr);
    // The left and top edges belong to a view, the right and bottom ones do not.
    EXPECT_EQ(root->hitTest(NSMakePoint(100, 200)), group);
    // y grows upwards. The group takes x from 100 up to but not including 200, and y from just
    // above 100 up to and including 200, so of two views that share an edge only one claims a
    // point on it.
    EXPECT_EQ(root->hitTest(NSMakePoint(200, 150)), root);
    EXPECT_EQ(root->hitTest(NSMakePoint(150, 100)), root);
    over->setHidden(true);
    EXPECT_EQ(root->hitTest(NSMakePoint(125, 125)), inner);
    // Only the group is marked hidden, yet inner can no longer be hit either: a hidden view takes
    // its whole subtree with it.
    group->setHidden(true);
    EXPECT_EQ(root->hitTest(NSMakePoint(115, 115)), root);
    EXPECT_TRUE(inner->isHiddenOrHasHiddenAncestor());
}

TEST_F(Window, TheDirtyRegionCoversTheWholeTreeAndSkipsHiddenViews) {
    auto* group = Add<NSView>(NSMakeRect(100, 100, 100, 100));
    auto* inner = Add<NSView>(NSMakeRect(10, 20, 30, 30), group);
    // Each view keeps a request of its own, so all three are cleared to start from an empty
    // region.
    window.contentView()->setNeedsDisplay(false);
    group->setNeedsDisplay(false);
    inner->setNeedsDisplay(false);
    EXPECT_EQ(window.dirtyRect(), NSZeroRect);
    inner->setNeedsDisplayInRect(NSMakeRect(5, 5, 10, 10));
    // The rectangle moves up through both parents: x = 5 + 10 + 100 = 115, y = 5 + 20 + 100 = 125.
    EXPECT_EQ(window.dirtyRect(), NSMakeRect(115, 125, 10, 10));
    window.contentView()->setNeedsDisplayInRect(NSMakeRect(0, 0, 10, 10));
    // One rectangle around both requests, not a list of them: from 0, 0 to 115 + 10 = 125 and 125
    // + 10 = 135.
    EXPECT_EQ(window.dirtyRect(), NSMakeRect(0, 0, 125, 135));
    HWRecordingContext rec;
    // Drawing goes to the current context, so one is put in place for the display calls and taken
    // away again before rec goes out of scope.
    NSGraphicsContext::pushCurrentContext(&rec);
    EXPECT_TRUE(window.displayIfNeeded());
    EXPECT_FALSE(window.displayIfNeeded());
    NSGraphicsContext::restoreCurrentContext();
    EXPECT_EQ(window.dirtyRect(), NSZeroRect);
    // Hiding asks for the covered part of the superview; a hidden view's own requests do not count.
    group->setHidden(true);
    EXPECT_EQ(window.dirtyRect(), NSMakeRect(100, 100, 100, 100));
    // Clears what the hiding asked for, so that the next check sees nothing but the hidden view's
    // own request.
    window.contentView()->setNeedsDisplay(false);
    inner->setNeedsDisplay(true);
    EXPECT_EQ(window.dirtyRect(), NSZeroRect);
}

TEST_F(Window, ATextFieldEditsOnAClickAndSendsOnEnter) {
    auto* f = Add<NSTextField>(NSMakeRect(10, 10, 80, 22));
    f->setStringValue("3200");
    // The click starts the edit with the whole text selected, which is why the first key replaces
    // 3200 and is not added to it.
    Click(20, 20);
    EXPECT_EQ(window.firstResponder(), f);
    EXPECT_TRUE(f->isEditing());
    Type("2500.7"); // the selection is replaced
    EXPECT_EQ(f->stringValue(), "2500.7");
    EXPECT_TRUE(sink->got.empty());
    window.sendEvent(Key("\r"));
    ASSERT_EQ(sink->got.size(), 1u);
    EXPECT_EQ(sink->got[0].text, "2500.7");
    EXPECT_EQ(sink->got[0].sender->floatValue(), 2500.7f);
    EXPECT_FALSE(f->isEditing());
    EXPECT_EQ(window.firstResponder(), nullptr);
}

TEST_F(Window, EscapePutsTheTextBackAndSendsNothing) {
    auto* f = Add<NSTextField>(NSMakeRect(10, 10, 80, 22));
    f->setStringValue("95");
    Click(20, 20);
    Type("12");
    // Deletes the character before the insertion point: 12 becomes 1.
    window.sendEvent(Key("\x7f"));
    EXPECT_EQ(f->stringValue(), "1");
    // A value set while the user types is what Escape goes back to.
    f->setStringValue("96");
    // A value set from code during an edit does not disturb what the user is typing; it waits
    // behind it.
    EXPECT_EQ(f->stringValue(), "1");
    window.sendEvent(Key("\x1b"));
    EXPECT_EQ(f->stringValue(), "96");
    EXPECT_TRUE(sink->got.empty());
    EXPECT_EQ(window.firstResponder(), nullptr);
}

TEST_F(Window, TabSendsAndMovesToTheNextEditableField) {
    auto* a = Add<NSTextField>(NSMakeRect(10, 10, 80, 22));
    auto* label = Add<NSTextField>(NSMakeRect(10, 40, 80, 22));
    label->setEditable(false);
    auto* b = Add<NSTextField>(NSMakeRect(10, 70, 80, 22));
    Click(20, 20);
    Type("7");
    // The label stands between the two fields and is passed over, as it cannot be edited.
    // Shift-Tab passes over it on the way back as well.
    window.sendEvent(Key("\t"));
    ASSERT_EQ(sink->got.size(), 1u);
    EXPECT_EQ(sink->got[0].sender, a);
    EXPECT_EQ(window.firstResponder(), b);
    window.sendEvent(Key("\t", NSEventModifierFlagShift));
    EXPECT_EQ(window.firstResponder(), a);
    ASSERT_EQ(sink->got.size(), 2u); // Tab sends whether or not the text changed
    EXPECT_EQ(sink->got[1].sender, b);
    // Clicking elsewhere ends the edit and sends only when the text changed.
    Type("8");
    // This point is on the label, which does not take the keys, so the edit in a ends and no view
    // is first responder. Tabbing into a had selected its 7, so the 8 replaced it and the text did
    // change.
    window.sendEvent(Mouse(NSEventType::LeftMouseDown, 20, 50));
    EXPECT_EQ(window.firstResponder(), nullptr);
    ASSERT_EQ(sink->got.size(), 3u);
    EXPECT_EQ(sink->got[2].text, "8");
    Click(20, 20);
    // The pair of clicks starts and ends an edit with nothing typed: the count stays at 3.
    Click(20, 50);
    EXPECT_EQ(sink->got.size(), 3u);
}

TEST_F(Window, ANumericFieldRefusesTextThatIsNotAFiniteFloat) {
    auto* f = Add<NSTextField>(NSMakeRect(10, 10, 80, 22));
    f->setNumeric(true);
    for (const char* text :
         {"", "abc", "nan", "inf", "1e39", "-1e39", "1,5", "0x10", "1e", "--1", "1.2.3", "5 5"}) {
        // Every round starts from 42, so the check after Enter shows that the refused text was
        // dropped for the earlier value and not merely blanked.
        f->setStringValue("42");
        Click(20, 20);
        // Empties the field first. Without this the empty case would type nothing and leave 42 as
        // an untouched edit, which Enter would send.
        window.sendEvent(Key("\x7f"));
        Type(text);
        window.sendEvent(Key("\r"));
        EXPECT_EQ(f->stringValue(), "42") << text;
    }
    EXPECT_TRUE(sink->got.empty());
    // Accepted text is kept just as typed, spaces and sign included, and is not rewritten from the
    // number.
    for (const char* text : {"20000", "-0.5", " 7 ", "+3", "1e3", ".5", "5."}) {
        Click(20, 20);
        Type(text);
        window.sendEvent(Key("\r"));
        EXPECT_EQ(f->stringValue(), text);
    }
    ASSERT_EQ(sink->got.size(), 7u);
    EXPECT_EQ(sink->got[0].value, 20000);
    // The fifth text, 1e3, is read as a number with an exponent.
    EXPECT_EQ(sink->got[4].value, 1000);
}

TEST_F(Window, NumbersShowAndReadInTheSameLocale) {
    auto* f = Add<NSTextField>(NSMakeRect(10, 10, 80, 22));
    f->setNumeric(true);
    Separator comma(",");
    f->setFloatValue(0.05f);
    EXPECT_EQ(f->stringValue(), "0,05");
    EXPECT_EQ(f->floatValue(), 0.05f);
    Click(20, 20);
    Type("2500,7");
    window.sendEvent(Key("\r"));
    ASSERT_EQ(sink->got.size(), 1u);
    // Compared as float: the value is a double, and 2500.7 has different nearest values in the two
    // types.
    EXPECT_EQ(float(sink->got[0].value), 2500.7f);
    // A point is not this locale's separator.
    Click(20, 20);
    Type("1.5");
    window.sendEvent(Key("\r"));
    // The refused text gives way to the last one accepted, still in the locale's own form.
    EXPECT_EQ(f->stringValue(), "2500,7");
    EXPECT_EQ(sink->got.size(), 1u);
}

TEST_F(Window, FloatTextIsTheShortestThatReadsBack) {
    struct {
        float v;
        const char* text;
    } cases[] = {{0.05f, "0.05"}, {2500.7f, "2500.7"}, {16025, "16025"},
                 {-3.7f, "-3.7"}, {1e20f, "1e+20"},    {0, "0"}};
    // Printed with a double's digits, 0.05f would show a tail of noise; the text needs only as
    // many digits as lead back to the same float.
    for (auto c : cases)
        EXPECT_EQ(HWLocalizedStringFromFloat(c.v), c.text);
}

TEST_F(Window, CompactTextIsTheExponentFormWithFewerAndFewerDecimals) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(HWLocalizedCompactStrings(1e30), Texts{"1e+30"});
    EXPECT_EQ(HWLocalizedCompactStrings(1.26e30), (Texts{"1.26e+30", "1.3e+30", "1e+30"}));
    EXPECT_EQ(HWLocalizedCompactStrings(-3.74e-7), (Texts{"-3.74e-07", "-3.7e-07", "-4e-07"}));
    // Starts at six decimals at most. Each text is rounded from the number itself, not from the
    // text before it: 1.23456789 gives 1.235 and then 1.23, whereas rounding 1.235 again could
    // give 1.24.
    EXPECT_EQ(HWLocalizedCompactStrings(123456789),
              (Texts{"1.234568e+08", "1.23457e+08", "1.2346e+08", "1.235e+08", "1.23e+08",
                     "1.2e+08", "1e+08"}));
    // Infinity and NaN have no decimals to drop, so there is just one text.
    EXPECT_EQ(HWLocalizedCompactStrings(-INFINITY), Texts{"-inf"});
    EXPECT_EQ(HWLocalizedCompactStrings(NAN), Texts{"nan"});
    Separator comma(",");
    EXPECT_EQ(HWLocalizedCompactStrings(1.26e30), (Texts{"1,26e+30", "1,3e+30", "1e+30"}));
}

TEST_F(Window, ANumberShowsAsTheFirstOfItsTextsThatFits) {
    auto* narrow = Add<NSTextField>(NSMakeRect(10, 10, 80, 22));
    auto* wide = Add<NSTextField>(NSMakeRect(10, 40, 300, 22));
    std::vector<std::string> texts{"123456789012345678", "1.2e+17"};
    for (NSTextField* f : {narrow, wide}) {
        // The function holds texts by reference, so the list assigned further down is what the
        // next setDoubleValue gets.
        f->setNumberTexts([&](double) { return texts; });
        f->setDoubleValue(1.2345e17);
    }
    EXPECT_FALSE(narrow->fitsText(texts[0]));
    EXPECT_EQ(narrow->stringValue(), texts[1]);
    EXPECT_EQ(wide->stringValue(), texts[0]);
    EXPECT_EQ(narrow->doubleValue(), 1.2345e17); // the number, not what the text reads as
    // None fits: the last, clipped.
    texts = {"123456789012345678", "223456789012345678"};
    narrow->setDoubleValue(1);
    EXPECT_EQ(narrow->stringValue(), texts[1]);
    // Without texts of its own: the shortest text that reads back, or else a shorter form.
    narrow->setNumberTexts(nullptr);
    narrow->setFloatValue(0.1f);
    EXPECT_EQ(narrow->stringValue(), "0.1");
    // Which compact form fits depends on the width of the drawn text, so the test does not name
    // one. It looks up the form shown and checks its neighbour.
    const double big = 123456789.123;
    narrow->setDoubleValue(big);
    const std::vector<std::string> compact = HWLocalizedCompactStrings(big);
    auto shown = std::find(compact.begin(), compact.end(), narrow->stringValue());
    ASSERT_NE(shown, compact.end()) << narrow->stringValue();
    EXPECT_TRUE(narrow->fitsText(*shown));
    // The next longer candidate must not fit, or else a fuller text was passed over. Before the
    // first compact form that candidate is the full number.
    EXPECT_FALSE(narrow->fitsText(shown == compact.begin() ? HWLocalizedStringFromDouble(big)
                                                           : *(shown - 1)));
    EXPECT_EQ(narrow->doubleValue(), big);
}

TEST_F(Window, AFieldSendsTheNumberItWasGivenUntilTheUserTypes) {
    auto* f = Add<NSTextField>(NSMakeRect(10, 10, 80, 22));
    f->setNumeric(true);
    // Whole numbers only, as an integer readout shows them.
    f->setNumberTexts([](double v) {
        return std::vector<std::string>{HWLocalizedStringFromDouble(std::trunc(v))};
    });
    f->setFloatValue(2500.7f);
    // The field shows 2500 but still holds 2500.7, and the steps below keep the two apart.
    EXPECT_EQ(f->stringValue(), "2500");
    EXPECT_EQ(f->floatValue(), 2500.7f);
    // An edit that types nothing sends the number as it was given, on Enter and on Tab.
    for (const char* key : {"\r", "\t"}) {
        Click(20, 20);
        window.sendEvent(Key(key));
        ASSERT_FALSE(sink->got.empty());
        EXPECT_EQ(sink->got.back().value, double(2500.7f)) << key;
    }
    // Escape, refused text and the shown text typed back before clicking away keep it, and
    // send nothing.
    for (const char* typed : {"1\x1b", "abc\r", "2500"}) {
        // The three texts end in different ways: Escape drops the 1, Enter refuses abc, and 2500
        // is still being edited when the click at 200, 200 ends it. As 2500 equals the text shown,
        // that counts as no change.
        Click(20, 20);
        Type(typed);
        Click(200, 200);
        EXPECT_EQ(f->stringValue(), "2500") << typed;
        EXPECT_EQ(f->floatValue(), 2500.7f) << typed;
    }
    EXPECT_EQ(sink->got.size(), 2u);
    // Typed text is the value, as typed, even when it reads as the text shown.
    Click(20, 20);
    // Enter commits what was typed even though the text looks the same, so the number drops from
    // 2500.7 to 2500. Clicking away with the same text, as above, did not do that.
    Type("2500\r");
    ASSERT_EQ(sink->got.size(), 3u);
    EXPECT_EQ(sink->got.back().value, 2500);
    EXPECT_EQ(f->floatValue(), 2500);
    // An edit starts from the latest number, one given after the click too.
    Click(20, 20);
    // Nothing has been typed yet, so the new number replaces both the text shown and the number
    // that Enter sends.
    f->setFloatValue(3000.2f);
    EXPECT_EQ(f->stringValue(), "3000");
    window.sendEvent(Key("\r"));
    ASSERT_EQ(sink->got.size(), 4u);
    EXPECT_EQ(sink->got.back().value, double(3000.2f));
    // A number that is not a finite float is not sent.
    for (double v : {double(NAN), 1e39}) {
        f->setDoubleValue(v);
        Click(20, 20);
        window.sendEvent(Key("\r"));
    }
    EXPECT_EQ(sink->got.size(), 4u);
}

TEST_F(Window, TypedTextWiderThanTheFieldKeepsItsEndInSight) {
    auto* f = Add<NSTextField>(NSMakeRect(10, 10, 80, 22));
    // Draws the field into a recording context and returns the alignment of the first text drawn,
    // which tells which end of a long text stays visible.
    auto drawnAlignment = [&] {
        HWRecordingContext recording;
        NSGraphicsContext::pushCurrentContext(&recording);
        f->display();
        NSGraphicsContext::restoreCurrentContext();
        for (const HWDrawOp& op : recording.ops())
            if (op.kind == HWDrawOp::Kind::Text) return op.alignment;
        ADD_FAILURE() << "no text drawn";
        // No check below expects Center, so a drawing without text fails the comparison as well.
        return NSTextAlignment::Center;
    };
    Click(20, 20);
    Type("12");
    EXPECT_EQ(drawnAlignment(), NSTextAlignment::Left);
    Type(std::string(20, '8'));
    EXPECT_EQ(drawnAlignment(), NSTextAlignment::Right);
    window.sendEvent(Key("\r"));
    EXPECT_EQ(drawnAlignment(), NSTextAlignment::Left); // shown, its start again
}

TEST_F(Window, AnOnOffButtonFlipsAndSendsOnAClickInsideOnly) {
    auto* b = Add<NSButton>(NSMakeRect(10, 10, 80, 22));
    b->setButtonType(NSButtonType::Switch);
    Click(20, 20);
    ASSERT_EQ(sink->got.size(), 1u);
    EXPECT_EQ(sink->got[0].value, 1);
    EXPECT_EQ(b->state(), NSControlStateValueOn);
    Click(20, 20);
    EXPECT_EQ(sink->got.back().value, 0);
    // Released outside: no click.
    window.sendEvent(Mouse(NSEventType::LeftMouseDown, 20, 20));
    window.sendEvent(Mouse(NSEventType::LeftMouseUp, 200, 200));
    EXPECT_EQ(sink->got.size(), 2u);
    EXPECT_EQ(b->state(), NSControlStateValueOff);
    // A momentary push button stays off; a disabled one does nothing.
    auto* push = Add<NSButton>(NSMakeRect(100, 10, 80, 22));
    // A push button sends its action on a click as the switch does, but has no state to keep.
    Click(110, 20);
    EXPECT_EQ(sink->got.size(), 3u);
    EXPECT_EQ(push->state(), NSControlStateValueOff);
    push->setEnabled(false);
    Click(110, 20);
    EXPECT_EQ(sink->got.size(), 3u);
}

TEST_F(Window, KeysGoToTheFirstResponderAndAHiddenOneLosesTheRole) {
    auto* f = Add<NSTextField>(NSMakeRect(10, 10, 80, 22));
    EXPECT_FALSE(window.makeFirstResponder(window.contentView())); // does not accept
    EXPECT_TRUE(window.makeFirstResponder(f));
    Type("9");
    EXPECT_EQ(f->stringValue(), "9");
    // Hiding takes the keys away at once, so the 8 typed next reaches no view and the text stays
    // 9.
    f->setHidden(true);
    EXPECT_EQ(window.firstResponder(), nullptr);
    Type("8");
    EXPECT_EQ(f->stringValue(), "9");
    EXPECT_FALSE(window.makeFirstResponder(f));
}

TEST(Actions, SelectorsNameMemberFunctionsWithoutTheirColons) {
    EXPECT_EQ(HWActionNameFromSelector("iaParam1Changed:"), "iaParam1Changed");
    EXPECT_EQ(HWActionNameFromSelector("iaParam1Changed"), "iaParam1Changed");
    // One colon at the end may be dropped, and what is left must be a valid identifier. A second
    // colon, a space, a leading digit or nothing at all gives the empty name.
    for (const char* bad : {"", ":", "a:b:", "1abc:", "a b:", "a::"})
        EXPECT_EQ(HWActionNameFromSelector(bad), "") << bad;
    std::unique_ptr<NSObject> sink = Table().classNamed("Sink")->alloc();
    EXPECT_TRUE(sink->respondsToSelector("act:"));
    EXPECT_FALSE(sink->respondsToSelector("acts:"));
    NSObject plain; // made in code: no class record, no actions
    EXPECT_FALSE(plain.respondsToSelector("act:"));
    NSSlider s(NSMakeRect(0, 0, 10, 10));
    // An unknown action or a missing target is reported by the result and is no error, so a
    // control without a target can be used freely.
    EXPECT_FALSE(s.sendAction("act:", &plain));
    EXPECT_FALSE(s.sendAction("act:", nullptr));
    EXPECT_TRUE(s.sendAction("act:", sink.get()));
    // An action taking a control refuses another kind of sender.
    EXPECT_FALSE(sink->performSelector("act:", &plain));
}

TEST_F(Window, AControlMayGoAwayInsideItsOwnAction) {
    std::unique_ptr<NSObject> object = Table().classNamed("Remover")->alloc();
    auto* remover = static_cast<Remover*>(object.get());
    // Replaces the sink that Add set as target; the action act: stays as it was.
    auto give = [&](NSControl* c) { c->setTarget(remover); };
    // Enter, Tab, a click elsewhere, a slider press and a button click each end in the action.
    NSView* root = window.contentView();
    give(Add<NSTextField>(NSMakeRect(10, 10, 80, 22)));
    Click(20, 20);
    Type("1");
    window.sendEvent(Key("\r"));
    give(Add<NSTextField>(NSMakeRect(10, 10, 80, 22)));
    Add<NSTextField>(NSMakeRect(10, 40, 80, 22));
    Click(20, 20);
    // The field is destroyed while its Tab is being handled, and the keys must still move on to
    // the field above it, without going through the one that is gone.
    window.sendEvent(Key("\t"));
    give(Add<NSTextField>(NSMakeRect(10, 70, 80, 22)));
    Click(20, 80);
    Type("2");
    Click(300, 200);
    give(Add<NSSlider>(NSMakeRect(100, 100, 112, 20)));
    // The press already sends, so the slider is gone before the drag and the release arrive. Those
    // two must find no pressed view, and tracking must have ended.
    window.sendEvent(Mouse(NSEventType::LeftMouseDown, 120, 110));
    window.sendEvent(Mouse(NSEventType::LeftMouseDragged, 150, 110));
    window.sendEvent(Mouse(NSEventType::LeftMouseUp, 150, 110));
    EXPECT_FALSE(window.isTracking());
    give(Add<NSButton>(NSMakeRect(100, 200, 50, 20)));
    Click(110, 210);
    // One call each for Enter, Tab, the click elsewhere, the slider's press and the button; a
    // sixth would mean that a later event still reached a removed control.
    EXPECT_EQ(remover->calls, 5);
    EXPECT_EQ(root->subviews().size(), 1u); // the Tab's next field
    EXPECT_EQ(window.pointerView(), nullptr);
}
