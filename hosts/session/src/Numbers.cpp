// Number parsing with std::from_chars: locale-independent and whole-string.
#include "session/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace hwsession {
namespace {

// Turns typed text into numbers and floats back into text; input that cannot be used comes back as
// nullopt, not an exception. ParseFiniteFloat and ParseSeconds both start from ParseDouble, which
// accepts text only if the parse reaches its last character, and then apply their own limits.
// ParsePixelSize splits its text at the x and passes both halves to ParseWholeNumber, which takes
// digits alone.
std::optional<double> ParseDouble(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+') { // from_chars refuses a leading plus; users type one
        ++first;
        // from_chars does accept a minus, so without this check "+-5" would read as -5.
        if (first == last || *first == '+' || *first == '-') return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

} // namespace

std::string ShortestFloat(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::optional<float> ParseFiniteFloat(const std::string& text) {
    // "inf" and "nan" parse as doubles; they are not values a parameter can take.
    std::optional<double> value = ParseDouble(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    // Compared while still a double: 1e39 is finite there but beyond float, and the cast below
    // would be undefined.
    if (std::fabs(*value) > double(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(*value);
}

std::optional<double> ParseSeconds(const std::string& text) {
    std::optional<double> value = ParseDouble(text);
    // "-0" is not less than 0, so only signbit refuses it.
    if (!value || !std::isfinite(*value) || *value < 0 || std::signbit(*value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> ParseWholeNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<PixelSize> ParsePixelSize(const std::string& text, int maxSide) {
    std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    std::optional<std::int64_t> w = ParseWholeNumber(text.substr(0, x));
    std::optional<std::int64_t> h = ParseWholeNumber(text.substr(x + 1));
    // Both sides are checked as 64-bit values, so the narrowing to int cannot overflow.
    if (!w || !h || *w < 1 || *h < 1 || *w > maxSide || *h > maxSide) return std::nullopt;
    return PixelSize{int(*w), int(*h)};
}

} // namespace hwsession
