// The stereo effect's panel, reached as a host reaches it (the component's editor location,
// the bundle, the factory it names): its controls follow the instance, each edge of the band
// and the band as a whole drag to the frequency under the pointer inside one gesture, and a
// value set from outside moves the band on the pixels.
#include "hushwell_StereoParameterIds.h"
#include "hushwell_StereoView.h"
#include "panel_test_support.h"
#include "session/OpenEditor.h"
#include <AppKit/HWCairoContext.h>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

namespace {
// The layout of resources/StereoView.xml: the graph view at (10, 130), 620 x 215, and inside
// it the margins of the graphs, 35 left, 20 below, 20 right and 10 above: the plot.
constexpr double kPlotX = 10 + 35, kPlotY = 130 + 20, kPlotW = 620 - 55, kPlotH = 215 - 30;

// The axis from first principles: log scale from 20 Hz at the plot's left edge to 20 kHz at
// its right one.
double FrequencyAt(double x) {
    return 20 * std::pow(1000.0, (x - kPlotX) / kPlotW);
}
int ColumnOf(double f) {
    return int(std::floor(kPlotX + kPlotW * std::log10(f / 20) / 3));
}

struct StereoPanel {
    Unit unit{StereoComponent()};
    NSWindow window;
    hushwell_StereoView* panel = nullptr;
    StereoPanel() {
        PanelBundle(); // the bundle's classes are this test's own code
        std::string why;
        OSStatus status = noErr;
        std::unique_ptr<NSView> view = hwsession::OpenEditor(unit, why, status);
        panel = dynamic_cast<hushwell_StereoView*>(view.get());
        EXPECT_NE(panel, nullptr) << why;
        window.setContentView(std::move(view));
        Deliver();
    }
    ~StereoPanel() { window.takeContentView().reset(); }
    void send(NSEventType type, double x, double y) {
        window.sendEvent(NSEvent::mouseEventWithType(type, NSMakePoint(x, y)));
    }
    void drag(double fromX, double toX, double y) {
        send(NSEventType::LeftMouseDown, fromX, y);
        for (int i = 1; i <= 4; ++i)
            send(NSEventType::LeftMouseDragged, fromX + (toX - fromX) * i / 4, y);
        send(NSEventType::LeftMouseUp, toX, y);
    }
    void set(AudioUnitParameterID id, float value) {
        AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, value, 0), noErr);
    }
    std::unique_ptr<HWCairoContext> render() {
        NSRect b = panel->bounds();
        auto picture = std::make_unique<HWCairoContext>(int(b.size.width), int(b.size.height));
        NSGraphicsContext::pushCurrentContext(picture.get());
        panel->display();
        NSGraphicsContext::restoreCurrentContext();
        return picture;
    }
};

constexpr HWPixel kRed{255, 0, 0, 255};
} // namespace

TEST(StereoPanel, OpensFromTheStereoComponentsEditorLocationShowingItsValues) {
    StereoPanel h;
    ASSERT_NE(h.panel, nullptr);
    EXPECT_EQ(h.panel->lowField->stringValue(), "120");
    EXPECT_EQ(h.panel->highField->stringValue(), "8000");
    EXPECT_EQ(h.panel->strengthField->stringValue(), "100");
    EXPECT_EQ(h.panel->centreWidthField->stringValue(), "30");
    EXPECT_EQ(h.panel->smoothingField->stringValue(), "50");
    EXPECT_EQ(h.panel->strengthSlider->floatValue(), 100.0f);
    EXPECT_EQ(h.panel->outputButton->title(), "Output: Remove");
    EXPECT_EQ(h.panel->outputButton->state(), 0);
    EXPECT_EQ(h.panel->graphView->getLowFrequency(), 120.0f);
    EXPECT_EQ(h.panel->graphView->getHighFrequency(), 8000.0f);
}

TEST(StereoPanel, EachEdgeDragsToTheFrequencyUnderThePointerInOneGesture) {
    const struct Case {
        AudioUnitParameterID id;
        double from; // the edge's frequency before the drag
        double toX;  // where the pointer is released, in the panel
    } cases[] = {
        {kStereoParam_LowFrequency, 120, kPlotX + 100},
        {kStereoParam_LowFrequency, 120, kPlotX + 301.25}, // between two columns
        {kStereoParam_HighFrequency, 8000, kPlotX + 360},
        {kStereoParam_HighFrequency, 8000, kPlotX + 540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toX);
        StereoPanel h;
        ASSERT_NE(h.panel, nullptr);
        HostListener host(h.unit, kStereoParameterCount);
        const AudioUnitParameterID other = c.id == kStereoParam_LowFrequency
                                               ? kStereoParam_HighFrequency
                                               : kStereoParam_LowFrequency;
        const float otherBefore = h.unit.Param(other);
        h.drag(ColumnOf(c.from) + 0.5, c.toX, kPlotY + 100);
        Deliver();
        const double expected = FrequencyAt(c.toX);
        EXPECT_NEAR(h.unit.Param(c.id), expected, expected * 1e-6);
        EXPECT_EQ(h.unit.Param(other), otherBefore);
        const std::string id = std::to_string(c.id);
        EXPECT_EQ(host.gestures(), (std::vector<std::string>{"begin " + id, "end " + id}));
        // The field beside it shows the whole hertz.
        NSTextField* field =
            c.id == kStereoParam_LowFrequency ? h.panel->lowField : h.panel->highField;
        EXPECT_EQ(field->stringValue(), std::to_string(int(h.unit.Param(c.id))));
    }
}

