/*
 * Checks the parsers that turn command-line text into numbers: the whole string must be a number
 * within its limits, and anything else gives an empty optional instead of a partial value.
 */
#include "session/Numbers.h"

#include <gtest/gtest.h>

using namespace hwsession;

TEST(ParseFiniteFloat, AcceptsDecimalsAndExponentsWholeString) {
    struct Case {
        const char* text;
        float value;
    } cases[] = {{"1.5", 1.5f},   {"-2", -2.0f}, {"+3", 3.0f}, {"1e3", 1000.0f},
                 {"0.22", 0.22f}, {"-0", -0.0f}, {".5", 0.5f}, {"99999", 99999.0f}};
    for (const Case& c : cases) {
        std::optional<float> v = ParseFiniteFloat(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
}

TEST(ParseFiniteFloat, RefusesWhatIsNotAFiniteFloat) {
    // 1e39 is well formed but beyond the largest float, about 3.4e38, so overflow is refused and
    // not turned into infinity.
    for (const char* text : {"", "nan", "inf", "-inf", "NaN", "1.5x", " 1", "1 ", "1e39", "-1e39",
                             "0x10", "++1", "+-1", "1,5", "e5"})
        EXPECT_FALSE(ParseFiniteFloat(text)) << text;
}

TEST(ParseWholeNumber, DigitsOnly) {
    EXPECT_EQ(ParseWholeNumber("0"), 0);
    EXPECT_EQ(ParseWholeNumber("551250"), 551250);
    // The last text has twenty digits and exceeds 64 bits.
    for (const char* text : {"", "-1", "+1", "1.0", "12s", "99999999999999999999"})
        EXPECT_FALSE(ParseWholeNumber(text)) << text;
}

TEST(ParseSeconds, NonNegativeFinite) {
    EXPECT_EQ(ParseSeconds("12.5"), 12.5);
    EXPECT_EQ(ParseSeconds("0"), 0.0);
    // "-0" equals zero yet is refused: the sign itself is not allowed.
    for (const char* text : {"-1", "-0", "inf", "nan", "", "1s"})
        EXPECT_FALSE(ParseSeconds(text)) << text;
}

TEST(ParsePixelSize, WidthByHeightWithinLimits) {
    std::optional<PixelSize> s = ParsePixelSize("500x200", 8192);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 500);
    EXPECT_EQ(s->height, 200);
    // With a limit of 8192, 9000 is too wide although its height fits.
    for (const char* text : {"500", "x200", "500x", "0x200", "500x0", "9000x10", "-5x5", "5x5x5"})
        EXPECT_FALSE(ParsePixelSize(text, 8192)) << text;
}
