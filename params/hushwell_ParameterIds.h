// Who the nine parameters are, once for every layer: the engine, the component, the editor
// and the hosts include this and restate none of it. Values and ranges live with the
// component's parameter table; this header holds identity only, and needs no platform.
#pragma once
#include <cstdint>

// All in the global scope, element 0.
enum : std::uint32_t {
    kParam_VocalReduction = 0,
    kParam_Intensity = 1,
    kParam_PhaseAdjust = 2,
    kParam_BassCorrection = 3,
    kParam_BassCutBoost = 4,
    kParam_TrebleCorrection = 5,
    kParam_TrebleCutBoost = 6,
    kParam_Target = 7,
    kParam_Width = 8,
};

inline constexpr std::uint32_t kParameterCount = 9;

// The names a host shows, by id. Parameters 4 and 6 share one; only the id tells them apart.
inline constexpr const char* kParameterDisplayNames[kParameterCount] = {
    "Vocal Reduction",   "Intensity",   "Phase Adjust", "Bass Correction", "Cut / Boost",
    "Treble Correction", "Cut / Boost", "Target",       "Width",
};

// What the graph drives, in the order its gestures are sent: the band's centre, the
// intensity marker, the band's width.
inline constexpr std::uint32_t kGraphParameters[] = {kParam_Target, kParam_Intensity, kParam_Width};

constexpr bool IsGraphParameter(std::uint32_t id) {
    for (std::uint32_t g : kGraphParameters)
        if (g == id) return true;
    return false;
}
