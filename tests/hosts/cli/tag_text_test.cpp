#include "TagText.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace hwcli;

TEST(TagText, Utf8IsTakenOnlyWhenEverySequenceIsWellFormed) {
    struct Case {
        const char* text;
        bool utf8;
    } cases[] = {
        {"", true},
        {"plain ASCII, \t and controls \x01", true},
        {"Caf\xC3\xA9 \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5", true},
        {"\xEF\xBF\xBD", true},          // U+FFFD itself
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF, the last code point
        {"Caf\xE9", false},              // Latin-1
        {"Caf\xC3", false},              // cut short
        {"\xC3(", false},                // a lead byte without its continuation
        {"\x80", false},                 // a continuation byte alone
        {"\xC0\xAF", false},             // overlong "/"
        {"\xE0\x80\xAF", false},         // overlong "/" in three bytes
        {"\xED\xA0\x80", false},         // a surrogate, U+D800
        {"\xF4\x90\x80\x80", false},     // U+110000
        {"\xEF\xBF\xBE", false},         // U+FFFE, which FLAC's check refuses
        {"\xEF\xBF\xBF", false},         // U+FFFF
        {"\xF8\x88\x80\x80\x80", false}, // the five-byte form of old
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
}

TEST(TagText, TextThatIsNotUtf8IsReadAsLatin1WithWindows1252sLetters) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Caf\xC3\xA9", "Caf\xC3\xA9"}, // UTF-8 stays as it is
        {"Caf\xE9 M\xFCller", "Caf\xC3\xA9 M\xC3\xBCller"},
        {"\xA0\xBF\xFF", "\xC2\xA0\xC2\xBF\xC3\xBF"},         // U+00A0, U+00BF, U+00FF
        {"\x80\x99\x9F", "\xE2\x82\xAC\xE2\x84\xA2\xC5\xB8"}, // euro, trade mark, Y diaeresis
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        // Bytes Windows-1252 leaves out, and UTF-8 cut short: one character each.
        {"\x81\x8D\x8F\x90\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Caf\xC3", "Caf\xC3\x83"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsUtf8(c.in), c.out) << c.in;
}

TEST(TagText, EveryByteStringComesOutAsUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b));
    EXPECT_TRUE(IsUtf8(AsUtf8(all)));
    std::uint32_t x = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = 0; i < 12; ++i) {
            x = x * 1664525u + 1013904223u;
            text.push_back(char(1 + (x >> 24) % 255));
        }
        EXPECT_TRUE(IsUtf8(AsUtf8(text))) << text;
    }
}
