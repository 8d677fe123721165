// The one table of the nine parameters: names, units, ranges, defaults, initial values, flags.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include <cstdint>

// Parameter identifiers, all in the global scope, element 0.
enum : AudioUnitParameterID {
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

// Ranges that follow the output sample rate, as rules rather than numbers.
enum class Limit : uint8_t { Fixed, QuarterRate, HalfRate }; // sr*0.5/2, sr*0.5

struct ParameterRow {
    CFStringRef name;
    AudioUnitParameterUnit unit;
    float min;
    Limit minRule;
    float max;
    Limit maxRule;
    float defaultValue, initialValue;
    AudioUnitParameterOptions flags;
};

constexpr UInt32 kParameterCount = 9;
extern const ParameterRow kParameterTable[kParameterCount];

// The value a limit takes at sample rate sr (double arithmetic, then single precision).
float ResolveLimit(float fixedValue, Limit rule, double sr);
