// Strict parsing of the numbers a user types: whole strings only, C locale, no surprises.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace hwsession {

// A finite decimal number that is also finite as a 32-bit float; nothing else.
std::optional<float> ParseFiniteFloat(const std::string& text);

// A finite, non-negative decimal number of seconds (double precision).
std::optional<double> ParseSeconds(const std::string& text);

// The shortest decimal text that reads back as the same float ("0.1", "1e+30").
std::string ShortestFloat(float value);

// Digits only (no sign, no spaces), at most what fits in 63 bits.
std::optional<std::int64_t> ParseWholeNumber(const std::string& text);

struct PixelSize {
    int width;
    int height;
};
// "WxH" with both sides whole numbers from 1 to maxSide.
std::optional<PixelSize> ParsePixelSize(const std::string& text, int maxSide);

} // namespace hwsession
