// Linear sliders: range, value from the pointer, tracking in the event-tracking mode.
#include "AppKit/NSSlider.h"
#include "AppKit/NSBezierPath.h"
#include "AppKit/NSGraphics.h"
#include "AppKit/NSWindow.h"
#include <algorithm>
#include <cmath>

// Maps between a value range and a knob position, and sends the action while the pointer drags the
// knob. valueForPoint and knobRect are inverse mappings over the length left after the knob's
// thickness. mouseDown, mouseDragged and mouseUp form one session guarded by mTracking, and each
// passes the pointer through track. Values enter through setDoubleValue, which keeps them in
// range.
NSSlider::NSSlider(NSRect frame) : NSControl(frame) {
    setContinuous(true);
}

void NSSlider::setMinValue(double v) {
    mMin = v;
    // Pulls the value back into the new range. The redraw below is still needed, because the knob
    // moves even when the value stays the same and setDoubleValue returns early.
    setDoubleValue(mValue);
    setNeedsDisplay(true);
}

void NSSlider::setMaxValue(double v) {
    mMax = v;
    setDoubleValue(mValue);
    setNeedsDisplay(true);
}

void NSSlider::setDoubleValue(double value) {
    // NaN becomes the minimum. The minimum is applied last, so it also wins while mMin is above
    // mMax, as can happen between setting one limit and the other.
    double v = std::isnan(value) ? mMin : std::max(mMin, std::min(value, mMax));
    if (v == mValue) return;
    mValue = v;
    setNeedsDisplay(true);
}

std::string NSSlider::stringValue() const {
    return HWLocalizedStringFromDouble(mValue);
}

void NSSlider::setStringValue(const std::string& text) {
    double v = 0;
    // Text that is no number counts as 0 and is then clamped: in a range of 5 to 10 it gives 5.
    setDoubleValue(HWLocalizedNumberFromString(text, v) ? v : 0);
}

double NSSlider::valueForPoint(NSPoint p) const {
    NSRect b = bounds();
    double length = isVertical() ? b.size.height : b.size.width;
    double along = isVertical() ? p.y : p.x;
    double span = length - knobThickness;
    if (!(span > 0) || !(mMax > mMin)) return mMin;
    // The knob's centre follows the pointer, hence the half thickness. With a span of 100 and a
    // range of 0 to 10, a point 25 past the half knob gives 0.25 and so 2.5; points beyond either
    // end stick to the limits.
    double fraction = std::clamp((along - knobThickness / 2) / span, 0.0, 1.0);
    return std::clamp(mMin + fraction * (mMax - mMin), mMin, mMax);
}

NSRect NSSlider::knobRect() const {
    NSRect b = bounds();
    double fraction = mMax > mMin ? (mValue - mMin) / (mMax - mMin) : 0;
    if (isVertical()) {
        double y = fraction * (b.size.height - knobThickness);
        return NSMakeRect(0, y, b.size.width, knobThickness);
    }
    double x = fraction * (b.size.width - knobThickness);
    return NSMakeRect(x, 0, knobThickness, b.size.height);
}

void NSSlider::drawRect(NSRect) {
    NSRect b = bounds();
    NSRect track =
        isVertical()
            ? NSMakeRect(b.size.width / 2 - 2, knobThickness / 2, 4, b.size.height - knobThickness)
            : NSMakeRect(knobThickness / 2, b.size.height / 2 - 2, b.size.width - knobThickness, 4);
    NSColor::colorWithDeviceWhite(0.7, 1).setFill();
    NSRectFillUsingOperation(track, NSCompositeSourceOver);
    NSRect k = knobRect();
    // The knob is a circle that shrinks to fit a slider thinner than knobThickness, centred across
    // the track.
    double d = std::min(knobThickness, isVertical() ? k.size.width : k.size.height);
    NSRect knob = isVertical() ? NSMakeRect(k.origin.x + (k.size.width - d) / 2, k.origin.y, d, d)
                               : NSMakeRect(k.origin.x, k.origin.y + (k.size.height - d) / 2, d, d);
    if (auto path = NSBezierPath::bezierPath()) {
        // Half a unit of inset keeps the one-unit stroke inside the knob's square.
        path->appendBezierPathWithOvalInRect(NSInsetRect(knob, 0.5, 0.5));
        (isEnabled() ? NSColor::whiteColor() : NSColor::colorWithDeviceWhite(0.9, 1)).setFill();
        path->fill();
        NSColor::colorWithDeviceWhite(0.4, 1).setStroke();
        path->setLineWidth(1);
        path->stroke();
    }
}

void NSSlider::track(const NSEvent& event) {
    setDoubleValue(valueForPoint(convertPoint(event.locationInWindow(), nullptr)));
}

void NSSlider::mouseDown(const NSEvent& event) {
    if (!isEnabled()) return;
    mTracking = true;
    if (NSWindow* w = window()) w->beginTracking(this);
    track(event);
    if (isContinuous()) {
        // Noted before the action runs, so that mouseUp can tell whether the value has changed
        // since it was last sent.
        mSentValue = mValue;
        sendActionToTarget();
    }
}

void NSSlider::mouseDragged(const NSEvent& event) {
    if (!mTracking) return;
    double before = mValue;
    track(event);
    if (isContinuous() && mValue != before) {
        mSentValue = mValue;
        sendActionToTarget();
    }
}

void NSSlider::mouseUp(const NSEvent& event) {
    if (!mTracking) return;
    track(event);
    mTracking = false;
    // The release ends tracking first, so that what the action causes is delivered in the
    // default mode again.
    if (NSWindow* w = window()) w->endTracking(this);
    // A continuous slider stays quiet on release if the last value was already sent; a
    // non-continuous one sends its only action here.
    if (!isContinuous() || mValue != mSentValue) sendActionToTarget();
}
