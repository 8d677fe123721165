// What each control does: the parameter it writes, with which sender, and the companions it
// moves; typed text; the graph's writes; the link.
#include "panel_test_support.h"
#include "temp_dir.h"
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {
struct Action {
    const char* selector;
    std::function<NSControl*(hushwell_CocoaView&)> sender;
    std::string text; // set into the sender (its value, in the locale)
    AudioUnitParameterID id;
    float written;
    // True when the write names the panel's listener and the sender (or the field named):
    // a registration of the panel's listener made with that object is then held back.
    bool excludesSender;
    // Run before the write is delivered, so it sees what the action itself moved and not what a
    // later callback would have set.
    std::function<void(hushwell_CocoaView&)> companions;
};

void ExpectText(NSControl* c, const std::string& text) {
    EXPECT_EQ(c->stringValue(), text);
}
} // namespace

TEST(Controls, EachActionWritesItsParameterAndMovesItsCompanions) {
    using P = hushwell_CocoaView;
    // The rows cover both directions of a pair: a slider as sender must move its field, and a
    // field as sender must move its slider. A field may cut the text ("42.6" leaves "42") while
    // the parameter takes the full 42.6.
    const Action actions[] = {
        {"iaParam1Changed:", [](P& p) { return p.uiParam1Slider; }, "42.6", 1, 42.6f, false,
         [](P& p) {
             ExpectText(p.intensityField, "42");
             EXPECT_EQ(p.graphView->getIntensity(), 42.6f);
             EXPECT_TRUE(p.graphView->needsDisplay());
         }},
        {"iaParam2Changed:", [](P& p) { return p.uiParam2Slider; }, "0.05", 2, 0.05f, true,
         [](P& p) { ExpectText(p.phaseAdjustField, "0.05000"); }},
        // Five decimals, rounded, on the field's one line.
        {"iaParam2Changed:", [](P& p) { return p.uiParam2Slider; }, "0.010144928", 2, 0.010144928f,
         true, [](P& p) { ExpectText(p.phaseAdjustField, "0.01014"); }},
        {"iaParam2Changed:", [](P& p) { return p.phaseAdjustField; }, "0.07", 2, 0.07f, true,
         [](P& p) { EXPECT_FLOAT_EQ(p.uiParam2Slider->floatValue(), 0.07f); }},
        {"iaParam3Changed:", [](P& p) { return p.uiParam3Slider; }, "180", 3, 180, true,
         [](P& p) { ExpectText(p.freqCorrectField, "180"); }},
        {"iaParam4Changed:", [](P& p) { return p.uiParam4Slider; }, "3.9", 4, 3.9f, true,
         [](P& p) { ExpectText(p.freqCorrectField, "3"); }},
        {"iaParam5Changed:", [](P& p) { return p.freqCorrectField; }, "15000", 5, 15000, true,
         [](P& p) { EXPECT_FLOAT_EQ(p.uiParam5Slider->floatValue(), 15000); }},
        {"iaParam6Changed:", [](P& p) { return p.uiParam6Slider; }, "-2.5", 6, -2.5f, true,
         [](P& p) { ExpectText(p.freqCorrectField, "-2"); }},
        {"iaParam7Changed:", [](P& p) { return p.uiParam7Slider; }, "2500", 7, 2500, true,
         [](P& p) {
             ExpectText(p.frequencyField, "2500");
             EXPECT_EQ(p.graphView->getFreq(), 2500);
         }},
        {"iaParam8Changed:", [](P& p) { return p.uiParam8Slider; }, "300", 8, 300, true,
         [](P& p) { ExpectText(p.uiParam0TextField, "300"); }},
        {"iaParam8Changed:", [](P& p) { return p.uiParam0TextField; }, "400", 8, 400, true,
         [](P& p) { EXPECT_FLOAT_EQ(p.uiParam8Slider->floatValue(), 400); }},
        {"iaParam9widthChanged:", [](P& p) { return p.uiParam9Slider; }, "300", 8, 300, false,
         [](P& p) {
             ExpectText(p.widthField, "300");
             EXPECT_EQ(p.graphView->getWidth(), 300);
         }},
        {"frequencyChanged:", [](P& p) { return p.frequencyField; }, "2500.7", 7, 2500.7f, false,
         [](P& p) { EXPECT_FLOAT_EQ(p.uiParam7Slider->floatValue(), 2500.7f); }},
        // Beyond the parameter's range: written as typed.
        {"frequencyChanged:", [](P& p) { return p.frequencyField; }, "20000", 7, 20000, false,
         [](P& p) { EXPECT_FLOAT_EQ(p.uiParam7Slider->floatValue(), 10000); }},
        {"intensityChanged:", [](P& p) { return p.intensityField; }, "50", 1, 50, false,
         [](P& p) { EXPECT_FLOAT_EQ(p.uiParam1Slider->floatValue(), 50); }},
        {"widthChanged:", [](P& p) { return p.widthField; }, "300", 8, 300, false,
         [](P& p) { EXPECT_FLOAT_EQ(p.uiParam9Slider->floatValue(), 300); }},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(std::string(a.selector) + " " + a.text);
        PanelHost h;
        P& p = *h.panel;
        // The initial values go out first, so the log opened below counts the callbacks of this
        // write alone.
        Deliver();
        NSControl* sender = a.sender(p);
        sender->setStringValue(a.text);
        // A second registration of the panel's listener, made with the sending object.
        void* object = sender;
        // For these two actions the extra registration carries the visible field instead of the
        // slider that sends, so the two callbacks expected below show that the write does not hold
        // the field back either.
        if (std::string(a.selector) == "iaParam1Changed:") object = p.intensityField;
        if (std::string(a.selector) == "iaParam9widthChanged:") object = p.widthField;
        AudioUnitParameter param{h.unit, a.id, kAudioUnitScope_Global, 0};
        // The panel's own registration stays in place beside this one, so a write that excludes
        // nobody gives two callbacks.
        ASSERT_EQ(AUListenerAddParameter(p.mParameterListener, object, &param), noErr);
        CapturedLog log;
        ASSERT_TRUE(p.performSelector(a.selector, sender));
        EXPECT_EQ(h.unit.Param(a.id), a.written);
        a.companions(p);
        EXPECT_EQ(h.unit.Param(0), 0); // nothing else is written
        Deliver();
        // Each callback logs one such line. iaParam7Changed sent by its slider names that slider,
        // so the registration just made with it is skipped and 1 is left; frequencyChanged names
        // none and gives 2.
        EXPECT_EQ(log.starting("parameter value=").size(), a.excludesSender ? 1u : 2u);
    }
}

