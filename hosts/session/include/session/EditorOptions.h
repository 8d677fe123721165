// What the editor window is asked to do, as typed: `hushwell edit` checks these and hands
// them to the program that opens the window, which takes the same options.
#pragma once
#include "session/Configuration.h"
#include "session/Numbers.h"

#include <optional>
#include <string>

namespace hwsession {

struct EditOptions {
    CommonOptions common;
    std::string state;
    std::string saveState;
    std::optional<std::string> scale; // none: GDK_SCALE, else 1
    bool force = false;               // replace a read-only --save-state file
    bool verbose = false;
};

// The editor window's pixels per unit of the panel: 2 shows the panel at twice its size, as a
// 4K screen wants it.
constexpr double kMinScale = 1, kMaxScale = 4;

// A scale as typed: a number from kMinScale to kMaxScale (fractions allowed), nothing else.
inline std::optional<double> ParseScale(const std::string& text) {
    std::optional<float> v = ParseFiniteFloat(text);
    if (!v || *v < kMinScale || *v > kMaxScale) return std::nullopt;
    return double(*v);
}
// Why ParseScale refused the text, as the user sees it.
inline std::string ScaleRefused(const std::string& text) {
    return "--scale " + text + ": expected a number from 1 to 4";
}

} // namespace hwsession
