// The factory presets: a fixed table of values for parameters 1 to 8.
#include "hushwell.h"

// Lists the presets for the host and loads one when the host picks it. GetPresets hands out
// pointers into this array, and NewFactoryPresetSet finds the chosen number in it and stores the
// matching row of kPresetValues. Position ties the two tables together, so a preset added or moved
// here needs the same change there.
const AUPreset kPresets[kNumberPresets] = {
    {0, CFSTR("Jazz")},
    {1, CFSTR("Light Rock")},
    {2, CFSTR("Hard Rock")},
    {3, CFSTR("Metal")},
};

namespace {
struct PresetValue {
    AudioUnitParameterID id;
    AudioUnitParameterValue value;
};
// The switch is left out, so choosing a preset does not change whether the reduction is active.
constexpr UInt32 kPresetParameters = kParameterCount - 1; // every parameter but the switch

// The values of each preset by parameter, in table order; stored in this order.
constexpr PresetValue kPresetValues[kNumberPresets][kPresetParameters] = {
    {{kParam_Intensity, 93.0f},
     {kParam_PhaseAdjust, 0.03f},
     {kParam_BassCorrection, 114.0f},
     {kParam_BassCutBoost, -2.0f},
     {kParam_TrebleCorrection, 16106.0f},
     {kParam_TrebleCutBoost, 0.0f},
     {kParam_Target, 3000.0f},
     {kParam_Width, 5850.0f}},
    {{kParam_Intensity, 90.0f},
     {kParam_PhaseAdjust, 0.03f},
     {kParam_BassCorrection, 124.0f},
     {kParam_BassCutBoost, 1.0f},
     {kParam_TrebleCorrection, 16206.0f},
     {kParam_TrebleCutBoost, 0.0f},
     {kParam_Target, 3500.0f},
     {kParam_Width, 5800.0f}},
    {{kParam_Intensity, 92.0f},
     {kParam_PhaseAdjust, 0.04f},
     {kParam_BassCorrection, 200.0f},
     {kParam_BassCutBoost, 0.0f},
     {kParam_TrebleCorrection, 16206.0f},
     {kParam_TrebleCutBoost, -1.0f},
     {kParam_Target, 3200.0f},
     {kParam_Width, 5266.0f}},
    {{kParam_Intensity, 88.0f},
     {kParam_PhaseAdjust, 0.22f},
     {kParam_BassCorrection, 400.0f},
     {kParam_BassCutBoost, 1.0f},
     {kParam_TrebleCorrection, 18206.0f},
     {kParam_TrebleCutBoost, -1.2f},
     {kParam_Target, 3819.0f},
     {kParam_Width, 5066.0f}},
};

// Each preset sets Intensity to Width once each, in ID order, and never the switch.
static_assert(kParam_Intensity == kParam_VocalReduction + 1 && kParam_Width + 1 == kParameterCount);
// Runs at compile time. Column 1, for example, must hold ID 2, Phase Adjust; a swapped or repeated
// row stops the build.
constexpr bool EveryPresetSetsIntensityToWidthInOrder() {
    for (const auto& preset : kPresetValues)
        for (UInt32 i = 0; i < kPresetParameters; ++i)
            if (preset[i].id != kParam_Intensity + i) return false;
    return true;
}
static_assert(EveryPresetSetsIntensityToWidthInOrder());
} // namespace

OSStatus hushwell::GetPresets(CFArrayRef* outData) const {
    if (!outData) return noErr;
    // Null callbacks make the array keep plain pointers without retaining or copying. That works
    // because kPresets is static and outlives the array.
    CFMutableArrayRef presets = CFArrayCreateMutable(kCFAllocatorDefault, kNumberPresets, nullptr);
    for (const AUPreset& p : kPresets)
        CFArrayAppendValue(presets, &p);
    *outData = presets;
    return noErr;
}

OSStatus hushwell::NewFactoryPresetSet(const AUPreset& inNewFactoryPreset) {
    // Only the number is compared; the name in the host's preset plays no part.
    for (int i = 0; i < kNumberPresets; ++i) {
        if (kPresets[i].presetNumber != inNewFactoryPreset.presetNumber) continue;
        for (const PresetValue& v : kPresetValues[i])
            SetParameter(v.id, v.value);
        // Passes the table's own entry, so the current preset carries the name from kPresets
        // whatever the caller supplied.
        SetAFactoryPresetAsCurrent(kPresets[i]);
        return noErr;
    }
    // Reached when no number matched, before any parameter was set.
    return kAudioUnitErr_InvalidPropertyValue;
}
