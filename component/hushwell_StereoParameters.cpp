// What the second effect tells a host about its parameters and presets. Names and ranges
// come from the extractor's table; only the units' codes and the flags are added here.
#include "hushwell_Stereo.h"

#include <iterator>
#include <string_view>

// Describes the parameters to the host and stores a preset's values when one is chosen. Units and
// ranges are read from kStereoParameterRanges, while the preset values sit in a table here whose
// columns are parameter IDs. Compile-time checks tie the two together, so an edit to either that
// breaks the agreement stops the build. Values set by a preset reach the extractor later, when
// ProcessBufferLists notices that they differ from what it last applied.
const AUPreset kStereoPresets[kNumberStereoPresets] = {
    {0, CFSTR("Default")},
    {1, CFSTR("Gentle")},
    {2, CFSTR("Isolate voice")},
};

namespace {
// The host's unit code for the unit the table names.
constexpr AudioUnitParameterUnit UnitOf(std::string_view unit) {
    // Compares the text itself, so a unit must be spelled exactly as here; anything else falls
    // through to Generic.
    return unit == "Hz"        ? kAudioUnitParameterUnit_Hertz
           : unit == "%"       ? kAudioUnitParameterUnit_Percent
           : unit == "indexed" ? kAudioUnitParameterUnit_Indexed
                               : kAudioUnitParameterUnit_Generic;
}
// Generic serves as the mark of an unknown unit, so a new unit in the extractor's table needs its
// case in UnitOf before this compiles.
constexpr bool EveryUnitIsKnown() {
    for (const StereoParameterRange& r : kStereoParameterRanges)
        if (UnitOf(r.unit) == kAudioUnitParameterUnit_Generic) return false;
    return true;
}
static_assert(EveryUnitIsKnown());

// Values by parameter id, in id order: a preset sets every parameter.
constexpr float kStereoPresetValues[kNumberStereoPresets][kStereoParameterCount] = {
    {120.0f, 8000.0f, 100.0f, 30.0f, 50.0f, float(kStereoOutput_Remove)},
    // Less removed, a narrower centre and a steadier mask: fewer artefacts on dense mixes.
    {150.0f, 7000.0f, 70.0f, 20.0f, 70.0f, float(kStereoOutput_Remove)},
    // The voice alone: a steadier mask keeps the a cappella from warbling.
    {120.0f, 8000.0f, 100.0f, 30.0f, 60.0f, float(kStereoOutput_Isolate)},
};

// The constructor loads the defaults from the range table and then marks this preset as current
// without storing its values. The two must be equal, or the host would show a preset that does not
// match the sound.
constexpr bool DefaultPresetHoldsTheDefaults() {
    for (UInt32 id = 0; id < kStereoParameterCount; ++id)
        if (kStereoPresetValues[kStereoPresetDefault][id] !=
            kStereoParameterRanges[id].defaultValue)
            return false;
    return true;
}
static_assert(DefaultPresetHoldsTheDefaults());

constexpr bool PresetsLieInTheRanges() {
    // The test is written as a negated "inside the range", so a NaN, which fails both comparisons,
    // is rejected too.
    for (const auto& preset : kStereoPresetValues)
        for (UInt32 id = 0; id < kStereoParameterCount; ++id)
            if (!(preset[id] >= kStereoParameterRanges[id].min &&
                  preset[id] <= kStereoParameterRanges[id].max))
                return false;
    return true;
}
static_assert(PresetsLieInTheRanges());
} // namespace

OSStatus hushwell_Stereo::GetParameterInfo(AudioUnitScope inScope,
                                           AudioUnitParameterID inParameterID,
                                           AudioUnitParameterInfo& outParameterInfo) {
    // Set before the checks, so the flags are filled in on the failure paths as well.
    outParameterInfo.flags =
        kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidParameter;
    if (inParameterID >= kStereoParameterCount) return kAudioUnitErr_InvalidParameter;
    const StereoParameterRange& row = kStereoParameterRanges[inParameterID];
    // The display names come from a table rather than literals, which CFSTR would require, so the
    // function behind it is called directly.
    AUBase::FillInParameterName(
        outParameterInfo, __CFStringMakeConstantString(kStereoParameterDisplayNames[inParameterID]),
        false);
    outParameterInfo.unit = UnitOf(row.unit);
    outParameterInfo.minValue = row.min;
    outParameterInfo.maxValue = row.max;
    outParameterInfo.defaultValue = row.defaultValue;
    // Tells the host to ask GetParameterValueStrings, which answers for this parameter alone.
    if (inParameterID == kStereoParam_Output)
        outParameterInfo.flags |= kAudioUnitParameterFlag_ValuesHaveStrings;
    return noErr;
}

OSStatus hushwell_Stereo::GetParameterValueStrings(AudioUnitScope inScope,
                                                   AudioUnitParameterID inParameterID,
                                                   CFArrayRef* outStrings) {
    if (inScope != kAudioUnitScope_Global || inParameterID != kStereoParam_Output)
        return kAudioUnitErr_InvalidProperty;
    // A null pointer asks only whether strings exist, and the answer is yes.
    if (!outStrings) return noErr;
    // Sized from the name table, so the list follows it; position i names output value i.
    const void* strings[std::size(kStereoOutputNames)];
    for (std::size_t i = 0; i < std::size(kStereoOutputNames); ++i)
        strings[i] = __CFStringMakeConstantString(kStereoOutputNames[i]);
    *outStrings = CFArrayCreate(kCFAllocatorDefault, strings, CFIndex(std::size(strings)), nullptr);
    return noErr;
}

OSStatus hushwell_Stereo::GetPresets(CFArrayRef* outData) const {
    if (!outData) return noErr;
    // The array holds bare pointers into kStereoPresets, with no retain or release, and relies on
    // that table being static.
    CFMutableArrayRef presets =
        CFArrayCreateMutable(kCFAllocatorDefault, kNumberStereoPresets, nullptr);
    for (const AUPreset& p : kStereoPresets)
        CFArrayAppendValue(presets, &p);
    *outData = presets;
    return noErr;
}

OSStatus hushwell_Stereo::NewFactoryPresetSet(const AUPreset& inNewFactoryPreset) {
    for (int i = 0; i < kNumberStereoPresets; ++i) {
        if (kStereoPresets[i].presetNumber != inNewFactoryPreset.presetNumber) continue;
        // The ID is the column. Preset 2 differs from preset 0 only in the fifth value, 60 instead
        // of 50, and in the output choice.
        for (AudioUnitParameterID id = 0; id < kStereoParameterCount; ++id)
            SetParameter(id, kStereoPresetValues[i][id]);
        // Done after the values are stored, using the table's entry rather than the host's copy.
        SetAFactoryPresetAsCurrent(kStereoPresets[i]);
        return noErr;
    }
    // An unknown number leaves the parameters and the current preset as they were.
    return kAudioUnitErr_InvalidPropertyValue;
}
