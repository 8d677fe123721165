// The panel follows its instance through the listener service: filled after binding, one
// callback per interval, nothing while a slider tracks, rebinding, two panels apart.
#include "panel_test_support.h"
#include <charconv>
#include <gtest/gtest.h>
#include <map>

// Binding queues the values instead of setting them, so right after construction the text fields
// are still empty; a test that reads delivered values has to call Deliver() first.
TEST(Binding, ControlsTakeTheInstancesValuesOnlyOnceTheRunLoopRuns) {
    CapturedLog log;
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    // As the interface resource left them.
    EXPECT_EQ(p.intensityField->stringValue(), "");
    EXPECT_EQ(p.frequencyField->stringValue(), "");
    EXPECT_EQ(p.freqCorrectField->stringValue(), "");
    Deliver();
    // The instance's initial values.
    EXPECT_EQ(p.intensityField->stringValue(), "95");
    EXPECT_EQ(p.frequencyField->stringValue(), "3200");
    EXPECT_EQ(p.widthField->stringValue(), "5200");
    EXPECT_EQ(p.uiBypassButton->state(), NSControlStateValueOff);
    EXPECT_FLOAT_EQ(p.uiParam1Slider->floatValue(), 95);
    EXPECT_FLOAT_EQ(p.uiParam7Slider->floatValue(), 3200);
    EXPECT_FLOAT_EQ(p.uiParam9Slider->floatValue(), 5200);
    EXPECT_FLOAT_EQ(p.uiParam2Slider->floatValue(), 0.04f);
    EXPECT_FLOAT_EQ(p.phaseAdjustField->floatValue(), 0.04f);
    EXPECT_FLOAT_EQ(p.uiParam6Slider->floatValue(), -1);
    // The shared readout shows the correction parameter delivered last, 6 (Cut / Boost, -1).
    EXPECT_EQ(p.freqCorrectField->stringValue(), "-1");
    EXPECT_EQ(p.graphView->getIntensity(), 95);
    EXPECT_EQ(p.graphView->getFreq(), 3200);
    EXPECT_EQ(p.graphView->getWidth(), 5200);
    // Each callback logs its value twice, once in the dispatcher and once in the handler.
    EXPECT_TRUE(log.contains("parameter value= 3200.000000"));
    EXPECT_TRUE(log.contains("inValue=3200.000000"));
    EXPECT_EQ(h.unit.Param(7), 3200); // the synchronisation wrote the same values back
}

// Values from elsewhere reach the controls; integer text truncates toward zero in floating
// point, so no value (1e20, -0.5) meets a conversion outside its range.
TEST(Binding, ParameterChangesFromTheHostSetControlsAndGraph) {
    // One panel runs through all the cases, so the checks after the loop read what the last case
    // of their parameter left behind.
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    struct Case {
        AudioUnitParameterID id;
        float value;
        NSTextField* field;
        std::string text;
    } cases[] = {
        {1, 99.9f, p.intensityField, "99"},
        {4, -3.7f, p.freqCorrectField, "-3"},
        // Its integer text is too wide for the field, which shows the shorter form.
        {7, 1e20f, p.frequencyField, "1e+20"},
        {7, 1e30f, p.frequencyField, "1e+30"},
        {7, -1e30f, p.frequencyField, "-1e+30"},
        {7, -0.5f, p.frequencyField, "0"},
        {8, 0.0f, p.widthField, "0"},
        {3, 12345.9f, p.freqCorrectField, "12345"},
    };
    for (const Case& c : cases) {
        AudioUnitParameter param{h.unit, c.id, kAudioUnitScope_Global, 0};
        // The null listener and object name no registration to hold back, so the panel's own
        // listener hears this write like one made by the host.
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &param, c.value, 0), noErr);
        Deliver();
        EXPECT_EQ(c.field->stringValue(), c.text) << c.id << " " << c.value;
    }
    EXPECT_FLOAT_EQ(p.uiParam1Slider->floatValue(), 99.9f);
    EXPECT_EQ(p.graphView->getIntensity(), 99.9f);
    // A width of 0 reaches the field and the slider (clamped to its range), not the graph.
    EXPECT_EQ(p.graphView->getWidth(), 5200);
    EXPECT_FLOAT_EQ(p.uiParam9Slider->floatValue(), 20);
}