TEST(StereoPanel, TheBandDragsWholeKeepingItsWidthInOctavesAndStopsAtTheAxisEnd) {
    StereoPanel h;
    ASSERT_NE(h.panel, nullptr);
    h.set(kStereoParam_LowFrequency, 200);
    h.set(kStereoParam_HighFrequency, 2000);
    Deliver();
    HostListener host(h.unit, kStereoParameterCount);
    // Pressed inside the band, away from either edge, and moved 50 units right: both edges go
    // up by the factor 50 units stand for, 1000 ^ (50 / 565).
    const double inside = ColumnOf(600) + 0.5;
    h.drag(inside, inside + 50, kPlotY + 40);
    Deliver();
    const double factor = std::pow(1000.0, 50 / kPlotW);
    EXPECT_NEAR(h.unit.Param(kStereoParam_LowFrequency), 200 * factor, 200 * factor * 1e-6);
    EXPECT_NEAR(h.unit.Param(kStereoParam_HighFrequency), 2000 * factor, 2000 * factor * 1e-6);
    EXPECT_EQ(host.gestures(), (std::vector<std::string>{"begin 0", "begin 1", "end 0", "end 1"}));
    // Far to the right: the high edge stops at 20 kHz and the band keeps its ten to one.
    const double now = ColumnOf(600 * factor) + 0.5;
    h.drag(now, now + 400, kPlotY + 40);
    Deliver();
    EXPECT_NEAR(h.unit.Param(kStereoParam_HighFrequency), 20000, 20000 * 1e-6);
    EXPECT_NEAR(h.unit.Param(kStereoParam_LowFrequency), 2000, 2000 * 1e-6);
}

TEST(StereoPanel, AClickOnAnEdgeChangesNothingAndAnEmptyBandStaysEmpty) {
    StereoPanel h;
    ASSERT_NE(h.panel, nullptr);
    HostListener host(h.unit, kStereoParameterCount);
    const double low = ColumnOf(120) + 0.5;
    h.send(NSEventType::LeftMouseDown, low, kPlotY + 60);
    h.send(NSEventType::LeftMouseUp, low, kPlotY + 60);
    Deliver();
    EXPECT_EQ(h.unit.Param(kStereoParam_LowFrequency), 120.0f);
    // The low edge dragged past the high one stops there: the band is empty, not inverted.
    h.drag(low, kPlotX + kPlotW - 2, kPlotY + 60);
    Deliver();
    EXPECT_EQ(h.unit.Param(kStereoParam_LowFrequency), 8000.0f);
    EXPECT_EQ(h.unit.Param(kStereoParam_HighFrequency), 8000.0f);
}

