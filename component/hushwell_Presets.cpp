// The factory presets: a fixed table of values for parameters 1 to 8.
#include "hushwell.h"

const AUPreset kPresets[kNumberPresets] = {
    {0, CFSTR("Jazz")},
    {1, CFSTR("Light Rock")},
    {2, CFSTR("Hard Rock")},
    {3, CFSTR("Metal")},
};

// Values for IDs 1 to 8 of each preset, in table order.
static constexpr AudioUnitParameterValue kPresetValues[kNumberPresets][8] = {
    {93.0f, 0.03f, 114.0f, -2.0f, 16106.0f, 0.0f, 3000.0f, 5850.0f},
    {90.0f, 0.03f, 124.0f, 1.0f, 16206.0f, 0.0f, 3500.0f, 5800.0f},
    {92.0f, 0.04f, 200.0f, 0.0f, 16206.0f, -1.0f, 3200.0f, 5266.0f},
    {88.0f, 0.22f, 400.0f, 1.0f, 18206.0f, -1.2f, 3819.0f, 5066.0f},
};

OSStatus hushwell::GetPresets(CFArrayRef* outData) const {
    if (!outData) return noErr;
    CFMutableArrayRef presets = CFArrayCreateMutable(kCFAllocatorDefault, kNumberPresets, nullptr);
    for (const AUPreset& p : kPresets)
        CFArrayAppendValue(presets, &p);
    *outData = presets;
    return noErr;
}

OSStatus hushwell::NewFactoryPresetSet(const AUPreset& inNewFactoryPreset) {
    for (int i = 0; i < kNumberPresets; ++i) {
        if (kPresets[i].presetNumber != inNewFactoryPreset.presetNumber) continue;
        for (AudioUnitParameterID id = 1; id <= 8; ++id)
            SetParameter(id, kPresetValues[i][id - 1]);
        SetAFactoryPresetAsCurrent(kPresets[i]);
        return noErr;
    }
    return kAudioUnitErr_InvalidPropertyValue;
}
