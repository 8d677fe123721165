// Text attributes, string drawing and number formatting with the user's decimal separator.
#include "AppKit/NSGraphics.h"
#include "AppKit/NSText.h"
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

const char* const NSFontAttributeName = "NSFont";
const char* const NSParagraphStyleAttributeName = "NSParagraphStyle";
const char* const NSForegroundColorAttributeName = "NSColor";

const NSDictionary::Value* NSDictionary::objectForKey(const std::string& key) const {
    auto it = mEntries.find(key);
    return it == mEntries.end() ? nullptr : &it->second;
}

NSFont NSDictionary::font() const {
    const Value* v = objectForKey(NSFontAttributeName);
    return v && std::holds_alternative<NSFont>(*v) ? std::get<NSFont>(*v) : NSFont::systemFontOfSize(12);
}

NSTextAlignment NSDictionary::alignment() const {
    const Value* v = objectForKey(NSParagraphStyleAttributeName);
    return v && std::holds_alternative<NSParagraphStyle>(*v) ? std::get<NSParagraphStyle>(*v).alignment()
                                                            : NSTextAlignment::Left;
}

NSColor NSDictionary::foregroundColor() const {
    const Value* v = objectForKey(NSForegroundColorAttributeName);
    return v && std::holds_alternative<NSColor>(*v) ? std::get<NSColor>(*v) : NSColor::blackColor();
}

void NSStringDrawInRect(const std::string& text, NSRect r, const NSDictionary& attributes) {
    if (auto* c = NSGraphicsContext::currentContext()) c->drawText(text, r, attributes);
}

namespace {
std::mutex gSeparatorMutex;
std::string gTestSeparator;

std::string userSeparator() {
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

// Formats one conversion in the C locale, whatever the process's locale is.
std::string formatOne(const std::string& spec, va_list* ap, char conv, const std::string& length) {
    char buf[512];
    int n = 0;
    switch (conv) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
        if (length == "l") n = std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, long));
        else if (length == "ll") n = std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, long long));
        else if (length == "z") n = std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, size_t));
        else n = std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, int));
        break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (length == "L") n = std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, long double));
        else n = std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, double));
        break;
    case 's': {
        const char* s = va_arg(*ap, const char*);
        n = std::snprintf(buf, sizeof buf, spec.c_str(), s ? s : "(null)");
        break;
    }
    case 'p': n = std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*ap, void*)); break;
    default: return spec;
    }
    return n < 0 ? std::string() : std::string(buf, std::min<std::size_t>(std::size_t(n), sizeof buf - 1));
}
}  // namespace

std::string NSLocaleDecimalSeparator() {
    std::lock_guard<std::mutex> lock(gSeparatorMutex);
    return gTestSeparator.empty() ? userSeparator() : gTestSeparator;
}

void NSLocaleSetDecimalSeparatorForTesting(const std::string& separator) {
    std::lock_guard<std::mutex> lock(gSeparatorMutex);
    gTestSeparator = separator;
}

std::string NSStringLocalizedWithFormat(const char* format, ...) {
    if (!format) return {};
    const std::string sep = NSLocaleDecimalSeparator();
    locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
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
        // A conversion: flags, width, precision (no '*'), length, then the letter.
        const char* start = p++;
        while (*p && std::strchr("-+ #0'", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        std::string length;
        while (*p && std::strchr("hlLzjt", *p)) length += *p++;
        if (!*p) {
            out.append(start);
            break;
        }
        char conv = *p++;
        std::string piece = formatOne(std::string(start, p), &ap, conv, length);
        if (std::strchr("fFeEgGaA", conv) && sep != ".") {
            if (auto dot = piece.find('.'); dot != std::string::npos) piece.replace(dot, 1, sep);
        }
        out += piece;
    }
    va_end(ap);
    if (cLocale) {
        uselocale(previous);
        freelocale(cLocale);
    }
    return out;
}
