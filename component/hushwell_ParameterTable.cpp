// The parameter names, the switch's value strings and the limit rules of the table.
#include "hushwell_ParameterTable.h"

const CFStringRef kParameterOne_IndexedName = CFSTR("Vocal Reduction");
const CFStringRef kParameterTwoName = CFSTR("Intensity");
const CFStringRef kParameterThreeName = CFSTR("Phase Adjust");
const CFStringRef kParameterFourName = CFSTR("Bass Correction");
const CFStringRef kParameterFiveName = CFSTR("Cut / Boost");
const CFStringRef kParameterSixName = CFSTR("Treble Correction");
// Both Cut / Boost parameters share one string; hosts tell them apart by ID.
const CFStringRef kParameterSevenName = kParameterFiveName;
const CFStringRef kParameterEightName = CFSTR("Target");
const CFStringRef kParameterNineName = CFSTR("Width");

const CFStringRef kParameterValueStringsOne = CFSTR("Bypass");
const CFStringRef kParameterValueStringsTwo = CFSTR("Active");

float ResolveLimit(float fixedValue, Limit rule, double sr) {
    switch (rule) {
    case Limit::QuarterRate:
        return float(sr * 0.5 / 2.0);
    case Limit::HalfRate:
        return float(sr * 0.5);
    case Limit::Fixed:
        break;
    }
    return fixedValue;
}