// Every control the user can work sends, through the action the interface resource gives
// it, its own parameter and no other.
TEST(Controls, EachControlWritesItsOwnParameterOnly) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    // Controls that share a parameter are given different values, such as 42 from the slider and
    // then 43 from the field, so the second cannot pass on what the first one stored.
    struct Case {
        NSControl* control;
        AudioUnitParameterID id;
        float value;
    } cases[] = {
        {p.uiBypassButton, 0, 1},     {p.uiParam1Slider, 1, 42},      {p.intensityField, 1, 43},
        {p.uiParam2Slider, 2, 0.05f}, {p.phaseAdjustField, 2, 0.06f}, {p.uiParam3Slider, 3, 250},
        {p.uiParam4Slider, 4, 4},     {p.uiParam5Slider, 5, 15000},   {p.uiParam6Slider, 6, -6},
        {p.uiParam7Slider, 7, 2500},  {p.frequencyField, 7, 2600},    {p.uiParam9Slider, 8, 900},
        {p.widthField, 8, 950},       {p.uiParam8Slider, 8, 300},     {p.uiParam0TextField, 8, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->action());
        float before[kParameterCount];
        for (AudioUnitParameterID id = 0; id < kParameterCount; ++id)
            before[id] = h.unit.Param(id);
        c.control->setFloatValue(c.value);
        // The control's own action and target are used, so this also checks the wiring in the
        // interface resource and not just the method.
        ASSERT_TRUE(c.control->sendAction(c.control->action(), c.control->target()));
        for (AudioUnitParameterID id = 0; id < kParameterCount; ++id)
            EXPECT_EQ(h.unit.Param(id), id == c.id ? c.value : before[id]) << id;
        Deliver();
    }
}

