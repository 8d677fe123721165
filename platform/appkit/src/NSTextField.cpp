// Text fields: editing with the first-responder role, commit and revert, numeric fields, the
// number behind the text.
#include "AppKit/NSTextField.h"
#include "AppKit/NSGraphics.h"
#include "AppKit/NSWindow.h"
#include <cmath>
#include <functional>

// Runs text editing around the first-responder role and keeps a number behind the text.
// becomeFirstResponder starts an edit with everything selected; keyDown then works on mEditText,
// obtained through typedText, until commit takes it over or revert drops it. mTyped tells whether
// mEditText counts, and mEnding stops resignFirstResponder from committing again while keyDown
// itself gives up the role. mValue holds the exact number last set, which the text may show
// shortened, until new text replaces it.
void NSTextField::setEditable(bool editable) {
    mEditable = editable;
    if (!editable && mEditing)
        if (NSWindow* w = window()) w->makeFirstResponder(nullptr);
    setNeedsDisplay(true);
}

void NSTextField::setBezeled(bool bezeled) {
    mBezeled = bezeled;
    setNeedsDisplay(true);
}

void NSTextField::setDrawsBackground(bool draws) {
    mDrawsBackground = draws;
    setNeedsDisplay(true);
}

void NSTextField::setAlignment(NSTextAlignment a) {
    mAlignment = a;
    setNeedsDisplay(true);
}

void NSTextField::setFontSize(double size) {
    mFontSize = size;
    setNeedsDisplay(true);
}

std::string NSTextField::stringValue() const {
    return shownText();
}

void NSTextField::setStringValue(const std::string& text) {
    NSControl::setStringValue(text);
    // The new text is now the only source of the number; a kept mValue would make doubleValue
    // return the old one.
    mValue.reset();
}

double NSTextField::doubleValue() const {
    // The stored number beats the text, which may be rounded: a field showing "0.33" for a third
    // still returns the third. Once the user has typed, the text decides.
    if (mValue && !(mEditing && mTyped)) return *mValue;
    double v = 0;
    return HWLocalizedNumberFromString(shownText(), v) ? v : 0;
}

void NSTextField::setDoubleValue(double value) {
    showNumber(value, HWLocalizedStringFromDouble(value));
}

void NSTextField::setFloatValue(float value) {
    showNumber(value, HWLocalizedStringFromFloat(value));
}

void NSTextField::showNumber(double value, const std::string& shortest) {
    std::vector<std::string> texts;
    if (mNumberTexts) {
        texts = mNumberTexts(value);
    } else {
        // The shortest exact form is tried first, then the compact ones in the order given;
        // mNumberTexts, when set, replaces the whole list.
        texts = HWLocalizedCompactStrings(value);
        texts.insert(texts.begin(), shortest);
    }
    std::string shown;
    for (const std::string& text : texts) {
        // Assigned before the test, so if no text fits the last candidate is shown.
        shown = text;
        if (fitsText(text)) break;
    }
    setStringValue(shown);
    // Must follow setStringValue, which clears mValue.
    mValue = value;
}

NSRect NSTextField::textRect() const {
    NSRect b = bounds();
    // For bounds of 100 by 24 and a font size of 12, the height is 18, y is 3 and the width is 92.
    double h = mFontSize + 6;
    return NSMakeRect(4, (b.size.height - h) / 2, b.size.width - 8, h);
}

NSDictionary NSTextField::textAttributes(NSTextAlignment alignment) const {
    NSDictionary attrs;
    attrs.setObject(NSFont::systemFontOfSize(mFontSize), NSFontAttributeName);
    NSMutableParagraphStyle style;
    style.setAlignment(alignment);
    style.setLineBreakMode(NSLineBreakByClipping);
    attrs.setObject(style, NSParagraphStyleAttributeName);
    attrs.setObject(isEnabled() ? NSColor::blackColor() : NSColor::grayColor(),
                    NSForegroundColorAttributeName);
    return attrs;
}

bool NSTextField::fitsText(const std::string& text) const {
    return NSStringSizeWithAttributes(text, textAttributes(mAlignment)).width <=
           textRect().size.width;
}

bool NSTextField::becomeFirstResponder() {
    if (!acceptsFirstResponder()) return false;
    mEditing = true;
    mAllSelected = true;
    // mEditText may still hold an earlier edit; with mTyped false, typedText refreshes it at the
    // first change.
    mTyped = false;
    setNeedsDisplay(true);
    return true;
}

bool NSTextField::resignFirstResponder() {
    if (!mEditing || mEnding) return true;
    // Worked out before commit, which resets mTyped.
    bool changed = mTyped && mEditText != mText;
    // Typing the text back as it was changes nothing here, and so sends nothing.
    if (!changed) mTyped = false;
    // commit stands first because it has to end the edit even when nothing changed.
    if (commit() && changed) sendActionToTarget();
    return true;
}

std::string& NSTextField::typedText() {
    // The first change of an edit starts from the stored text; later ones continue with what was
    // typed.
    if (!mTyped) mEditText = mText;
    mTyped = true;
    return mEditText;
}

