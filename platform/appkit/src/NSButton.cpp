// Buttons: push buttons and check boxes, with on/off state.
#include "AppKit/NSButton.h"
#include "AppKit/NSBezierPath.h"
#include "AppKit/NSGraphics.h"
#include "AppKit/NSText.h"

void NSButton::setButtonType(NSButtonType type) {
    mType = type;
    if (type == NSButtonType::MomentaryPushIn) mState = NSControlStateValueOff;
    setNeedsDisplay(true);
}

void NSButton::setTitle(const std::string& title) {
    mTitle = title;
    setNeedsDisplay(true);
}

void NSButton::setState(NSControlStateValue value) {
    NSControlStateValue s = mType != NSButtonType::MomentaryPushIn && value != 0
                                ? NSControlStateValueOn
                                : NSControlStateValueOff;
    if (s == mState) return;
    mState = s;
    setNeedsDisplay(true);
}

void NSButton::setStringValue(const std::string& text) {
    double v = 0;
    setDoubleValue(HWLocalizedNumberFromString(text, v) ? v : 0);
}

void NSButton::performClick() {
    if (!isEnabled()) return;
    if (mType != NSButtonType::MomentaryPushIn) setState(mState ? 0 : 1);
    sendActionToTarget();
}

bool NSButton::inside(const NSEvent& event) const {
    return mouse(convertPoint(event.locationInWindow(), nullptr), bounds());
}

void NSButton::mouseDown(const NSEvent& event) {
    if (!isEnabled()) return;
    mHighlighted = inside(event);
    setNeedsDisplay(true);
}

void NSButton::mouseDragged(const NSEvent& event) {
    if (!isEnabled()) return;
    bool in = inside(event);
    if (in != mHighlighted) {
        mHighlighted = in;
        setNeedsDisplay(true);
    }
}

void NSButton::mouseUp(const NSEvent& event) {
    if (!isEnabled()) return;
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
        if (mState || mHighlighted) {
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
    bool in = mHighlighted || (mType == NSButtonType::PushOnPushOff && mState);
    NSColor::colorWithDeviceWhite(in ? 0.75 : 0.93, 1).setFill();
    NSRectFill(b);
    NSColor::colorWithDeviceWhite(0.4, 1).setFill();
    NSFrameRect(b);
    NSMutableParagraphStyle centred;
    centred.setAlignment(NSTextAlignmentCenter);
    attrs.setObject(centred, NSParagraphStyleAttributeName);
    NSStringDrawInRect(mTitle, NSMakeRect(2, 0, b.size.width - 4, b.size.height / 2 + 8), attrs);
}