TEST(Controls, BypassButtonWritesOneWhenOnAndZeroWhenOff) {
    PanelHost h;
    Deliver();
    h.click(h.panel->uiBypassButton);
    EXPECT_EQ(h.unit.Param(0), 1.0f);
    h.click(h.panel->uiBypassButton);
    EXPECT_EQ(h.unit.Param(0), 0.0f);
}

TEST(Controls, SecondWidthPairIsWiredButHiddenAndNotMovedByTheParameter) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    EXPECT_TRUE(p.uiParam8Slider->isHidden());
    EXPECT_TRUE(p.uiParam0TextField->isHidden());
    p.uiParam8Slider->setFloatValue(300);
    // The hidden slider still writes parameter 8, and the callback then brings 300 to the visible
    // Width controls and the graph.
    p.iaParam8Changed(p.uiParam8Slider);
    Deliver();
    EXPECT_EQ(p.widthField->stringValue(), "300");
    EXPECT_FLOAT_EQ(p.uiParam9Slider->floatValue(), 300);
    EXPECT_EQ(p.graphView->getWidth(), 300);
    AudioUnitParameter width{h.unit, 8, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &width, 900.0f, 0), noErr);
    Deliver();
    // The hidden pair keeps the 300 it was given above: its slider was set by hand and its field
    // by the action, and the change to 900 moves neither.
    EXPECT_FLOAT_EQ(p.uiParam8Slider->floatValue(), 300);
    EXPECT_EQ(p.uiParam0TextField->stringValue(), "300");
}

TEST(Controls, Typing2500Point7AndEnterWritesTheTarget) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    h.type(p.frequencyField, "2500.7");
    EXPECT_EQ(h.unit.Param(7), 2500.7f);
    EXPECT_FLOAT_EQ(p.uiParam7Slider->floatValue(), 2500.7f);
    EXPECT_EQ(h.unit.Param(0), 0);
    Deliver();
    EXPECT_EQ(p.frequencyField->stringValue(), "2500");
    EXPECT_EQ(p.graphView->getFreq(), 2500.7f);
}

TEST(Controls, TabSendsAndEscapePutsTheTextBack) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    h.type(p.widthField, "300", "\t");
    EXPECT_EQ(h.unit.Param(8), 300);
    Deliver();
    // Escape drops the edit: 123 is neither written nor kept, and the field returns to the 300
    // that Tab sent.
    h.type(p.widthField, "123", "\x1b");
    EXPECT_EQ(h.unit.Param(8), 300);
    EXPECT_EQ(p.widthField->stringValue(), "300");
}

TEST(Controls, TextThatIsNotAFiniteNumberIsRefused) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    // Opened after the initial delivery, so it should hear nothing at all; the last check would
    // also catch a begin or end without a value.
    HostListener host(h.unit);
    // "\x7f" is the backspace key: it takes the selected text, leaving the field empty.
    for (const char* text : {"\x7f", "abc", "nan", "inf", "1e39", "12abc"}) {
        // The texts fail in different ways: "1e39" is a number but beyond a float's range, which
        // ends near 3.4e38, and "12abc" begins with a valid number that must not be taken by
        // itself. The old value has to come back into the field each time.
        h.type(p.frequencyField, text);
        EXPECT_EQ(h.unit.Param(7), 3200) << text;
        EXPECT_EQ(p.frequencyField->stringValue(), "3200") << text;
        EXPECT_FLOAT_EQ(p.uiParam7Slider->floatValue(), 3200) << text;
    }
    Deliver();
    EXPECT_EQ(host.heard, std::vector<std::string>{});
}

