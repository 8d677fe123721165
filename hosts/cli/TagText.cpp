/*
 * Checks tag bytes for strict UTF-8 and, when they fail, rebuilds the text byte by byte as
 * Windows-1252. IsUtf8 steps through the text by the lengths SequenceLength returns, and AsUtf8
 * uses that verdict to choose between a plain copy and a conversion through Append. The choice
 * covers the whole text: one bad byte makes every byte count as a character of its own.
 */
#include "TagText.h"

#include <cstddef>
#include <cstdint>

namespace hwcli {
namespace {

// The length of the well-formed sequence at `at`, or 0.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
    // Through unsigned char, because a plain char may be signed and bytes from 0x80 up would then
    // compare as negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length;
    char32_t code, least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0; // a continuation byte, an overlong lead (C0, C1) or past U+10FFFF
    }
    // The caller keeps `at` below size(), so the subtraction cannot wrap, and a sequence cut off
    // by the end of the text is refused before its bytes are read.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
        // 0xE9.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below the least of 0x800,
    // and F4 90 80 80 to 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
        code == 0xFFFF)
        return 0;
    return length;
}

// Writes at most three bytes, enough for codes up to 0xFFFF; the largest AsUtf8 passes is 0xFFFD.
// 0x20AC becomes E2 82 AC.
void Append(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

// Windows-1252 at 0x80 to 0x9F; 0 where it has no character.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

bool IsUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string AsUtf8(const std::string& text) {
    if (IsUtf8(text)) return text;
    std::string out;
    // Only a hint: bytes from 0xA0 up become two bytes each, but some from the table become three.
    out.reserve(text.size() * 2);
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        char32_t code = byte;
        if (byte >= 0x80 && byte < 0xA0)
            code = kWindows1252[byte - 0x80] ? kWindows1252[byte - 0x80] : 0xFFFD;
        Append(out, code);
    }
    return out;
}

} // namespace hwcli
