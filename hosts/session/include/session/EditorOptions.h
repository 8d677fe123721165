// What the editor window is asked to do, as typed: `hushwell edit` checks these and hands
// them to the program that opens the window, which takes the same options.
#pragma once
#include "session/CommandError.h"
#include "session/Configuration.h"
#include "session/Numbers.h"

#include <cstdlib>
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

// --scale, else GDK_SCALE (the scale GTK programs follow on this screen), else 1. A GDK_SCALE
// the window cannot take is noted: one that is not a number is left aside, one out of range
// is brought to the nearest end.
inline double WindowScale(const std::optional<std::string>& option) {
    if (option) {
        if (std::optional<double> s = ParseScale(*option)) return *s;
        throw UsageError(ScaleRefused(*option));
    }
    const char* env = std::getenv("GDK_SCALE");
    if (!env || !*env) return 1;
    std::optional<float> v = ParseFiniteFloat(env);
    if (!v) {
        Note(std::string("GDK_SCALE=") + env + " is not a number; the window is drawn at scale 1");
        return 1;
    }
    if (*v < kMinScale || *v > kMaxScale) {
        const double s = *v < kMinScale ? kMinScale : kMaxScale;
        Note(std::string("GDK_SCALE=") + env + " is outside 1 to 4; the window is drawn at scale " +
             ShortestFloat(float(s)));
        return s;
    }
    return *v;
}

} // namespace hwsession
