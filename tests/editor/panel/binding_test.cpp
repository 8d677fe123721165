// The panel follows its instance through the listener service: filled after binding, one
// callback per interval, nothing while a slider tracks, rebinding, two panels apart.
#include "panel_test_support.h"
#include <gtest/gtest.h>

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
    CapturedLog log;
    AudioUnitParameter param{h.unit, 7, kAudioUnitScope_Global, 0};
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
    h.press(h.centreOf(p.uiParam3Slider));
    ASSERT_TRUE(h.window.isTracking());
    AudioUnitParameter target{h.unit, 7, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &target, 4000.0f, 0), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &target, 4500.0f, 0), noErr);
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
    second.SetParam(7, 7000);
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    p.setAU(second);
    Deliver();
    EXPECT_EQ(p.frequencyField->stringValue(), "7000");
    CapturedLog log;
    AudioUnitParameter first{h.unit, 7, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 1234.0f, 0), noErr);
    Deliver();
    EXPECT_TRUE(log.starting("inValue=").empty());
    EXPECT_EQ(p.frequencyField->stringValue(), "7000");
    // The graph is observed once, not once per binding: one drag step, one write each.
    HostListener host(second);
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

TEST(Binding, ACallbackForAnUnknownIdOnlyLogsAndTheAdjustingFlagDropsCallbacks) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    Deliver();
    CapturedLog log;
    AudioUnitParameter nine{h.unit, 9, kAudioUnitScope_Global, 0};
    p._parameterListener(nullptr, &nine, 5.0f);
    EXPECT_EQ(log.lines, std::vector<std::string>{"inValue=5.000000"});
    EXPECT_EQ(p.frequencyField->stringValue(), "3200");
    // Raised, the flag drops every callback, log lines included; a release over the
    // panel's own background lowers it.
    p.adjustState = 1;
    AudioUnitParameter target{h.unit, 7, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &target, 4000.0f, 0), noErr);
    Deliver();
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(p.frequencyField->stringValue(), "3200");
    p.mouseUp(NSEvent::mouseEventWithType(NSEventType::LeftMouseUp, NSMakePoint(5, 5)));
    EXPECT_EQ(p.getAdjustState(), 0);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &target, 4100.0f, 0), noErr);
    Deliver();
    EXPECT_EQ(p.frequencyField->stringValue(), "4100");
}
