// A linear slider: a value kept within its range, set by pressing and dragging the knob.
// Vertical when taller than wide. While the pointer holds it, the window's run loop runs in
// the event-tracking mode.
#pragma once
#include "AppKit/NSControl.h"

class NSSlider : public NSControl {
public:
    // Range 0 to 1, value 0, continuous.
    explicit NSSlider(NSRect frame);

    double minValue() const { return mMin; }
    double maxValue() const { return mMax; }
    // The value is brought into the new range. A minimum above the maximum leaves the value
    // at the minimum.
    void setMinValue(double v);
    void setMaxValue(double v);
    bool isVertical() const { return frame().size.height > frame().size.width; }
    // The knob's size along the track; its centre never leaves the track's inset ends.
    static constexpr double knobThickness = 12;

    double doubleValue() const override { return mValue; }
    // Limited to the range; NaN gives the minimum.
    void setDoubleValue(double value) override;
    void setFloatValue(float value) override { setDoubleValue(value); }
    std::string stringValue() const override;
    void setStringValue(const std::string& text) override;

    // The value the pointer at p (view coordinates) selects.
    double valueForPoint(NSPoint p) const;
    NSRect knobRect() const;

    void drawRect(NSRect dirtyRect) override;
    void mouseDown(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;

private:
    void track(const NSEvent& event);
    double mMin = 0, mMax = 1, mValue = 0;
    double mSentValue = 0;
    bool mTracking = false;
};
