// Buttons: push buttons and check boxes, with on/off state.
#include "AppKit/NSButton.h"
#include "AppKit/NSBezierPath.h"
#include "AppKit/NSGraphics.h"
#include "AppKit/NSText.h"

namespace {
// An on/off push button that is on: an orange face, with its bevel's light and shade.
constexpr NSColor kOnFace{1.0, 0.7, 0.18, 1}, kOnLight{1, 0.86, 0.55, 1},
    kOnShade{0.62, 0.38, 0.02, 1};
} // namespace

// A momentary button holds no state, so changing to that type drops an earlier on. The other types
// keep the state they had.
void NSButton::setButtonType(NSButtonType type) {
    mType = type;
    if (type == NSButtonType::MomentaryPushIn) mState = NSControlStateValueOff;
    setNeedsDisplay(true);
}

void NSButton::setTitle(const std::string& title) {
    mTitle = title;
    setNeedsDisplay(true);
}

// Reduces every value to on or off: anything but zero is on, and a momentary button stays off
// whatever is asked. The comparison comes after this, so going from 1 to 2 causes no redraw.
void NSButton::setState(NSControlStateValue value) {
    NSControlStateValue s = mType != NSButtonType::MomentaryPushIn && value != 0
                                ? NSControlStateValueOn
                                : NSControlStateValueOff;
    if (s == mState) return;
    mState = s;
    setNeedsDisplay(true);
}

// Text that is not a number counts as 0.
void NSButton::setStringValue(const std::string& text) {
    double v = 0;
    setDoubleValue(HWLocalizedNumberFromString(text, v) ? v : 0);
}

void NSButton::performClick() {
    if (!isEnabled()) return;
    // The state changes before the action is sent, so a target that reads the button sees the new
    // value.
    if (mType != NSButtonType::MomentaryPushIn) setState(mState ? 0 : 1);
    sendActionToTarget();
}

bool NSButton::inside(const NSEvent& event) const {
    return mouse(convertPoint(event.locationInWindow(), nullptr), bounds());
}

// A press only highlights; the state changes and the action is sent in mouseUp, which lets the
// user drag off the button to cancel.
void NSButton::mouseDown(const NSEvent& event) {
    if (!isEnabled()) return;
    mHighlighted = inside(event);
    setNeedsDisplay(true);
}

void NSButton::mouseDragged(const NSEvent& event) {
    if (!isEnabled()) return;
    bool in = inside(event);
    // Redraws only when the pointer crosses the button's edge, not on every movement.
    if (in != mHighlighted) {
        mHighlighted = in;
        setNeedsDisplay(true);
    }
}

void NSButton::mouseUp(const NSEvent& event) {
    if (!isEnabled()) return;
    // The highlight is cleared before performClick, so the action already finds the button
    // released. A release outside the bounds ends here, with no change of state and no action.
    mHighlighted = false;
    setNeedsDisplay(true);
    if (inside(event)) performClick();
}

void NSButton::drawRect(NSRect) {
    NSRect b = bounds();
    NSDictionary attrs;
    attrs.setObject(NSFont::systemFontOfSize(12), NSFontAttributeName);
    attrs.setObject(isEnabled() ? NSColor::blackColor() : NSColor::grayColor(),
                    NSForegroundColorAttributeName);
    if (mType == NSButtonType::Switch) {
        double side = 14;
        NSRect box = NSMakeRect(1, (b.size.height - side) / 2, side, side);
        NSColor::whiteColor().setFill();
        NSRectFill(box);
        NSColor::colorWithDeviceWhite(0.4, 1).setFill();
        NSFrameRect(box);
        // While a check box is held down its tick shows even if the state is off, in grey instead
        // of black.
        if (mState || mHighlighted) {
            // If no path can be made, only the tick is left out; the box and title are still
            // drawn.
            if (auto tick = NSBezierPath::bezierPath()) {
                tick->moveToPoint(NSMakePoint(box.origin.x + 3, box.origin.y + 7));
                tick->lineToPoint(NSMakePoint(box.origin.x + 6, box.origin.y + 3));
                tick->lineToPoint(NSMakePoint(box.origin.x + 11, box.origin.y + 11));
                (mState ? NSColor::blackColor() : NSColor::grayColor()).setStroke();
                tick->setLineWidth(2);
                tick->stroke();
            }
        }
        NSStringDrawInRect(
            mTitle, NSMakeRect(side + 6, 0, b.size.width - side - 6, b.size.height - 1), attrs);
        return;
    }
    // Held down, or on, the button is pressed in: the shade falls on its top and left inner
    // edges instead of its bottom and right ones, and the title moves down and right. On also
    // takes the highlight colour, so that the state reads at a glance.
    const bool on = mType == NSButtonType::PushOnPushOff && mState;
    // A momentary button looks pressed only while highlighted, whereas a push-on push-off one
    // stays so for as long as it is on.
    const bool pressed = mHighlighted || on;
    const NSColor face = on ? kOnFace : NSColor::colorWithDeviceWhite(pressed ? 0.8 : 0.93, 1);
    face.setFill();
    NSRectFill(b);
    const NSColor light = on ? kOnLight : NSColor::whiteColor();
    const NSColor shade = on ? kOnShade : NSColor::colorWithDeviceWhite(0.62, 1);
    const double w = b.size.width, h = b.size.height, bevel = 2;
    (pressed ? light : shade).setFill(); // bottom and right
    NSRectFill(NSMakeRect(1, 1, w - 2, bevel));
    NSRectFill(NSMakeRect(w - 1 - bevel, 1, bevel, h - 2));
    (pressed ? shade : light).setFill(); // top and left
    // These two bars are painted after the bottom and right ones, so they win where the bars
    // overlap, at the top right and bottom left corners.
    NSRectFill(NSMakeRect(1, h - 1 - bevel, w - 2, bevel));
    NSRectFill(NSMakeRect(1, 1, bevel, h - 2));
    NSColor::colorWithDeviceWhite(0.4, 1).setFill();
    // Drawn last, at the very edge; the bevel bars start one unit further in to leave room for it.
    NSFrameRect(b);
    NSMutableParagraphStyle centred;
    centred.setAlignment(NSTextAlignmentCenter);
    attrs.setObject(centred, NSParagraphStyleAttributeName);
    const double sink = pressed ? 1 : 0;
    // When pressed, the title's rectangle moves one unit right and one down: its origin goes from
    // (2, 0) to (3, -1). A button 24 high gives it a height of 20.
    NSStringDrawInRect(mTitle, NSMakeRect(2 + sink, -sink, w - 4, h / 2 + 8), attrs);
}
