// Controls: a view that sends its action, by selector name, to its target when the user
// changes it. The value setters never send the action; only the user's change does.
#pragma once
#include "AppKit/NSView.h"
#include <string>
#include <vector>

class NSControl : public NSView {
public:
    explicit NSControl(NSRect frame) : NSView(frame) {}

    // The target is not owned; it must outlive the control or be cleared.
    NSObject* target() const { return mTarget; }
    void setTarget(NSObject* target) { mTarget = target; }
    // A selector ("iaParam1Changed:"); empty sends nothing.
    const SEL& action() const { return mAction; }
    void setAction(const SEL& action) { mAction = action; }
    // Calls action on target with this control as the sender; false when nothing was called
    // (no target, or its class has no such action).
    bool sendAction(const SEL& action, NSObject* target);

    // A continuous control sends its action while the user drags, not only at the release.
    bool isContinuous() const { return mContinuous; }
    void setContinuous(bool continuous) { mContinuous = continuous; }
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled);

    // The value as a number and as text. The base control keeps text; number setters show
    // the number in the user's locale, the shortest text that reads back as the same value.
    virtual double doubleValue() const;
    virtual void setDoubleValue(double value);
    virtual float floatValue() const { return float(doubleValue()); }
    virtual void setFloatValue(float value);
    // Truncated toward zero, limited to the int range (NaN gives 0).
    int intValue() const;
    void setIntValue(int value) { setDoubleValue(value); }
    virtual std::string stringValue() const { return mText; }
    virtual void setStringValue(const std::string& text);

protected:
    // What a user's change does: the control's own action to its target.
    bool sendActionToTarget() { return sendAction(mAction, mTarget); }
    std::string mText;

private:
    NSObject* mTarget = nullptr;
    SEL mAction;
    bool mContinuous = false;
    bool mEnabled = true;
};

// Number text in the user's locale (decimal separator NSLocaleDecimalSeparator()).
// The shortest text that reads back as value (as a float for the float form).
std::string HWLocalizedStringFromDouble(double value);
std::string HWLocalizedStringFromFloat(float value);
// Shorter texts for a number too wide to show whole: its exponent form ("1e+30", "-2,5e-07")
// with six decimals down to none, trailing zeros dropped, each text once, longest first.
std::vector<std::string> HWLocalizedCompactStrings(double value);
// Reads a whole decimal number: optional sign, digits with at most one separator, an
// optional exponent; spaces around are allowed. No "nan", "inf" or hexadecimal. False when
// text is anything else or the value overflows a double.
bool HWLocalizedNumberFromString(const std::string& text, double& value);