TEST(Controls, AFieldEditedWithoutTypingWritesTheValueItShowsExactly) {
    struct Case {
        NSTextField* hushwell_CocoaView::*field;
        AudioUnitParameterID id;
        float value;
        const char* shown;
        float typedBack; // the shown text, typed
    } cases[] = {
        {&hushwell_CocoaView::frequencyField, 7, 2500.7f, "2500", 2500},
        {&hushwell_CocoaView::frequencyField, 7, 1.26e30f, "1.3e+30", 1.3e30f},
        {&hushwell_CocoaView::intensityField, 1, 42.6f, "42", 42},
        {&hushwell_CocoaView::widthField, 8, 300.5f, "300", 300},
        {&hushwell_CocoaView::phaseAdjustField, 2, 0.010144928f, "0.01014", 0.01014f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        PanelHost h;
        hushwell_CocoaView& p = *h.panel;
        NSTextField* field = p.*c.field;
        AudioUnitParameter param{h.unit, c.id, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &param, c.value, 0), noErr);
        Deliver();
        ASSERT_EQ(field->stringValue(), c.shown);
        for (const char* key : {"\r", "\t"}) {
            // Ends the edit without typing anything. The field shows "2500" for 2500.7, so writing
            // its text back would lose the fraction; the parameter must still hold the exact
            // value.
            h.type(field, "", key);
            EXPECT_EQ(h.unit.Param(c.id), c.value) << int(*key);
            h.window.makeFirstResponder(nullptr);
            Deliver();
            EXPECT_EQ(field->stringValue(), c.shown);
        }
        // What the user types is written as typed, the shown text too.
        h.type(field, c.shown);
        // Retyping the same characters counts as an edit, so here 2500 does replace 2500.7 and
        // 1.3e30 replaces 1.26e30.
        EXPECT_EQ(h.unit.Param(c.id), c.typedBack);
    }
}

TEST(Controls, FieldsShowAndReadTheUsersDecimalSeparator) {
    // The separator is a global setting, so a guard object sets it: its destructor also runs when
    // an ASSERT leaves the test early, and later tests do not inherit the comma.
    struct Comma {
        Comma() { NSLocaleSetDecimalSeparatorForTesting(","); }
        ~Comma() { NSLocaleSetDecimalSeparatorForTesting(""); }
    } comma;
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    AudioUnitParameter phase{h.unit, 2, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &phase, 0.010144928f, 0), noErr);
    AudioUnitParameter target{h.unit, 7, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &target, 1.26e30f, 0), noErr);
    Deliver();
    EXPECT_EQ(p.phaseAdjustField->stringValue(), "0,01014");
    EXPECT_EQ(p.frequencyField->stringValue(), "1,3e+30");
    h.type(p.phaseAdjustField, "0,02");
    // What is shown with a comma must also read with one; stopping at the comma would give 0 here
    // and 2500 below.
    EXPECT_EQ(h.unit.Param(2), 0.02f);
    h.type(p.frequencyField, "2500,7");
    EXPECT_EQ(h.unit.Param(7), 2500.7f);
}

// ---- the graph ----

namespace {
// Where the target crosshair of the pushed values is, in window coordinates.
NSPoint TargetPoint(PanelHost& h) {
    // The graph is drawn first because drawing makes the hit rectangles a press is tested against.
    // The instance's values must already have been delivered, or the point is not theirs.
    waveformControlView& g = *h.panel->graphView;
    DrawOnce(g);
    return h.inWindow(&g, NSMakePoint(g.locationForFrequencyValue(g.getFreq()),
                                      std::floor(g.locationForIntensityValue(g.getIntensity()))));
}
} // namespace

