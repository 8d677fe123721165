// Text attributes, string drawing and number formatting with the user's decimal separator.
#include "AppKit/NSGraphics.h"
#include "AppKit/NSText.h"
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#ifdef HW_TESTING
#include "AppKit/HWAppKitTesting.h"
#include <mutex>
#endif

// Supplies text attributes, passes string drawing to the current graphics context and formats
// printf-style text with the user's decimal separator. The typed getters of NSDictionary fall back
// to a default when a key is absent or holds another type. NSStringLocalizedWithFormat parses the
// format itself, gives formatOne one conversion at a time under the C locale, and then puts the
// separator from NSLocaleDecimalSeparator in place of the point. Drawing without a current context
// does nothing.
const char* const NSFontAttributeName = "NSFont";
const char* const NSParagraphStyleAttributeName = "NSParagraphStyle";
const char* const NSForegroundColorAttributeName = "NSColor";

const NSDictionary::Value* NSDictionary::objectForKey(const std::string& key) const {
    auto it = mEntries.find(key);
    return it == mEntries.end() ? nullptr : &it->second;
}

NSFont NSDictionary::font() const {
    const Value* v = objectForKey(NSFontAttributeName);
    return v && std::holds_alternative<NSFont>(*v) ? std::get<NSFont>(*v)
                                                   : NSFont::systemFontOfSize(12);
}

NSTextAlignment NSDictionary::alignment() const {
    const Value* v = objectForKey(NSParagraphStyleAttributeName);
    return v && std::holds_alternative<NSParagraphStyle>(*v)
               ? std::get<NSParagraphStyle>(*v).alignment()
               : NSTextAlignment::Left;
}

NSLineBreakMode NSDictionary::lineBreakMode() const {
    const Value* v = objectForKey(NSParagraphStyleAttributeName);
    return v && std::holds_alternative<NSParagraphStyle>(*v)
               ? std::get<NSParagraphStyle>(*v).lineBreakMode()
               : NSLineBreakMode::ByWordWrapping;
}

NSColor NSDictionary::foregroundColor() const {
    const Value* v = objectForKey(NSForegroundColorAttributeName);
    return v && std::holds_alternative<NSColor>(*v) ? std::get<NSColor>(*v) : NSColor::blackColor();
}

void NSStringDrawInRect(const std::string& text, NSRect r, const NSDictionary& attributes) {
    if (auto* c = NSGraphicsContext::currentContext()) c->drawText(text, r, attributes);
}

void HWStringDrawCaretInRect(const std::string& text, NSRect r, const NSDictionary& attributes) {
    if (auto* c = NSGraphicsContext::currentContext()) c->drawTextCaret(text, r, attributes);
}

namespace {
#ifdef HW_TESTING
std::mutex gSeparatorMutex;
std::string gTestSeparator; // empty: the user's
#endif

std::string userSeparator() {
    // Read once, on the first call, so a later change of the user's locale goes unnoticed.
    // newlocale takes the setting from the environment without changing the process-wide locale;
    // "." remains if that fails or the radix is empty.
    static const std::string sep = [] {
        std::string s = ".";
        if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", locale_t(0))) {
            const char* radix = nl_langinfo_l(RADIXCHAR, loc);
            if (radix && *radix) s = radix;
            freelocale(loc);
        }
        return s;
    }();
    return sep;
}

// Formats one conversion in the C locale; nothing when the length does not suit the letter.
std::optional<std::string> formatOne(const std::string& pattern, va_list* ap, char conv,
                                     const std::string& length) {
    char buf[512];
    int n = -1;
    // The type given to va_arg must match what the caller passed, so the length letters choose it;
    // h and hh values arrive promoted to int. ap points to the caller's list, so each read also
    // moves it on to the next conversion's argument.
    if (std::strchr("diuxXo", conv)) {
        if (length.empty() || length == "h" || length == "hh")
            n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, int));
        else if (length == "l")
            n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, long));
        else if (length == "ll")
            n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, long long));
        else if (length == "z")
            n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, size_t));
        else if (length == "j")
            n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, intmax_t));
        else if (length == "t")
            n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, ptrdiff_t));
        else
            return std::nullopt;
    } else if (std::strchr("fFeEgGaA", conv)) {
        // A float argument arrives as a double, and "l" changes nothing for these letters.
        if (length.empty() || length == "l")
            n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, double));
        else if (length == "L")
            n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, long double));
        else
            return std::nullopt;
    } else if (!length.empty()) {
        return std::nullopt;
    } else if (conv == 'c') {
        n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, int));
    } else if (conv == 's') {
        const char* str = va_arg(*ap, const char*);
        n = std::snprintf(buf, sizeof buf, pattern.c_str(), str ? str : "(null)");
    } else if (conv == 'p') {
        n = std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(*ap, void*));
    } else {
        return std::nullopt;
    }
    if (n < 0) return std::string();
    // snprintf returns the length the whole text would have had, so the count is capped: a result
    // of 600 bytes comes back as its first 511.
    return std::string(buf, std::min<std::size_t>(std::size_t(n), sizeof buf - 1));
}
} // namespace

