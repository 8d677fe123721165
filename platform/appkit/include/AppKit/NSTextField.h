// Text fields: a label, or an editable field. A click makes an editable field the first
// responder with all its text selected; typing replaces the selection, then adds; the
// backspace key takes the last character; a steady insertion point after the text shows where
// typing goes (the selection instead, while there is one). Enter or Tab ends the edit and sends the
// action (Tab moves on to the next editable field); Escape puts the text back and sends nothing.
// Losing the first-responder role otherwise ends the edit as Enter does, but sends only when
// the text changed.
//
// A field shows one line: text wider than the field is clipped, never wrapped (while the user
// types, its end shows). A number given to the field (setFloatValue, setDoubleValue) is shown
// as the first of its number texts that fits, and the field's value stays that number, not
// what the text reads as, until other text is set or typed: an edit in which nothing is typed
// ends with the number as it was given.
//
// A numeric field (setNumeric) takes only text that reads as a finite float in the user's
// locale; other text is put back at the end of the edit, and nothing is sent; nor is a value
// that is not a finite float. Its number setters and its floatValue use the same locale.
#pragma once
#include "AppKit/NSControl.h"
#include "AppKit/NSText.h"
#include <functional>
#include <optional>
#include <vector>

class NSTextField : public NSControl {
public:
    // Editable, bezeled, drawing a white background, left aligned.
    explicit NSTextField(NSRect frame) : NSControl(frame) {}

    bool isEditable() const { return mEditable; }
    void setEditable(bool editable);
    bool isBezeled() const { return mBezeled; }
    void setBezeled(bool bezeled);
    bool drawsBackground() const { return mDrawsBackground; }
    void setDrawsBackground(bool draws);
    NSTextAlignment alignment() const { return mAlignment; }
    void setAlignment(NSTextAlignment a);
    double fontSize() const { return mFontSize; }
    void setFontSize(double size);
    bool isNumeric() const { return mNumeric; }
    void setNumeric(bool numeric) { mNumeric = numeric; }

    // The text shown: while an edit is in progress, what has been typed.
    std::string stringValue() const override;
    // While the user edits, the typed text stays; the new value is what Escape goes back to.
    void setStringValue(const std::string& text) override;
    // The number last given while the text is still the one shown for it; otherwise the text
    // read as a number (0 when it does not read as one).
    double doubleValue() const override;
    void setDoubleValue(double value) override;
    void setFloatValue(float value) override;

    // The texts a number may be shown as, best first; the field shows the first that fits on
    // its line (the last, clipped, when none does). Without them: the shortest text that
    // reads back as the number, then HWLocalizedCompactStrings.
    using NumberTexts = std::function<std::vector<std::string>(double value)>;
    void setNumberTexts(NumberTexts texts) { mNumberTexts = std::move(texts); }
    // True when text fits on the field's line in its font.
    bool fitsText(const std::string& text) const;

    bool isEditing() const { return mEditing; }

    void drawRect(NSRect dirtyRect) override;
    bool acceptsFirstResponder() const override { return mEditable && isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyDown(const NSEvent& event) override;

private:
    // Ends the edit: false when a numeric field refused the text (put back).
    bool commit();
    void revert();
    void moveToNextField(bool backwards);
    // Until the user types, an edit shows the field's own text.
    std::string shownText() const { return mEditing && mTyped ? mEditText : mText; }
    // The edit text for a key to change, from the field's text at the first key.
    std::string& typedText();
    // Shows value as the first of its texts that fits; shortest is the first of the
    // field's own when it has none given.
    void showNumber(double value, const std::string& shortest);
    NSRect textRect() const;
    NSDictionary textAttributes(NSTextAlignment alignment) const;

    bool mEditable = true, mBezeled = true, mDrawsBackground = true, mNumeric = false;
    NSTextAlignment mAlignment = NSTextAlignment::Left;
    double mFontSize = 12;
    bool mEditing = false, mAllSelected = false, mEnding = false, mTyped = false;
    std::string mEditText;
    std::optional<double> mValue; // the number behind mText
    NumberTexts mNumberTexts;
};