TEST(GraphWrites, TargetIntensityWidthInThisOrderThreeWritesPerNotification) {
    // The failing write tells which one it was: the k-th write of a drag step.
    const char* texts[] = {"[waveformControlView frequencyChanged:] AUParameterSet()",
                           "[waveformControlView intensityChanged:] AUParameterSet()",
                           "[waveformControlView widthChanged:] AUParameterSet()",
                           "[waveformControlView frequencyChanged:] AUParameterSet()"};
    // Failing the writes one after another reveals their order. The run with k = 3 fails in a
    // target write again, which shows that a notification makes three writes and the second one
    // starts over with the target.
    for (UInt32 k = 0; k < 4; ++k) {
        PanelHost h;
        Deliver();
        NSPoint t = TargetPoint(h);
        CapturedLog log;
        h.press(t);
        // Injected after the press, so the count starts with the drag: k writes succeed and the
        // next one fails.
        HWListenerInjectFault(kHWFault_ParameterSet, k, -50);
        // Inside the graph: two data-changed notifications.
        h.drag(NSMakePoint(t.x + 2, t.y + 2));
        HWListenerClearFaults();
        EXPECT_TRUE(log.contains(texts[k])) << k;
        // The report names the operation that failed, not the action whose text it shares.
        EXPECT_EQ(
            log.starting("*** Assertion failure in -[hushwell_CocoaView handleGraphDataChanged:]")
                .size(),
            1u)
            << k;
        h.release(NSMakePoint(t.x + 2, t.y + 2));
    }
}

TEST(GraphWrites, DragOfFiveEventsAndAReleaseIsOneGesturePairForTheHost) {
    PanelHost h;
    Deliver();
    HostListener host(h.unit);
    NSPoint t = TargetPoint(h);
    h.press(t);
    for (int i = 1; i <= 5; ++i) {
        h.drag(NSMakePoint(t.x + i, t.y));
        DrawOnce(*h.panel->graphView);
    }
    h.release(NSMakePoint(t.x + 5, t.y));
    Deliver();
    // Five drag events write values again and again but open and close each parameter once, so a
    // host sees one gesture for each of the three.
    EXPECT_EQ(host.gestures(), (std::vector<std::string>{"begin 7", "begin 1", "begin 8", "end 7",
                                                         "end 1", "end 8"}));
    // The values come between the two, and the end after the release's own writes.
    ASSERT_FALSE(host.heard.empty());
    EXPECT_EQ(host.heard.front(), "begin 7");
    EXPECT_EQ(host.heard.back(), "end 8");
    const float freq = h.unit.Param(7);
    // The expected value comes from the graph's own conversion for the release position. The
    // argument and the result are narrowed to float, since the comparison is exact.
    EXPECT_EQ(freq, float(h.panel->graphView->freqValueForLocation(float(t.x + 5 - 10))));
}

TEST(GraphWrites, NothingIsWrittenBeforeTheGraphHasItsValues) {
    PanelHost h;
    HostListener host(h.unit);
    hushwell_CocoaView& p = *h.panel;
    // In the margin left of the graph: the intensity from the pointer's height.
    NSPoint margin = h.inWindow(p.graphView, NSMakePoint(10, 100));
    // No Deliver() has run, so the graph does not have the instance's values yet. Writing now
    // would replace the stored 95, 3200 and 5200 with whatever it holds.
    h.press(margin);
    h.drag(margin);
    h.release(margin);
    EXPECT_EQ(h.unit.Param(1), 95);
    EXPECT_EQ(h.unit.Param(7), 3200);
    EXPECT_EQ(h.unit.Param(8), 5200);
    Deliver();
    // Gestures are recorded as "begin 7" and the like, without an equals sign, which marks a
    // value. Gestures are thus allowed here and values are not.
    for (const auto& heard : host.heard)
        EXPECT_EQ(heard.find('='), std::string::npos) << heard;
}

