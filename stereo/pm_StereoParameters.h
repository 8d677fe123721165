// The ranges and defaults of hushwell Stereo's parameters, as the signal path clamps them:
// one table, which the component's parameter table is to read rather than retype.
#pragma once
#include "hushwell_StereoParameterIds.h"

#include <cstdint>

struct StereoParameterRange {
    float min, max, defaultValue;
    const char* unit; // what the number counts, for a host's display
};

// Low and High Frequency span the whole audible range; a band whose low edge is at or above
// its high edge (or above the Nyquist frequency) is empty and removes nothing.
// Centre Width is a pan position, in percent of the way from the centre to one side, on the
// constant-power pan law mixers use: a source panned within it counts as the voice (full
// weight up to two thirds of it, fading to none at it; a bin whose own pan in one frame
// lies within 1.5 times it counts too, fading to none at twice it, and the fit then cancels a
// lone panned part). A mixing engineer thinks of pans in these units; 30 % keeps a part
// panned a third of the way out (and a tilt of 0.5 dB, about 4 %, still counts as the centre).
// Smoothing sets how long (up to 200 ms) and how wide (up to +-4 bins at 2048 points) the
// statistics behind the estimate are averaged: more is steadier and blurs onsets.
inline constexpr StereoParameterRange kStereoParameterRanges[kStereoParameterCount] = {
    {0.0f, 20000.0f, 120.0f, "Hz"}, {0.0f, 20000.0f, 8000.0f, "Hz"},
    {0.0f, 100.0f, 100.0f, "%"},    {0.0f, 100.0f, 30.0f, "%"},
    {0.0f, 100.0f, 50.0f, "%"},     {0.0f, 1.0f, float(kStereoOutput_Remove), "indexed"},
};
