// The one table of the nine parameters as the host sees them: names, units, ranges, defaults,
// initial values, flags, and the value strings of the switch. Identity comes from params/.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include "hushwell_ParameterIds.h"
#include <cstdint>
#include <iterator>

// Ranges that follow the output sample rate, as rules rather than numbers.
enum class Limit : uint8_t { Fixed, QuarterRate, HalfRate }; // sr*0.5/2, sr*0.5

// The names, static strings that the caller never releases.
extern const CFStringRef kParameterOne_IndexedName, kParameterTwoName, kParameterThreeName,
    kParameterFourName, kParameterFiveName, kParameterSixName, kParameterSevenName,
    kParameterEightName, kParameterNineName;
// The switch's two value strings, index 0 and 1.
extern const CFStringRef kParameterValueStringsOne, kParameterValueStringsTwo;

struct ParameterRow {
    AudioUnitParameterID id;
    const CFStringRef* name;
    AudioUnitParameterUnit unit;
    float min;
    Limit minRule;
    float max;
    Limit maxRule;
    float defaultValue, initialValue;
    AudioUnitParameterOptions flags;
};

// Every parameter's flags; three parameters add one more.
constexpr AudioUnitParameterOptions kParameterBaseFlags = kAudioUnitParameterFlag_IsReadable |
                                                          kAudioUnitParameterFlag_IsWritable |
                                                          kAudioUnitParameterFlag_HasCFNameString;

// Parameter 6 starts at -1 although it reports 0 as its default.
inline constexpr ParameterRow kParameterTable[] = {
    {kParam_VocalReduction, &kParameterOne_IndexedName, kAudioUnitParameterUnit_Indexed, 0.0f,
     Limit::Fixed, 1.0f, Limit::Fixed, 0.0f, 0.0f,
     kParameterBaseFlags | kAudioUnitParameterFlag_NonRealTime},
    {kParam_Intensity, &kParameterTwoName, kAudioUnitParameterUnit_Percent, 0.0f, Limit::Fixed,
     100.0f, Limit::Fixed, 95.0f, 95.0f, kParameterBaseFlags},
    {kParam_PhaseAdjust, &kParameterThreeName, kAudioUnitParameterUnit_Seconds, 0.0f, Limit::Fixed,
     0.1f, Limit::Fixed, 0.04f, 0.04f, kParameterBaseFlags},
    {kParam_BassCorrection, &kParameterFourName, kAudioUnitParameterUnit_Hertz, 20.0f, Limit::Fixed,
     0.0f, Limit::QuarterRate, 180.0f, 180.0f,
     kParameterBaseFlags | kAudioUnitParameterFlag_DisplayLogarithmic},
    {kParam_BassCutBoost, &kParameterFiveName, kAudioUnitParameterUnit_Decibels, -10.0f,
     Limit::Fixed, 10.0f, Limit::Fixed, 0.0f, 0.0f, kParameterBaseFlags},
    {kParam_TrebleCorrection, &kParameterSixName, kAudioUnitParameterUnit_Hertz, 0.0f,
     Limit::QuarterRate, 0.0f, Limit::HalfRate, 16206.0f, 16206.0f, kParameterBaseFlags},
    {kParam_TrebleCutBoost, &kParameterSevenName, kAudioUnitParameterUnit_Decibels, -10.0f,
     Limit::Fixed, 10.0f, Limit::Fixed, 0.0f, -1.0f,
     kParameterBaseFlags | kAudioUnitParameterFlag_IsHighResolution},
    {kParam_Target, &kParameterEightName, kAudioUnitParameterUnit_Hertz, 500.0f, Limit::Fixed,
     10000.0f, Limit::Fixed, 3200.0f, 3200.0f, kParameterBaseFlags},
    {kParam_Width, &kParameterNineName, kAudioUnitParameterUnit_Hertz, 20.0f, Limit::Fixed,
     12000.0f, Limit::Fixed, 5200.0f, 5200.0f, kParameterBaseFlags},
};

// One row per parameter, row i for ID i: the ID indexes the table everywhere.
constexpr bool RowsAreTheIdsInOrder() {
    if (std::size(kParameterTable) != kParameterCount) return false;
    for (UInt32 i = 0; i < kParameterCount; ++i)
        if (kParameterTable[i].id != i) return false;
    return true;
}
static_assert(RowsAreTheIdsInOrder());

// The value a limit takes at sample rate sr (double arithmetic, then single precision).
float ResolveLimit(float fixedValue, Limit rule, double sr);