namespace {
// Everything the panel shows, by control; sliders as the shortest text of their float value.
std::map<std::string, std::string> Shown(const hushwell_CocoaView& p) {
    // to_chars writes the shortest text that reads back as the same float and adds no terminator,
    // so the string is built up to the returned end. 0.07f gives "0.07" and no longer tail.
    auto number = [](float v) {
        char text[32];
        return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
    };
    std::map<std::string, std::string> shown{
        {"uiBypassButton", std::to_string(p.uiBypassButton->state())},
        {"graph intensity", number(p.graphView->getIntensity())},
        {"graph target", number(p.graphView->getFreq())},
        {"graph width", number(p.graphView->getWidth())},
        {"graph redraw", p.graphView->needsDisplay() ? "yes" : "no"},
    };
    for (auto [name, field] : {std::pair{"frequencyField", p.frequencyField},
                               {"intensityField", p.intensityField},
                               {"widthField", p.widthField},
                               {"phaseAdjustField", p.phaseAdjustField},
                               {"freqCorrectField", p.freqCorrectField},
                               {"uiParam0TextField", p.uiParam0TextField}})
        shown[name] = field->stringValue();
    // Order matters here: the loop below names each slider by its position, so index 0 must be
    // uiParam1Slider and index 8 uiParam9Slider.
    NSSlider* sliders[] = {p.uiParam1Slider, p.uiParam2Slider, p.uiParam3Slider,
                           p.uiParam4Slider, p.uiParam5Slider, p.uiParam6Slider,
                           p.uiParam7Slider, p.uiParam8Slider, p.uiParam9Slider};
    for (std::size_t i = 0; i < std::size(sliders); ++i)
        shown["uiParam" + std::to_string(i + 1) + "Slider"] = number(sliders[i]->floatValue());
    return shown;
}
} // namespace

// A parameter's change reaches every control that shows it and no other: the second Width
// pair never follows, the graph shows (and redraws for) only Target, Intensity and Width.
TEST(Binding, EachParameterMovesExactlyTheControlsThatShowIt) {
    using Shows = std::map<std::string, std::string>;
    // A row lists what should change; controls it leaves out are expected to keep their text.
    // Parameter 8 names uiParam9Slider and not uiParam8Slider, which is how the second Width pair
    // is checked to stay still.
    struct Case {
        AudioUnitParameterID id;
        float value;
        Shows moved;
    } cases[] = {
        {0, 1.0f, {{"uiBypassButton", "1"}}},
        {1,
         42.5f,
         {{"uiParam1Slider", "42.5"},
          {"intensityField", "42"},
          {"graph intensity", "42.5"},
          {"graph redraw", "yes"}}},
        {2, 0.07f, {{"uiParam2Slider", "0.07"}, {"phaseAdjustField", "0.07000"}}},
        {3, 250.5f, {{"uiParam3Slider", "250.5"}, {"freqCorrectField", "250"}}},
        {4, 4.5f, {{"uiParam4Slider", "4.5"}, {"freqCorrectField", "4"}}},
        {5, 15000.5f, {{"uiParam5Slider", "15000.5"}, {"freqCorrectField", "15000"}}},
        {6, -6.5f, {{"uiParam6Slider", "-6.5"}, {"freqCorrectField", "-6"}}},
        {7,
         2500.5f,
         {{"uiParam7Slider", "2500.5"},
          {"frequencyField", "2500"},
          {"graph target", "2500.5"},
          {"graph redraw", "yes"}}},
        {8,
         900.5f,
         {{"uiParam9Slider", "900.5"},
          {"widthField", "900"},
          {"graph width", "900.5"},
          {"graph redraw", "yes"}}},
    };
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The flag may still be set from the case before. Cleared here, it shows whether this case
        // asked for a redraw; otherwise the Phase case could start and end with "yes" and hide
        // one.
        p.graphView->setNeedsDisplay(false);
        // Taken anew for each case, since the earlier values stay in the controls. Laying c.moved
        // over it gives the full expected state, so a control that moves without being listed
        // fails too.
        Shows expected = Shown(p);
        for (const auto& [control, text] : c.moved)
            expected[control] = text;
        AudioUnitParameter param{h.unit, c.id, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &param, c.value, 0), noErr);
        Deliver();
        EXPECT_EQ(Shown(p), expected);
    }
}

