// Controls on real pixels: the slider's knob follows its value, a text field fills white and
// frames itself (blue while editing), shows its insertion point and one line of text, a check
// box shows its state, an on/off button that is on is pressed in and coloured, hidden views draw
// nothing; text measures as wide as it draws.
#include "pixel_scan.h"
#include <AppKit/AppKit.h>
#include <AppKit/HWCairoContext.h>
#include <gtest/gtest.h>

using hwtest::Ink;
using hwtest::InkIn;

namespace {
struct Pixels : ::testing::Test {
    Pixels() : window(std::make_unique<NSView>(NSMakeRect(0, 0, 200, 100))) {}
    template <class T> T* Add(NSRect frame) {
        return static_cast<T*>(window.contentView()->addSubview(std::make_unique<T>(frame)));
    }
    // Draws the whole window afresh onto a transparent surface.
    void Draw() {
        surface = std::make_unique<HWCairoContext>(200, 100);
        NSGraphicsContext::pushCurrentContext(surface.get());
        window.contentView()->display();
        NSGraphicsContext::restoreCurrentContext();
    }
    HWPixel At(int x, int y) const { return surface->pixelAt(x, y); }
    int DarkIn(NSRect r) const {
        int n = 0;
        for (int y = int(NSMinY(r)); y < int(NSMaxY(r)); ++y)
            for (int x = int(NSMinX(r)); x < int(NSMaxX(r)); ++x) {
                HWPixel p = At(x, y);
                n += p.a == 255 && p.r < 100 && p.g < 100 && p.b < 100;
            }
        return n;
    }
    NSWindow window;
    std::unique_ptr<HWCairoContext> surface;
};
const HWPixel kWhite{255, 255, 255, 255};
const HWPixel kClear{0, 0, 0, 0};
} // namespace

TEST_F(Pixels, TheSliderKnobSitsAtItsValue) {
    auto* s = Add<NSSlider>(NSMakeRect(0, 0, 112, 20));
    s->setDoubleValue(0.5); // knob centre at 6 + 50
    Draw();
    EXPECT_EQ(At(56, 10), kWhite);
    HWPixel track = At(20, 10);
    EXPECT_EQ(track.a, 255);
    EXPECT_NEAR(track.r, 0.7 * 255, 1.5);
    EXPECT_EQ(At(20, 17), kClear); // above the track, away from the knob
    s->setDoubleValue(1);
    Draw();
    EXPECT_EQ(At(106, 10), kWhite);
    EXPECT_NEAR(At(56, 10).r, 0.7 * 255, 1.5);
}

TEST_F(Pixels, ATextFieldFillsWhiteAndFramesBlueWhileEditing) {
    auto* f = Add<NSTextField>(NSMakeRect(0, 40, 80, 22));
    Draw();
    EXPECT_EQ(At(40, 51), kWhite);
    HWPixel frame = At(0, 50);
    EXPECT_EQ(frame.r, frame.b); // grey
    ASSERT_TRUE(window.makeFirstResponder(f));
    Draw();
    frame = At(0, 50);
    EXPECT_GT(frame.b, frame.r + 100);
    f->setHidden(true);
    Draw();
    EXPECT_EQ(At(40, 51), kClear);
}

TEST_F(Pixels, AnEditedFieldShowsWhereTypingGoes) {
    // The field's text runs 4 units in from either side: 4 to 76 for an 80-unit field.
    struct Case {
        NSTextAlignment alignment;
        int emptyCaretX; // an empty field's insertion point: the text's start or its end
    } cases[] = {{NSTextAlignment::Left, 4}, {NSTextAlignment::Right, 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emptyCaretX);
        auto* f = Add<NSTextField>(NSMakeRect(0, 40, 80, 22));
        f->setAlignment(c.alignment);
        NSRect column = NSMakeRect(c.emptyCaretX, 44, 1, 14);
        Draw();
        EXPECT_EQ(DarkIn(column), 0);
        ASSERT_TRUE(window.makeFirstResponder(f));
        Draw();
        EXPECT_GE(DarkIn(column), 10); // a line most of the 12-point text's height
        window.makeFirstResponder(nullptr);
        f->removeFromSuperview();
    }
    // After typed text the line follows it: one dark column more, right of the last glyph.
    auto* f = Add<NSTextField>(NSMakeRect(0, 40, 80, 22));
    ASSERT_TRUE(window.makeFirstResponder(f));
    window.sendEvent(NSEvent::keyEventWithType(NSEventType::KeyDown, "1"));
    window.sendEvent(NSEvent::keyEventWithType(NSEventType::KeyDown, "2"));
    auto rightmostDark = [&] {
        int right = -1;
        for (int x = 2; x < 78; ++x)
            if (DarkIn(NSMakeRect(x, 44, 1, 14)) > 0) right = x;
        return right;
    };
    Draw();
    int withCaret = rightmostDark();
    EXPECT_GE(DarkIn(NSMakeRect(withCaret, 44, 1, 14)), 10);
    window.sendEvent(NSEvent::keyEventWithType(NSEventType::KeyDown, "\r"));
    EXPECT_EQ(f->stringValue(), "12");
    Draw();
    int textOnly = rightmostDark();
    EXPECT_GT(textOnly, 4);
    EXPECT_GT(withCaret, textOnly);
    EXPECT_LT(withCaret, textOnly + 4);
}

