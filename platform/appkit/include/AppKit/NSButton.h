// Buttons: a click (press and release inside) sends the action; an on/off button flips its
// state first.
#pragma once
#include "AppKit/NSControl.h"

using NSControlStateValue = long;
inline constexpr NSControlStateValue NSControlStateValueOff = 0;
inline constexpr NSControlStateValue NSControlStateValueOn = 1;

enum class NSButtonType {
    MomentaryPushIn, // state stays off
    PushOnPushOff,   // a push button that stays in while on
    Switch,          // a check box
};

class NSButton : public NSControl {
public:
    // A momentary push button without a title.
    explicit NSButton(NSRect frame) : NSControl(frame) {}

    void setButtonType(NSButtonType type);
    NSButtonType buttonType() const { return mType; }
    const std::string& title() const { return mTitle; }
    void setTitle(const std::string& title);
    NSControlStateValue state() const { return mState; }
    // Any value but 0 is on; a momentary button keeps off.
    void setState(NSControlStateValue value);

    double doubleValue() const override { return double(mState); }
    void setDoubleValue(double value) override { setState(value != 0 && value == value ? 1 : 0); }
    void setFloatValue(float value) override { setDoubleValue(value); }
    std::string stringValue() const override { return mState ? "1" : "0"; }
    void setStringValue(const std::string& text) override;

    // What a click does, without the pointer: flip (an on/off button) and send the action.
    void performClick();
    bool isHighlighted() const { return mHighlighted; }

    void drawRect(NSRect dirtyRect) override;
    void mouseDown(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;

private:
    bool inside(const NSEvent& event) const;
    NSButtonType mType = NSButtonType::MomentaryPushIn;
    std::string mTitle;
    NSControlStateValue mState = NSControlStateValueOff;
    bool mHighlighted = false;
};