TEST(GraphWrites, ValuesTheUserDidNotTouchAreWrittenAsTheInstanceHoldsThem) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    // Stored without a notification, as a factory preset is: the graph still shows 3200.
    h.unit.SetParam(7, 9000);
    // Both values now differ from what the graph shows, so a write taken from the graph would put
    // 3200 and 5200 back over them.
    h.unit.SetParam(8, 700);
    NSPoint margin = h.inWindow(p.graphView, NSMakePoint(10, 100));
    h.press(margin);
    h.drag(margin);
    EXPECT_EQ(h.unit.Param(7), 9000);
    EXPECT_EQ(h.unit.Param(8), 700);
    // With the pointer at height 100, (100 - 19) / 1.75 is about 46.29, the one value this drag is
    // meant to change.
    EXPECT_EQ(h.unit.Param(1), float((100.0 - 19) / (175.0 / 100)));
    h.release(margin);
}

// ---- the link ----

namespace {
// Puts a script in place of the program that opens web addresses and reads back what it was called
// with. The paths are built from folder, so folder must stay declared before them.
struct Opener {
    hwtest::TempDir folder;
    std::filesystem::path script = folder.file("opener"), record = folder.file("opened");
    Opener() {
        // The script records the number of its arguments and the first of them. It writes to a
        // .part file and renames it at the end, so opened() does not read a half-written line.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" +
                                     record.string() + ".part' && mv '" + record.string() +
                                     ".part' '" + record.string() + "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("HW_URL_OPENER", script.c_str(), 1);
    }
    ~Opener() { unsetenv("HW_URL_OPENER"); }
    // The opener runs in its own time, so the record is polled every 10 ms until it has a line.
    // The result is an empty string once the time is up.
    std::string opened(std::chrono::milliseconds within) const {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream in(record);
            std::string line;
            if (std::getline(in, line)) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
};
} // namespace

TEST(Link, OpensTheConfiguredPageAsOneArgument) {
    Opener opener;
    PanelHost h(PanelBundleAt(HW_LINK_PANEL_BUNDLE));
    EXPECT_FALSE(h.panel->uiProductLink->isHidden());
    h.click(h.panel->uiProductLink);
    // The leading 1 is the argument count. The address contains an ampersand, which a shell would
    // take as the end of a command, so its whole arrival shows it was passed as it stands. Ten
    // seconds is the limit, not the usual wait.
    EXPECT_EQ(opener.opened(std::chrono::seconds(10)), "1|https://tarvo.example/hushwell?a=1&b=2");
}

TEST(Link, HiddenWithoutAWebAddress) {
    // The build's own panel: hidden exactly when no address was configured.
    PanelHost built;
    EXPECT_EQ(built.panel->uiProductLink->isHidden(), std::string(HW_PRODUCT_PAGE_URL).empty());
    Opener opener;
    PanelHost h(PanelBundleAt(HW_FILE_LINK_PANEL_BUNDLE));
    EXPECT_TRUE(h.panel->uiProductLink->isHidden());
    // The action is called directly because a hidden link takes no click; even then it must start
    // nothing. The check after it waits its full 300 ms when the test passes.
    h.panel->openOlvaneSite(h.panel->uiProductLink);
    EXPECT_EQ(opener.opened(std::chrono::milliseconds(300)), "");
}

TEST(IntegerText, TruncatesTowardZeroInFloatingPoint) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {{99.9f, "99"},
                 {-3.7f, "-3"},
                 {-0.5f, "0"},
                 {-0.0f, "0"},
                 {1e20f, "100000002004087734272"},
                 {-1e20f, "-100000002004087734272"},
                 {2500.7f, "2500"},
                 {0.0f, "0"}};
    // 1e20 is beyond a 64-bit integer, so the expected digits are those of the nearest float,
    // 100000002004087734272. For -0.5 and -0.0 the sign goes too: the text is "0", not "-0".
    for (const Case& c : cases)
        EXPECT_EQ(HWIntegerText(c.value), c.text) << c.value;
}