TEST(StereoPanel, AValueSetFromOutsideMovesTheBandOnThePixelsAndItsControls) {
    StereoPanel h;
    ASSERT_NE(h.panel, nullptr);
    const struct {
        float low, high, strength;
    } cases[] = {{250, 4000, 50}, {40, 16000, 80}, {1000, 1500, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        h.set(kStereoParam_LowFrequency, c.low);
        h.set(kStereoParam_HighFrequency, c.high);
        h.set(kStereoParam_Strength, c.strength);
        Deliver();
        EXPECT_EQ(h.panel->lowField->floatValue(), c.low);
        EXPECT_EQ(h.panel->highField->floatValue(), c.high);
        EXPECT_EQ(h.panel->strengthSlider->floatValue(), c.strength);
        auto picture = h.render();
        // The edges: one red column each, the plot's height; nothing red beside them.
        const int lowColumn = ColumnOf(c.low), highColumn = ColumnOf(c.high);
        for (int y : {int(kPlotY) + 25, int(kPlotY + kPlotH) - 5}) {
            EXPECT_EQ(picture->pixelAt(lowColumn, y), kRed) << y;
            EXPECT_EQ(picture->pixelAt(highColumn, y), kRed) << y;
            EXPECT_NE(picture->pixelAt(lowColumn - 2, y), kRed) << y;
            EXPECT_NE(picture->pixelAt(highColumn + 2, y), kRed) << y;
        }
        // The band rises to its Strength: its grey just below that height, and just above it
        // the plot's black (or a yellow grid line: neither has much blue).
        const int middle = (lowColumn + highColumn) / 2;
        const double top = kPlotY + kPlotH * c.strength / 100;
        EXPECT_GT(picture->pixelAt(middle, int(top) - 3).b, 100) << int(top);
        EXPECT_LT(picture->pixelAt(middle, int(top) + 3).b, 100) << int(top);
        EXPECT_LT(picture->pixelAt(lowColumn - 3, int(top) - 3).b, 100) << int(top);
    }
}

TEST(StereoPanel, TheOutputButtonSwitchesBetweenRemoveAndIsolate) {
    StereoPanel h;
    ASSERT_NE(h.panel, nullptr);
    h.panel->outputButton->performClick();
    Deliver();
    EXPECT_EQ(h.unit.Param(kStereoParam_Output), float(kStereoOutput_Isolate));
    EXPECT_EQ(h.panel->outputButton->title(), "Output: Isolate");
    h.set(kStereoParam_Output, float(kStereoOutput_Remove));
    Deliver();
    EXPECT_EQ(h.panel->outputButton->state(), 0);
    EXPECT_EQ(h.panel->outputButton->title(), "Output: Remove");
}

TEST(StereoPanel, ASliderAndAFieldWriteTheirParameter) {
    StereoPanel h;
    ASSERT_NE(h.panel, nullptr);
    h.panel->centreWidthSlider->setFloatValue(45);
    h.panel->iaCentreWidthChanged(h.panel->centreWidthSlider);
    EXPECT_EQ(h.unit.Param(kStereoParam_CentreWidth), 45.0f);
    EXPECT_EQ(h.panel->centreWidthField->stringValue(), "45");
    h.panel->lowField->setFloatValue(333);
    h.panel->iaLowChanged(h.panel->lowField);
    Deliver();
    EXPECT_EQ(h.unit.Param(kStereoParam_LowFrequency), 333.0f);
    EXPECT_EQ(h.panel->graphView->getLowFrequency(), 333.0f);
}

// A platform call of the stereo panel that fails is reported with its text, in the first
// panel's form; the operation ends there and the instance keeps its values.
TEST(StereoPanel, EachFailureEndsItsOperationWithItsText) {
    const struct Case {
        HWListenerFault fault;
        UInt32 skip;
        const char* text;
        const char *lowText, *highText; // what the edges' fields show afterwards
    } cases[] = {
        {kHWFault_ListenerCreate, 0, "[hushwell_StereoView _addListeners] AUListenerCreate()", "",
         ""},
        // One parameter registered, then none announced.
        {kHWFault_AddParameter, 1, "[hushwell_StereoView _addListeners] AUListenerAddParameter()",
         "", ""},
        // Low Frequency announced, High Frequency not.
        {kHWFault_ParameterNotify, 1,
         "[hushwell_StereoView _synchronizeUIWithParameterValues] AUParameterListenerNotify()",
         "120", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CapturedLog log;
        HWListenerInjectFault(c.fault, c.skip, -50);
        StereoPanel h;
        HWListenerClearFaults();
        ASSERT_NE(h.panel, nullptr);
        EXPECT_TRUE(log.contains(c.text));
        EXPECT_EQ(h.panel->lowField->stringValue(), c.lowText);
        EXPECT_EQ(h.panel->highField->stringValue(), c.highText);
    }
    // A step of a drag whose write fails leaves the instance's value; the next one writes.
    StereoPanel h;
    ASSERT_NE(h.panel, nullptr);
    CapturedLog log;
    HWListenerInjectFault(kHWFault_ParameterSet, 0, -50);
    h.send(NSEventType::LeftMouseDown, ColumnOf(120) + 0.5, kPlotY + 100);
    h.send(NSEventType::LeftMouseDragged, kPlotX + 150, kPlotY + 100);
    HWListenerClearFaults();
    Deliver();
    EXPECT_TRUE(log.contains("[hushwell_StereoView handleGraphDataChanged:] AUParameterSet()"));
    EXPECT_EQ(h.unit.Param(kStereoParam_LowFrequency), 120.0f);
    h.send(NSEventType::LeftMouseUp, kPlotX + 150, kPlotY + 100);
    EXPECT_NEAR(h.unit.Param(kStereoParam_LowFrequency), FrequencyAt(kPlotX + 150),
                FrequencyAt(kPlotX + 150) * 1e-6);
}