TEST_F(Pixels, ACheckBoxShowsItsState) {
    auto* b = Add<NSButton>(NSMakeRect(0, 70, 100, 22));
    b->setButtonType(NSButtonType::Switch);
    NSRect box = NSMakeRect(2, 75, 13, 13); // inside the 14-point square's frame
    Draw();
    EXPECT_EQ(DarkIn(NSInsetRect(box, 1, 1)), 0);
    b->setState(NSControlStateValueOn);
    Draw();
    EXPECT_GT(DarkIn(NSInsetRect(box, 1, 1)), 10);
}

TEST_F(Pixels, ATextFieldShowsOneLineAndClipsWhatIsWider) {
    // Twenty digits are about twice as wide as the field's text, which runs from 4 to 76.
    const std::string wide(20, '8');
    for (NSTextAlignment a :
         {NSTextAlignment::Left, NSTextAlignment::Center, NSTextAlignment::Right}) {
        SCOPED_TRACE(int(a));
        auto* f = Add<NSTextField>(NSMakeRect(0, 40, 80, 22));
        f->setAlignment(a);
        // Inside the frame: white, and the text in black and its greys.
        const NSRect inside = NSInsetRect(f->frame(), 2, 2);
        f->setStringValue("8");
        Draw();
        Ink one = InkIn(*surface, inside, 180);
        f->setStringValue(wide);
        Draw();
        Ink line = InkIn(*surface, inside, 180);
        EXPECT_TRUE(one.oneBand());
        EXPECT_EQ(line.rows, one.rows); // the digit's own rows, no second line
        EXPECT_LE(line.left, 5);
        EXPECT_GE(line.right, 74);
        // The side the alignment holds keeps its glyph where a short text has it.
        if (a == NSTextAlignment::Left) {
            EXPECT_EQ(line.left, one.left);
        } else if (a == NSTextAlignment::Right) {
            EXPECT_EQ(line.right, one.right);
        }
        f->removeFromSuperview();
    }
}

TEST_F(Pixels, TextMeasuresAsWideAsItDraws) {
    NSDictionary attrs; // the 12-point system font
    NSMutableParagraphStyle style;
    style.setLineBreakMode(NSLineBreakByClipping);
    attrs.setObject(style, NSParagraphStyleAttributeName);
    const std::string text = "Bypass 0.01014";
    NSSize size = NSStringSizeWithAttributes(text, attrs);
    surface = std::make_unique<HWCairoContext>(200, 100);
    NSGraphicsContext::pushCurrentContext(surface.get());
    NSColor::whiteColor().setFill(); // ink is dark on an opaque ground
    NSRectFill(NSMakeRect(0, 0, 200, 100));
    NSStringDrawInRect(text, NSMakeRect(10, 40, 180, 20), attrs);
    NSGraphicsContext::restoreCurrentContext();
    Ink ink = InkIn(*surface, NSMakeRect(0, 0, 200, 100));
    // The advance and the ink differ by the glyphs' side bearings, under a unit each.
    EXPECT_NEAR(ink.right + 1 - ink.left, size.width, 2);
    EXPECT_GE(ink.left, 10);
    EXPECT_GE(size.height, 12);
    EXPECT_LE(size.height, 20);
    // Twice the font, twice the size; nothing for no text or text that is not UTF-8.
    NSDictionary big = attrs;
    big.setObject(NSFont::systemFontOfSize(24), NSFontAttributeName);
    EXPECT_NEAR(NSStringSizeWithAttributes(text, big).width, 2 * size.width, 0.02 * size.width);
    EXPECT_EQ(NSStringSizeWithAttributes("", attrs).width, 0);
    EXPECT_EQ(NSStringSizeWithAttributes("\xff", attrs), NSMakeSize(0, 0));
}

TEST_F(Pixels, AnOnOffButtonThatIsOnIsPressedInAndInTheHighlightColour) {
    auto* b = Add<NSButton>(NSMakeRect(10, 30, 100, 28));
    b->setButtonType(NSButtonType::PushOnPushOff);
    b->setTitle("Bypass");
    struct Look {
        HWPixel face;
        int top, bottom; // brightness of the rows just inside the frame, at the middle
        Ink title;
    };
    auto look = [&] {
        Draw();
        auto brightness = [](HWPixel p) { return (p.r + p.g + p.b) / 3; };
        return Look{At(16, 44), brightness(At(60, 56)), brightness(At(60, 31)),
                    InkIn(*surface, NSInsetRect(b->frame(), 4, 4))};
    };
    auto grey = [](HWPixel p) { return p.r == p.g && p.g == p.b; };
    const Look off = look();
    EXPECT_TRUE(grey(off.face));
    EXPECT_GT(off.top, off.bottom + 40); // raised: lit from above
    ASSERT_GT(off.title.count, 20);
    // Held down: pressed in, the title a unit down and right, still grey.
    window.sendEvent(NSEvent::mouseEventWithType(NSEventType::LeftMouseDown, NSMakePoint(60, 44)));
    const Look held = look();
    EXPECT_TRUE(grey(held.face));
    EXPECT_LT(held.top + 40, held.bottom);
    EXPECT_EQ(held.title.left, off.title.left + 1);
    EXPECT_EQ(held.title.top, off.title.top - 1);
    window.sendEvent(NSEvent::mouseEventWithType(NSEventType::LeftMouseUp, NSMakePoint(60, 44)));
    ASSERT_EQ(b->state(), NSControlStateValueOn);
    // On: pressed in as well, and a colour no grey is.
    const Look on = look();
    EXPECT_GT(on.face.r, on.face.b + 100);
    EXPECT_LT(on.top + 40, on.bottom);
    EXPECT_EQ(on.title.left, off.title.left + 1);
    EXPECT_EQ(on.title.top, off.title.top - 1);
    b->setState(NSControlStateValueOff);
    EXPECT_EQ(look().face, off.face);
}
