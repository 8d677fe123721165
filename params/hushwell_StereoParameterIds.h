// Who the six parameters of the second effect, hushwell Stereo, are, once for every layer:
// its signal path, its component and the hosts include this and restate none of it. The
// first effect's ids (hushwell_ParameterIds.h) are a separate numbering of a separate unit.
#pragma once
#include <cstdint>

// All in the global scope, element 0.
enum : std::uint32_t {
    kStereoParam_LowFrequency = 0,
    kStereoParam_HighFrequency = 1,
    kStereoParam_Strength = 2,
    kStereoParam_CentreWidth = 3,
    kStereoParam_Smoothing = 4,
    kStereoParam_Output = 5,
};

inline constexpr std::uint32_t kStereoParameterCount = 6;

inline constexpr const char* kStereoParameterDisplayNames[kStereoParameterCount] = {
    "Low Frequency", "High Frequency", "Strength", "Centre Width", "Smoothing", "Output",
};

// The values of Output, by index, and the names a host shows for them.
enum : std::uint32_t { kStereoOutput_Remove = 0, kStereoOutput_Isolate = 1 };
inline constexpr const char* kStereoOutputNames[] = {"Remove", "Isolate"};