// The results fit the value's whole part: 0.5 and -0.5 leave the button off, while -1 and 1e20
// turn it on. No delivery precedes the first case, so its change is made before the initial values
// have arrived.
TEST(Binding, BypassButtonIsOnForMagnitudesOfOneAndMore) {
    PanelHost h;
    AudioUnitParameter param{h.unit, 0, kAudioUnitScope_Global, 0};
    struct Case {
        float value;
        NSControlStateValue state;
    } cases[] = {{1.0f, 1}, {0.5f, 0}, {-1.0f, 1}, {1e20f, 1}, {-0.5f, 0}, {0.0f, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &param, c.value, 0), noErr);
        Deliver();
        EXPECT_EQ(h.panel->uiBypassButton->state(), c.state) << c.value;
    }
}

TEST(Binding, TenTargetChangesWithinOneIntervalGiveOneCallbackWithTheLast) {
    PanelHost h;
    Deliver();
    // Opened after the initial delivery, so the instance's first values are not counted among the
    // callbacks.
    CapturedLog log;
    AudioUnitParameter param{h.unit, 7, kAudioUnitScope_Global, 0};
    // The values run from 1001 to 1010 with no delivery between them, so the nine earlier ones
    // must leave no inValue line.
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &param, 1000.0f + i, 0), noErr);
    Deliver();
    EXPECT_EQ(log.starting("inValue="), std::vector<std::string>{"inValue=1010.000000"});
    EXPECT_EQ(h.panel->frequencyField->stringValue(), "1010");
}

TEST(Binding, NoCallbackWhileASliderTracksTheLatestAfterTheRelease) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    // The slider held belongs to parameter 3 and the changes are to parameter 7, so it is the
    // tracking itself that holds them back and not a link between the two controls.
    h.press(h.centreOf(p.uiParam3Slider));
    ASSERT_TRUE(h.window.isTracking());
    AudioUnitParameter target{h.unit, 7, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &target, 4000.0f, 0), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &target, 4500.0f, 0), noErr);
    // The mode is asked of the window at each delivery: during tracking it is one in which the
    // listener's callbacks do not run, and after the release the same call lets the pending 4500
    // through.
    Deliver(h.window.runLoopMode());
    EXPECT_EQ(p.frequencyField->stringValue(), "3200");
    h.release(h.centreOf(p.uiParam3Slider));
    EXPECT_FALSE(h.window.isTracking());
    Deliver(h.window.runLoopMode());
    EXPECT_EQ(p.frequencyField->stringValue(), "4500");
}

TEST(Binding, RebindingLeavesNothingOfTheFirstInstance) {
    PanelHost h;
    Unit second;
    // Set before the second binding and different from the initial 3200, so the text "7000" has to
    // come from the new instance.
    second.SetParam(7, 7000);
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    p.setAU(second);
    Deliver();
    EXPECT_EQ(p.frequencyField->stringValue(), "7000");
    CapturedLog log;
    AudioUnitParameter first{h.unit, 7, kAudioUnitScope_Global, 0};
    // This writes to the instance the panel has left. A registration still standing for it would
    // log an inValue line and put 1234 in the field.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 1234.0f, 0), noErr);
    Deliver();
    EXPECT_TRUE(log.starting("inValue=").empty());
    EXPECT_EQ(p.frequencyField->stringValue(), "7000");
    // The graph is observed once, not once per binding: one drag step, one write each.
    HostListener host(second);
    // The crosshair sits at the second instance's 7000 and at the initial intensity of 95; the
    // point is turned into window coordinates because press and release take those.
    NSPoint target =
        h.inWindow(p.graphView, NSMakePoint(p.graphView->locationForFrequencyValue(7000),
                                            p.graphView->locationForIntensityValue(95)));
    DrawOnce(*p.graphView); // the hit rectangles of the pushed values
    h.press(target);
    h.release(target);
    Deliver();
    EXPECT_EQ(host.gestures(), (std::vector<std::string>{"begin 7", "begin 1", "begin 8", "end 7",
                                                         "end 1", "end 8"}));
}