bool NSTextField::commit() {
    mEditing = false;
    mAllSelected = false;
    setNeedsDisplay(true);
    const bool typed = mTyped;
    // Reset before setStringValue below, so that the edit is already over when the text is stored.
    mTyped = false;
    if (mNumeric) {
        // What the field would send: the typed text, else the number it was given or its text.
        double v = 0;
        bool number = !typed && mValue;
        if (number)
            v = *mValue;
        else
            number = HWLocalizedNumberFromString(typed ? mEditText : mText, v);
        // The number must also fit a float: 1e39 is a finite double but becomes infinite as a
        // float, so it is refused. On refusal the stored text is left as it was.
        if (!number || !std::isfinite(float(v))) return false;
    }
    if (typed) setStringValue(mEditText);
    return true;
}

void NSTextField::revert() {
    mEditing = false;
    mAllSelected = false;
    mTyped = false;
    mEditText.clear();
    setNeedsDisplay(true);
}

void NSTextField::moveToNextField(bool backwards) {
    NSWindow* w = window();
    if (!w || !w->contentView()) return;
    std::vector<NSTextField*> fields;
    // Walks the view tree depth first in subview order, which becomes the tab order. A hidden view
    // takes its whole subtree out.
    std::function<void(NSView*)> collect = [&](NSView* v) {
        if (v->isHidden()) return;
        if (auto* f = dynamic_cast<NSTextField*>(v); f && f->acceptsFirstResponder())
            fields.push_back(f);
        for (const auto& sub : v->subviews())
            collect(sub.get());
    };
    collect(w->contentView());
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == this) {
            std::size_t n = fields.size();
            // Wraps at both ends: with three fields, going back from index 0 gives (0 + 3 - 1) % 3
            // = 2. Adding n first keeps the unsigned index from going below zero.
            NSTextField* next = fields[backwards ? (i + n - 1) % n : (i + 1) % n];
            // A lone field would get itself back, so the role is cleared instead.
            w->makeFirstResponder(next == this ? nullptr : next);
            return;
        }
    w->makeFirstResponder(nullptr);
}

namespace {
// Drops the last UTF-8 character.
void dropLast(std::string& s) {
    while (!s.empty()) {
        unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        // Continuation bytes look like 10xxxxxx, so popping goes on until a lead or ASCII byte is
        // gone: for C3 A9 both bytes go.
        if ((c & 0xC0) != 0x80) break;
    }
}

bool typable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return !s.empty();
}
} // namespace

void NSTextField::keyDown(const NSEvent& event) {
    if (!mEditing) return;
    const std::string& chars = event.characters();
    // Zero for several bytes, so that a multi-byte character matches none of the control keys
    // below and is handled as typing.
    char32_t c = chars.size() == 1 ? static_cast<unsigned char>(chars[0]) : 0;
    NSWindow* w = window();
    auto finish = [&](bool send) {
        // The role goes before the action, so that the action sees the edit ended.
        mEnding = true;
        // The role is given up only if this field still holds it.
        if (w && w->firstResponder() == this) w->makeFirstResponder(nullptr);
        mEnding = false;
        if (send) sendActionToTarget();
    };
    if (c == NSCarriageReturnCharacter || c == NSEnterCharacter || c == NSTabCharacter ||
        c == NSBackTabCharacter) {
        bool accepted = commit();
        if (!accepted) mEditText.clear();
        bool tab = c == NSTabCharacter || c == NSBackTabCharacter;
        if (tab) {
            // The action goes last: what it does may take this field away.
            mEnding = true;
            moveToNextField(c == NSBackTabCharacter ||
                            (event.modifierFlags() & NSEventModifierFlagShift));
            mEnding = false;
            if (accepted) sendActionToTarget();
        } else {
            finish(accepted);
        }
        return;
    }
    if (c == NSEscapeCharacter) {
        revert();
        finish(false);
        return;
    }
    if (c == NSDeleteCharacter || c == 0x08) {
        std::string& text = typedText();
        // Deleting with everything selected empties the field; typing in that state replaces the
        // text.
        if (mAllSelected)
            text.clear();
        else
            dropLast(text);
        mAllSelected = false;
        setNeedsDisplay(true);
        return;
    }
    // Comes after Return, Tab, Escape and Delete, so those work with any modifier, while other
    // Command and Control combinations type nothing.
    if (event.modifierFlags() & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) return;
    if (!typable(chars)) return;
    std::string& text = typedText();
    if (mAllSelected) text.clear();
    mAllSelected = false;
    text += chars;
    setNeedsDisplay(true);
}

void NSTextField::drawRect(NSRect) {
    NSRect b = bounds();
    if (mDrawsBackground) {
        NSColor::whiteColor().setFill();
        NSRectFill(b);
    }
    if (mBezeled || mEditing) {
        (mEditing ? NSColor(0.2, 0.45, 0.9, 1) : NSColor::colorWithDeviceWhite(0.6, 1)).setFill();
        NSFrameRect(b);
        if (mEditing) NSFrameRect(NSInsetRect(b, 1, 1));
    }
    const std::string text = shownText();
    const bool selected = mEditing && mAllSelected && !text.empty();
    if (selected) {
        NSColor(0.7, 0.82, 1, 1).setFill();
        NSRectFill(NSInsetRect(b, 3, 3));
    }
    // Typed text wider than the field keeps its end in sight, where typing goes.
    const bool typing = mEditing && mTyped && !fitsText(text);
    NSDictionary attrs = textAttributes(typing ? NSTextAlignmentRight : mAlignment);
    NSStringDrawInRect(text, textRect(), attrs);
    // Where typing goes; a selection shows itself instead. It does not blink: an open window
    // with a field being edited stays idle.
    if (mEditing && !selected) HWStringDrawCaretInRect(text, textRect(), attrs);
}
