// The factory and the panel's life: what the host is told, a resource that cannot be loaded,
// fresh panels per request, the panel's own drawing and a panel that was never bound.
#include "panel_test_support.h"
#include "temp_dir.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
std::unique_ptr<hushwell_CocoaViewFactory> NewFactory(NSBundle* bundle) {
    Class c = bundle->classNamed("hushwell_CocoaViewFactory");
    if (!c) return nullptr;
    return std::unique_ptr<hushwell_CocoaViewFactory>(
        dynamic_cast<hushwell_CocoaViewFactory*>(c->alloc().release()));
}
} // namespace

TEST(Factory, AnswersVersionZeroAndItsName) {
    auto f = NewFactory(PanelBundle());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->interfaceVersion(), 0u);
    EXPECT_EQ(f->description(), "Hushwell Plug-In");
}

TEST(Factory, EachRequestLoadsAFreshPanelOfTheResourcesSize) {
    auto f = NewFactory(PanelBundle());
    Unit unit;
    CapturedLog log;
    std::unique_ptr<NSView> a = f->uiViewForAudioUnit(unit, NSMakeSize(10, 10));
    EXPECT_EQ(f->uiFreshlyLoadedView, nullptr);
    std::unique_ptr<NSView> b = f->uiViewForAudioUnit(unit, NSMakeSize(2000, 2000));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->frame(), NSMakeRect(0, 0, 640, 440));
    EXPECT_EQ(b->frame(), NSMakeRect(0, 0, 640, 440));
    EXPECT_EQ(log.starting("awake from NIB....").size(), 2u);
    auto* panel = dynamic_cast<hushwell_CocoaView*>(a.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->mBackgroundColor, NSColor::whiteColor());
    EXPECT_EQ(panel->mAU, static_cast<AudioUnit>(unit));
    EXPECT_NE(panel->graphView, nullptr);
    EXPECT_NE(panel->theBox, nullptr);
    EXPECT_NE(panel->imgView, nullptr);
    a.reset();
    b.reset();
    Deliver(); // the listeners went with the panels: nothing is left to deliver to them
}

TEST(Factory, AResourceThatCannotBeLoadedGivesNoViewAndOneLogLine) {
    hwtest::TempDir dir;
    const std::string folder = dir.file("Broken.bundle");
    dir.write("Broken.bundle/Contents/Info", "CFBundleIdentifier = com.tarvo.test.nonib\n");
    // A resource naming an outlet the panel does not have.
    dir.write("Broken.bundle/Contents/Resources/CocoaView.xml",
              "<?xml version=\"1.0\"?>\n<interface format=\"1\">\n"
              "  <object id=\"panel\" class=\"hushwell_CocoaView\" frame=\"0 0 10 10\"/>\n"
              "  <outlet object=\"owner\" name=\"uiFreshlyLoadedView\" destination=\"panel\"/>\n"
              "  <outlet object=\"panel\" name=\"noSuchOutlet\" destination=\"panel\"/>\n"
              "</interface>\n");
    NSBundle* bundle = PanelBundleAt(folder);
    ASSERT_NE(bundle, nullptr);
    auto f = NewFactory(bundle);
    Unit unit;
    CapturedLog log;
    EXPECT_EQ(f->uiViewForAudioUnit(unit, NSMakeSize(100, 100)), nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Unable to load nib for view."});
    EXPECT_EQ(f->uiFreshlyLoadedView, nullptr);
    // No listener was made, so no value comes back.
    Deliver();
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(Panel, ARedrawOfAPartFillsOnlyThatPartWhite) {
    PanelHost h;
    std::vector<HWDrawOp> ops;
    {
        CurrentRecording recording;
        h.panel->displayRect(NSMakeRect(3, 4, 10, 12)); // over no control
        ops = recording.ops();
    }
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, HWDrawOp::Kind::FillRect);
    EXPECT_EQ(ops[0].rect, NSMakeRect(3, 4, 10, 12));
    EXPECT_EQ(ops[0].color, NSColor::whiteColor());
}

TEST(Panel, APanelNeverBoundTouchesNoListenerWhenItGoes) {
    Class c = PanelBundle()->classNamed("hushwell_CocoaView");
    ASSERT_NE(c, nullptr);
    CapturedLog log;
    HWListenerInjectFault(kHWFault_RemoveParameter, 0, -50);
    HWListenerInjectFault(kHWFault_ListenerDispose, 0, -50);
    c->alloc(NSMakeRect(0, 0, 100, 100)).reset();
    HWListenerClearFaults();
    EXPECT_TRUE(log.lines.empty());
}

// The sliders produce the parameters' own values (no scaling), over the ranges the parameters
// report; the correction frequencies cover both 44.1 and 48 kHz (sr / 4 and sr / 2).
TEST(Panel, SlidersSpanTheParametersRanges) {
    PanelHost h;
    hushwell_CocoaView& p = *h.panel;
    struct Case {
        NSSlider* slider;
        double min, max;
    } cases[] = {
        {p.uiParam1Slider, 0, 100},       {p.uiParam2Slider, 0, 0.1},
        {p.uiParam3Slider, 20, 12000},    {p.uiParam4Slider, -10, 10},
        {p.uiParam5Slider, 11025, 24000}, {p.uiParam6Slider, -10, 10},
        {p.uiParam7Slider, 500, 10000},   {p.uiParam8Slider, 20, 12000},
        {p.uiParam9Slider, 20, 12000},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.slider->minValue(), c.min);
        EXPECT_DOUBLE_EQ(c.slider->maxValue(), c.max);
    }
    EXPECT_EQ(p.uiBypassButton->title(), "Bypass");
    EXPECT_EQ(p.uiBypassButton->buttonType(), NSButtonType::PushOnPushOff);
    // Every field the user types into takes numbers only; the shared readout is not typed into.
    for (NSTextField* f : {p.frequencyField, p.intensityField, p.widthField, p.phaseAdjustField,
                           p.uiParam0TextField})
        EXPECT_TRUE(f->isNumeric() && f->isEditable());
    EXPECT_FALSE(p.freqCorrectField->isEditable());
}