TEST(Binding, TwoPanelsOnTwoInstancesStayApart) {
    PanelHost a, b;
    Deliver();
    a.panel->uiParam7Slider->setFloatValue(6000);
    // Setting the slider's value does not send its action, so the action is called by hand, as a
    // user's move would.
    a.panel->iaParam7Changed(a.panel->uiParam7Slider);
    Deliver();
    EXPECT_EQ(a.unit.Param(7), 6000);
    EXPECT_EQ(b.unit.Param(7), 3200);
    EXPECT_EQ(a.panel->frequencyField->stringValue(), "6000");
    EXPECT_EQ(b.panel->frequencyField->stringValue(), "3200");
}

TEST(Binding, AFactoryPresetShowsOnlyOnceAnnouncedOrBoundAnew) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    AUPreset metal{3, nullptr};
    // The preset changes the stored values without a notification, so the panel goes on showing
    // 3200 until setAU takes the instance's values again.
    ASSERT_EQ(h.unit.Set(kAudioUnitProperty_PresentPreset, metal), noErr);
    Deliver();
    EXPECT_EQ(p.frequencyField->stringValue(), "3200");
    EXPECT_EQ(p.graphView->getFreq(), 3200);
    p.setAU(h.unit);
    Deliver();
    EXPECT_EQ(p.frequencyField->stringValue(), "3819");
    EXPECT_EQ(p.widthField->stringValue(), "5066");
    EXPECT_EQ(p.intensityField->stringValue(), "88");
    EXPECT_EQ(p.graphView->getFreq(), 3819);
}

TEST(Binding, ACallbackForAnUnknownIdOnlyLogsAndAReleaseOverTheBackgroundDropsNone) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    CapturedLog log;
    AudioUnitParameter nine{h.unit, 9, kAudioUnitScope_Global, 0};
    // Calling the handler directly passes by the dispatcher, so of the two usual log lines just
    // inValue appears. Id 9 is one past Width's 8, and no control shows it.
    p._parameterListener(nullptr, &nine, 5.0f);
    EXPECT_EQ(log.lines, std::vector<std::string>{"inValue=5.000000"});
    EXPECT_EQ(p.frequencyField->stringValue(), "3200");
    // A click on the panel's own background, away from every control, holds nothing back.
    NSPoint background = h.inWindow(&p, NSMakePoint(5, 5));
    h.press(background);
    AudioUnitParameter target{h.unit, 7, kAudioUnitScope_Global, 0};
    // Set while the button is down on the background: that press starts no tracking, so the change
    // must arrive with the ordinary Deliver() after the release.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &target, 4000.0f, 0), noErr);
    h.release(background);
    ASSERT_FALSE(h.window.isTracking());
    Deliver();
    EXPECT_EQ(p.frequencyField->stringValue(), "4000");
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &target, 4100.0f, 0), noErr);
    Deliver();
    EXPECT_EQ(p.frequencyField->stringValue(), "4100");
    // Two changes give exactly two dispatcher lines, so neither was dropped or repeated; the
    // direct call above adds none.
    EXPECT_EQ(
        log.starting("parameter value="),
        (std::vector<std::string>{"parameter value= 4000.000000", "parameter value= 4100.000000"}));
}
