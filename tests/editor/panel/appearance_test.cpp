// What the panel looks like on real pixels: every field shows its value whole on one line,
// and the Bypass button that is on is pressed in and coloured.
#include "panel_test_support.h"
#include "pixel_scan.h"
#include <AppKit/HWCairoContext.h>
#include <gtest/gtest.h>
#include <memory>

namespace {
std::unique_ptr<HWCairoContext> Render(NSView& panel) {
    NSRect b = panel.bounds();
    auto picture = std::make_unique<HWCairoContext>(int(b.size.width), int(b.size.height));
    NSGraphicsContext::pushCurrentContext(picture.get());
    panel.display();
    NSGraphicsContext::restoreCurrentContext();
    return picture;
}

void Set(PanelHost& h, AudioUnitParameterID id, float value) {
    AudioUnitParameter param{h.unit, id, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &param, value, 0), noErr);
}
} // namespace

TEST(Appearance, EveryFieldShowsItsValueWholeOnOneLine) {
    using P = hushwell_CocoaView;
    struct Case {
        NSTextField* P::*field;
        AudioUnitParameterID id;
        float value;
        const char* shown;
    } cases[] = {
        // The top of the Phase range, a value from its slider, and values beyond the range.
        {&P::phaseAdjustField, 2, 0.1f, "0.10000"},
        {&P::phaseAdjustField, 2, 0.010144928f, "0.01014"},
        {&P::phaseAdjustField, 2, -0.05f, "-0.05000"},
        {&P::phaseAdjustField, 2, 12345.678f, "12345.7"}, // fewer decimals
        {&P::frequencyField, 7, 1e30f, "1e+30"},
        {&P::frequencyField, 7, -1e30f, "-1e+30"},
        {&P::frequencyField, 7, 9999.9f, "9999"},
        {&P::intensityField, 1, -100, "-100"},
        {&P::widthField, 8, 1e9f, "1e+09"},
        {&P::freqCorrectField, 5, 24000, "24000"},
        {&P::freqCorrectField, 3, -1.5e20f, "-1.5e+20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        PanelHost h;
        Deliver(); // the instance's values first: the readout shows the one set last
        Set(h, c.id, c.value);
        Deliver();
        NSTextField* field = h.panel->*c.field;
        EXPECT_EQ(field->stringValue(), c.shown);
        auto picture = Render(*h.panel);
        // Inside the field's frame: white, and the text in black and its greys.
        NSRect f = field->frame();
        hwtest::Ink ink = hwtest::InkIn(*picture, NSInsetRect(f, 2, 2), 180);
        EXPECT_TRUE(ink.oneBand());
        EXPECT_LE(ink.height(), 12); // one line of the 12-point font
        // Whole: within the columns its text is clipped to, 4 units inside the field.
        EXPECT_GE(ink.left, NSMinX(f) + 4);
        EXPECT_LE(ink.right, NSMaxX(f) - 5);
        EXPECT_TRUE(field->fitsText(c.shown));
    }
}

TEST(Appearance, BypassOnIsPressedInAndColoured) {
    PanelHost h;
    Deliver();
    NSButton& bypass = *h.panel->uiBypassButton;
    NSRect b = bypass.frame();
    // Left of the title, and the rows just inside the frame at the top and the bottom.
    auto face = [&](const HWCairoContext& p) {
        return p.pixelAt(int(NSMinX(b)) + 6, int(NSMinY(b) + NSHeight(b) / 2));
    };
    auto edges = [&](const HWCairoContext& p) {
        HWPixel top = p.pixelAt(int(NSMinX(b) + NSWidth(b) / 2), int(NSMaxY(b)) - 2);
        HWPixel bottom = p.pixelAt(int(NSMinX(b) + NSWidth(b) / 2), int(NSMinY(b)) + 1);
        return (top.r + top.g + top.b) - (bottom.r + bottom.g + bottom.b);
    };
    auto off = Render(*h.panel);
    h.click(&bypass);
    ASSERT_EQ(h.unit.Param(0), 1.0f);
    auto on = Render(*h.panel);
    HWPixel offFace = face(*off), onFace = face(*on);
    EXPECT_EQ(offFace.r, offFace.b); // grey
    EXPECT_GT(onFace.r, onFace.b + 100);
    EXPECT_GT(edges(*off), 120); // raised: the top edge lit
    EXPECT_LT(edges(*on), -120); // pressed in: the top edge in shade
}
