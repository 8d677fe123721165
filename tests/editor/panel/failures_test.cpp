// Every failure of a platform call the panel makes: its text reaches the log through the
// assertion handler, the operation ends there, and nothing reaches the host.
#include "panel_test_support.h"
#include <gtest/gtest.h>

namespace {
// Injected faults are set through free functions and outlive a test's objects, so they are cleared
// here even when a failed ASSERT leaves the test early.
struct Faults : ::testing::Test {
    ~Faults() override { HWListenerClearFaults(); }
};
} // namespace

TEST_F(Faults, ListenerCreateFailsThereIsNoListenerAndNothingIsAnnounced) {
    CapturedLog log;
    // The panel is bound while PanelHost is constructed, so the fault is armed before it and
    // cleared straight after, because the later setAU has to create a listener successfully.
    HWListenerInjectFault(kHWFault_ListenerCreate, 0, -108);
    PanelHost h;
    HWListenerClearFaults();
    EXPECT_TRUE(log.contains("[Hushwell_CocoaView _addListeners] AUListenerCreate()"));
    EXPECT_EQ(h.panel->mParameterListener, nullptr);
    Deliver();
    EXPECT_EQ(h.panel->frequencyField->stringValue(), "");
    // Rebinding and teardown skip the removal of a listener that is not there.
    Unit second;
    h.panel->setAU(second);
    Deliver();
    EXPECT_EQ(h.panel->frequencyField->stringValue(), "3200");
    EXPECT_TRUE(log.starting("[Hushwell_CocoaView _removeListeners]").empty());
}

