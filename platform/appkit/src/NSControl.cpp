// Controls: target and action, values as numbers and text, number text in the user's locale.
#include "AppKit/NSControl.h"
#include "AppKit/NSText.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

// Keeps a control's value as text and derives each number from it: the setters format a number for
// the locale and hand it to setStringValue, and the getters parse that text again on each call.
// Formatting and parsing both take the decimal mark from NSLocaleDecimalSeparator, so a finite
// number written under one locale has to be read under the same one. Actions go the other way, out
// to a target, with the control itself as the argument.
bool NSControl::sendAction(const SEL& action, NSObject* target) {
    if (action.empty() || !target) return false;
    return target->performSelector(action, this);
}

void NSControl::setEnabled(bool enabled) {
    if (enabled == mEnabled) return;
    mEnabled = enabled;
    setNeedsDisplay(true);
}

// Text that does not parse as a number reads as 0, so a caller cannot tell it from a real zero
// here.
double NSControl::doubleValue() const {
    double v = 0;
    return HWLocalizedNumberFromString(stringValue(), v) ? v : 0;
}

void NSControl::setDoubleValue(double value) {
    setStringValue(HWLocalizedStringFromDouble(value));
}

void NSControl::setFloatValue(float value) {
    setStringValue(HWLocalizedStringFromFloat(value));
}

// Truncates toward zero and then clamps: "2.9" gives 2, "-2.9" gives -2 and "3000000000" gives
// 2147483647. The bounds are tested before the cast because converting an out-of-range double to
// int is undefined.
int NSControl::intValue() const {
    double v = std::trunc(doubleValue());
    if (!(v == v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(v);
}

// Equal text returns early, so setting the same value again asks for no redraw.
void NSControl::setStringValue(const std::string& text) {
    if (text == mText) return;
    mText = text;
    setNeedsDisplay(true);
}

namespace {
// The separator is a string because it may take more than one byte. With "," as separator "3.5"
// becomes "3,5".
std::string localize(std::string text) {
    std::string sep = NSLocaleDecimalSeparator();
    if (sep == ".") return text;
    std::string out;
    for (char c : text)
        if (c == '.')
            out += sep;
        else
            out += c;
    return out;
}

// T stays the caller's own type so that the digits fit its precision: 0.1f gives "0.1", while the
// same value widened to double would need "0.10000000149011612".
template <class T> std::string shortest(T value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "0";
    return localize(std::string(buf, end));
}
} // namespace

std::string HWLocalizedStringFromDouble(double value) {
    return shortest(value);
}

std::string HWLocalizedStringFromFloat(float value) {
    return shortest(value);
}

std::vector<std::string> HWLocalizedCompactStrings(double value) {
    if (!std::isfinite(value)) return {shortest(value)};
    std::vector<std::string> texts;
    for (int decimals = 6; decimals >= 0; --decimals) {
        char buf[64];
        auto [end, ec] =
            std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, decimals);
        if (ec != std::errc()) continue;
        std::string text(buf, end);
        std::size_t e = text.find('e'), point = text.find('.');
        if (point != std::string::npos && point < e) {
            // For "2.000000e+00" the search back from the 'e' stops at the point, cut steps back
            // to the 2, and the erase leaves "2e+00".
            std::size_t cut = text.find_last_not_of('0', e - 1);
            if (cut == point) --cut; // no decimal left: the point goes too
            text.erase(cut + 1, e - cut - 1);
        }
        text = localize(text);
        // Stripping zeros makes neighbouring precisions agree, so comparing with the last text is
        // enough to drop repeats.
        if (texts.empty() || texts.back() != text) texts.push_back(text);
    }
    return texts;
}

// Accepts outer spaces, a sign, digits with at most one locale separator, and an exponent.
// Grouping marks are refused, and value is written only on success.
bool HWLocalizedNumberFromString(const std::string& text, double& value) {
    std::string sep = NSLocaleDecimalSeparator();
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    std::size_t e = text.find_last_not_of(' ');
    std::string s = text.substr(b, e - b + 1);
    // Rebuild as plain C text, checking the form on the way.
    std::string plain;
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') plain += s[i++];
    bool digits = false, point = false;
    while (i < s.size()) {
        if (s[i] >= '0' && s[i] <= '9') {
            plain += s[i++];
            digits = true;
        } else if (!point && s.compare(i, sep.size(), sep) == 0) {
            plain += '.';
            i += sep.size();
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
        bool expDigits = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            plain += s[i++];
            expDigits = true;
        }
        if (!expDigits) return false;
    }
    if (i != s.size()) return false;
    // std::from_chars takes a leading minus but no plus, so the plus is skipped.
    const char* first = plain.c_str() + (plain[0] == '+' ? 1 : 0);
    double v = 0;
    auto [end, ec] = std::from_chars(first, plain.c_str() + plain.size(), v);
    // A number too large for a double, such as "1e999", is refused here.
    if (ec != std::errc() || end != plain.c_str() + plain.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}
