// The parameter table: names, units, ranges, defaults, initial values and flags.
#include "hushwell_ParameterTable.h"

// Describes the nine parameters in one constant table and turns its rate-dependent limits into
// numbers. Rows stand in identifier order, so a parameter's ID is its index; the name constants
// count from one, so kParameterEightName belongs to ID 7. A limit is a rule beside a number, and
// ResolveLimit uses the number only when the rule is Fixed.
static const CFStringRef kParameterOne_IndexedName = CFSTR("Vocal Reduction");
static const CFStringRef kParameterTwoName = CFSTR("Intensity");
static const CFStringRef kParameterThreeName = CFSTR("Phase Adjust");
static const CFStringRef kParameterFourName = CFSTR("Bass Correction");
static const CFStringRef kParameterFiveName = CFSTR("Cut / Boost");
static const CFStringRef kParameterSixName = CFSTR("Treble Correction");
// Both Cut / Boost parameters share one string; hosts tell them apart by ID.
static const CFStringRef kParameterSevenName = kParameterFiveName;
// Target and Width give the cancelled band as its middle and full span: the defaults 3200 and 5200
// put the edges at 600 and 5800 Hz.
static const CFStringRef kParameterEightName = CFSTR("Target");
static const CFStringRef kParameterNineName = CFSTR("Width");

namespace {
// Every row starts from these flags; HasCFNameString tells the host that the name comes as a
// CFString, as the constants above are.
constexpr AudioUnitParameterOptions kBase = kAudioUnitParameterFlag_IsReadable |
                                            kAudioUnitParameterFlag_IsWritable |
                                            kAudioUnitParameterFlag_HasCFNameString;
using L = Limit;
} // namespace

// Parameter 6 starts at -1 although it reports 0 as its default.
const ParameterRow kParameterTable[kParameterCount] = {
    {kParameterOne_IndexedName, kAudioUnitParameterUnit_Indexed, 0.0f, L::Fixed, 1.0f, L::Fixed,
     0.0f, 0.0f, kBase | kAudioUnitParameterFlag_NonRealTime},
    {kParameterTwoName, kAudioUnitParameterUnit_Percent, 0.0f, L::Fixed, 100.0f, L::Fixed, 95.0f,
     95.0f, kBase},
    {kParameterThreeName, kAudioUnitParameterUnit_Seconds, 0.0f, L::Fixed, 0.1f, L::Fixed, 0.04f,
     0.04f, kBase},
    {kParameterFourName, kAudioUnitParameterUnit_Hertz, 20.0f, L::Fixed, 0.0f, L::QuarterRate,
     180.0f, 180.0f, kBase | kAudioUnitParameterFlag_DisplayLogarithmic},
    {kParameterFiveName, kAudioUnitParameterUnit_Decibels, -10.0f, L::Fixed, 10.0f, L::Fixed, 0.0f,
     0.0f, kBase},
    {kParameterSixName, kAudioUnitParameterUnit_Hertz, 0.0f, L::QuarterRate, 0.0f, L::HalfRate,
     16206.0f, 16206.0f, kBase},
    {kParameterSevenName, kAudioUnitParameterUnit_Decibels, -10.0f, L::Fixed, 10.0f, L::Fixed, 0.0f,
     -1.0f, kBase | kAudioUnitParameterFlag_IsHighResolution},
    {kParameterEightName, kAudioUnitParameterUnit_Hertz, 500.0f, L::Fixed, 10000.0f, L::Fixed,
     3200.0f, 3200.0f, kBase},
    {kParameterNineName, kAudioUnitParameterUnit_Hertz, 20.0f, L::Fixed, 12000.0f, L::Fixed,
     5200.0f, 5200.0f, kBase},
};

float ResolveLimit(float fixedValue, Limit rule, double sr) {
    switch (rule) {
    case Limit::QuarterRate:
        // Upper limit of Bass Correction and lower limit of Treble Correction, so the two ranges
        // meet: 11025 Hz at a rate of 44100.
        return float(sr * 0.5 / 2.0);
    case Limit::HalfRate:
        return float(sr * 0.5);
    case Limit::Fixed:
        break;
    }
    return fixedValue;
}