// Each case builds a new panel with one kind of call armed to fail, then delivers. Parameter 1
// feeds the intensity field and parameter 7 the frequency field, so an empty text means that no
// value of that parameter arrived.
TEST_F(Faults, EachFailureEndsItsOperationWithItsText) {
    struct Case {
        HWListenerFault fault;
        // How many calls of that kind succeed before one fails: 3 lets ids 0, 1 and 2 register and
        // fails on id 3; 7 lets ids 0 to 6 be announced and fails on id 7.
        UInt32 skip;
        const char* text;
        // What the panel shows of intensity and target once the run loop has run.
        const char* intensityText;
        const char* frequencyText;
    } cases[] = {
        // Ids 0 to 2 registered: the target is never heard.
        {kHWFault_AddParameter, 3, "[Hushwell_CocoaView _addListeners] AUListenerAddParameter()",
         "95", ""},
        // The first read fails: nothing is announced.
        {kHWFault_GetParameter, 0, "[Hushwell_CocoaView synchronizeUIWithParameterValues] (x.1)",
         "", ""},
        {kHWFault_ParameterSet, 0, "[CocoaView synchronizeUIWithParameterValues] (x.2)", "", ""},
        // The write of 7 went out before its announcement failed.
        {kHWFault_ParameterNotify, 7, "[Hushwell_CocoaView synchronizeUIWithParameterValues] (x.3)",
         "95", "3200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CapturedLog log;
        HWListenerInjectFault(c.fault, c.skip, -50);
        PanelHost h;
        // Cleared before the delivery and the panel's teardown, so that only calls made while
        // binding can fail.
        HWListenerClearFaults();
        EXPECT_TRUE(log.contains(c.text));
        Deliver();
        EXPECT_EQ(h.panel->frequencyField->stringValue(), c.frequencyText);
        EXPECT_EQ(h.panel->intensityField->stringValue(), c.intensityText);
    }
}

TEST_F(Faults, ARemovalThatFailsStillDisposesTheListener) {
    PanelHost h;
    Deliver();
    Unit second;
    CapturedLog log;
    // Four removals succeed and the fifth fails, so the old listener can still have registrations
    // when it is disposed. setAU then has to carry on and bind second.
    HWListenerInjectFault(kHWFault_RemoveParameter, 4, -50);
    h.panel->setAU(second);
    HWListenerClearFaults();
    EXPECT_TRUE(log.contains("[Hushwell_CocoaView _removeListeners] AUListenerRemoveParameter()"));
    // Nothing of the first instance reaches the panel any more.
    AudioUnitParameter first{h.unit, 7, kAudioUnitScope_Global, 0};
    // No listener is named as the sender, so none is left out of the notification. Had the old
    // listener survived with parameter 7 still registered, the field would read 1234 after the
    // delivery.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 1234.0f, 0), noErr);
    Deliver();
    EXPECT_EQ(h.panel->frequencyField->stringValue(), "3200");
    EXPECT_EQ(second.Param(7), 3200);
}

TEST_F(Faults, DisposeFailureIsReportedFromTheDestructorWithoutThrowing) {
    CapturedLog log;
    {
        // The inner scope destroys the panel while the fault is armed and the log outside it still
        // captures. An exception leaving the destructor would terminate the process, so getting
        // past the scope is part of the test.
        PanelHost h;
        Deliver();
        HWListenerInjectFault(kHWFault_ListenerDispose, 0, -50);
    }
    HWListenerClearFaults();
    EXPECT_TRUE(log.contains("[Hushwell_CocoaView _removeListeners] AUListenerDispose()"));
}

TEST_F(Faults, AFailedWriteSkipsTheCompanions) {
    struct Case {
        const char* selector;
        const char* text;
    } cases[] = {
        {"iaOnStatus:", "[hushwell_CocoaView iaOnStatus:] AUParameterSet()"},
        {"iaParam1Changed:", "[waveformControlView intensityChanged:] AUParameterSet()"},
        {"iaParam2Changed:", "[Hushwell_CocoaView iaParam2Changed:] AUParameterSet()"},
        {"iaParam3Changed:", "[Hushwell_CocoaView iaParam3Changed:] AUParameterSet()"},
        {"iaParam4Changed:", "[Hushwell_CocoaView iaParam4Changed:] AUParameterSet()"},
        {"iaParam5Changed:", "[Hushwell_CocoaView iaParam5Changed:] AUParameterSet()"},
        {"iaParam6Changed:", "[Hushwell_CocoaView iaParam6Changed:] AUParameterSet()"},
        {"iaParam7Changed:", "[Hushwell_CocoaView iaParam7Changed:] AUParameterSet()"},
        {"iaParam8Changed:", "[Hushwell_CocoaView iaParam8Changed:] AUParameterSet()"},
        {"iaParam9widthChanged:", "[waveformControlView widthChanged:] AUParameterSet()"},
        {"frequencyChanged:", "[waveformControlView frequencyChanged:] AUParameterSet()"},
        {"intensityChanged:", "[waveformControlView intensityChanged:] AUParameterSet()"},
        {"widthChanged:", "[waveformControlView widthChanged:] AUParameterSet()"},
    };
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    // One panel serves all the cases: a failed write must leave the other controls as they were,
    // so each case starts from the values this delivery brought.
    Deliver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // A slider for the slider actions, a field for the others, each holding 1.
        NSControl* sender = p.uiParam3Slider;
        // iaParam3Changed: needs no line below, since the default sender is already its slider.
        std::string s = c.selector;
        if (s == "iaOnStatus:") sender = p.uiBypassButton;
        if (s == "iaParam1Changed:") sender = p.uiParam1Slider;
        if (s == "iaParam2Changed:") sender = p.uiParam2Slider;
        if (s == "iaParam4Changed:") sender = p.uiParam4Slider;
        if (s == "iaParam5Changed:") sender = p.uiParam5Slider;
        if (s == "iaParam6Changed:") sender = p.uiParam6Slider;
        if (s == "iaParam7Changed:") sender = p.uiParam7Slider;
        if (s == "iaParam8Changed:") sender = p.uiParam8Slider;
        if (s == "iaParam9widthChanged:") sender = p.uiParam9Slider;
        if (s == "frequencyChanged:") sender = p.frequencyField;
        if (s == "intensityChanged:") sender = p.intensityField;
        if (s == "widthChanged:") sender = p.widthField;
        std::string fields[] = {p.frequencyField->stringValue(), p.intensityField->stringValue(),
                                p.widthField->stringValue(), p.freqCorrectField->stringValue(),
                                p.uiParam0TextField->stringValue()};
        float sliders[] = {p.uiParam1Slider->floatValue(), p.uiParam7Slider->floatValue(),
                           p.uiParam9Slider->floatValue()};
        CapturedLog log;
        HWListenerInjectFault(kHWFault_ParameterSet, 0, -50);
        EXPECT_TRUE(p.performSelector(c.selector, sender));
        HWListenerClearFaults();
        // Counts the failure's own text; the assertion handler's line starts with asterisks and is
        // counted separately below.
        EXPECT_EQ(log.starting("[").size(), 1u);
        EXPECT_TRUE(log.contains(c.text));
        // The failure text alone cannot identify the action: iaParam9widthChanged: and
        // widthChanged: share one. This line names the selector that ran.
        EXPECT_EQ(log.starting(std::string("*** Assertion failure in -[hushwell_CocoaView ") +
                               c.selector + "]")
                      .size(),
                  1u);
        EXPECT_EQ(p.frequencyField->stringValue(), fields[0]);
        EXPECT_EQ(p.intensityField->stringValue(), fields[1]);
        EXPECT_EQ(p.widthField->stringValue(), fields[2]);
        EXPECT_EQ(p.freqCorrectField->stringValue(), fields[3]);
        EXPECT_EQ(p.uiParam0TextField->stringValue(), fields[4]);
        // A slider is a companion only in actions it did not send, so the sender is left out of
        // the comparison.
        if (sender != p.uiParam1Slider) {
            EXPECT_EQ(p.uiParam1Slider->floatValue(), sliders[0]);
        }
        if (sender != p.uiParam7Slider) {
            EXPECT_EQ(p.uiParam7Slider->floatValue(), sliders[1]);
        }
        if (sender != p.uiParam9Slider) {
            EXPECT_EQ(p.uiParam9Slider->floatValue(), sliders[2]);
        }
        // The graph is held to the starting values, not to a snapshot per case, so a change left
        // by an earlier case would show as well.
        EXPECT_EQ(p.graphView->getFreq(), 3200);
        EXPECT_EQ(p.graphView->getIntensity(), 95);
        EXPECT_EQ(p.graphView->getWidth(), 5200);
    }
}