std::string NSLocaleDecimalSeparator() {
#ifdef HW_TESTING
    std::lock_guard<std::mutex> lock(gSeparatorMutex);
    if (!gTestSeparator.empty()) return gTestSeparator;
#endif
    return userSeparator();
}

#ifdef HW_TESTING
void NSLocaleSetDecimalSeparatorForTesting(const std::string& separator) {
    std::lock_guard<std::mutex> lock(gSeparatorMutex);
    gTestSeparator = separator;
}
#endif

std::string NSStringLocalizedWithFormat(const char* format, ...) {
    if (!format) return {};
    const std::string sep = NSLocaleDecimalSeparator();
    locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // Switches the calling thread only. Under the C locale the radix is always ".", which the
    // replacement below relies on. If newlocale failed, the thread keeps its locale and there is
    // nothing to put back.
    locale_t previous = cLocale ? uselocale(cLocale) : locale_t(0);
    std::string out;
    va_list ap;
    va_start(ap, format);
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        // A conversion: flags, width, precision, length, then the letter; a '*' takes an int.
        std::string pattern(1, *p++);
        // strchr also finds the terminating zero, so *p is tested first; otherwise a format that
        // ends here would be read past its end.
        while (*p && std::strchr("-+ #0'", *p))
            pattern += *p++;
        if (*p == '*') {
            // The value is written into the pattern, so formatOne has just one argument to read:
            // "%*d" with 6 becomes "%6d", and with -6 becomes "%-6d", which aligns left.
            pattern += std::to_string(va_arg(ap, int));
            ++p;
        }
        while (*p >= '0' && *p <= '9')
            pattern += *p++;
        if (*p == '.') {
            ++p;
            // Stays 0 when nothing follows the point, so "%.f" turns into "%.0f"; literal digits
            // are copied as they stand.
            int precision = 0;
            if (*p == '*') {
                precision = va_arg(ap, int);
                ++p;
            }
            std::string digits;
            while (*p >= '0' && *p <= '9')
                digits += *p++;
            // A negative precision counts as none, as printf has it.
            if (precision >= 0)
                pattern += "." + (digits.empty() ? std::to_string(precision) : digits);
        }
        std::string length;
        while (*p && std::strchr("hlLzjt", *p))
            length += *p++;
        // An unknown conversion (or %n) ends the formatting: reading on would misread arguments.
        std::optional<std::string> piece;
        // At the end of the format there is no letter, so piece stays empty and leaves by the same
        // way as an unknown conversion.
        if (*p) piece = formatOne(pattern + length + *p, &ap, *p, length);
        if (!piece) {
            // The remainder goes out unformatted: "%d %q x" with 5 gives "5 %q x".
            out.append(pattern).append(length).append(p);
            break;
        }
        const char conv = *p++;
        if (std::strchr("fFeEgGaA", conv) && sep != ".") {
            // Limited to floating conversions, so a point inside a %s argument survives. With ","
            // as separator, 3.5 under "%.2f" is first "3.50" and then "3,50". The width has been
            // applied by now, so a separator of several bytes lengthens the piece.
            if (auto dot = piece->find('.'); dot != std::string::npos) piece->replace(dot, 1, sep);
        }
        out += *piece;
    }
    va_end(ap);
    if (cLocale) {
        // The thread must leave the C locale before it is freed, since a locale in use may not be
        // released.
        uselocale(previous);
        freelocale(cLocale);
    }
    return out;
}
