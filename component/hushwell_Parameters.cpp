// The two operations that answer the host's questions about the parameters, from the table.
#include "hushwell.h"
#include "hushwell_ParameterTable.h"
#include <iterator>

// Both methods answer from fixed data and change nothing in the effect. GetParameterInfo picks a
// table row by ID and turns its limit rules into numbers at the current sample rate, so a host may
// see new ranges after a rate change.
OSStatus hushwell::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                    AudioUnitParameterInfo& outParameterInfo) {
    // Written first, on the failure paths too.
    outParameterInfo.flags =
        kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidParameter;
    // This check guards the table access below, which uses the ID directly as the index.
    if (inParameterID >= kParameterCount) return kAudioUnitErr_InvalidParameter;

    const ParameterRow& row = kParameterTable[inParameterID];
    AUBase::FillInParameterName(outParameterInfo, *row.name, false);
    outParameterInfo.unit = row.unit;
    const double sr = GetSampleRate();
    // At 44100 Hz the treble corner runs from 11025 to 22050, and the bass corner from 20 to
    // 11025.
    outParameterInfo.minValue = ResolveLimit(row.min, row.minRule, sr);
    outParameterInfo.maxValue = ResolveLimit(row.max, row.maxRule, sr);
    outParameterInfo.defaultValue = row.defaultValue;
    outParameterInfo.flags |= row.flags;
    return noErr;
}

OSStatus hushwell::GetParameterValueStrings(AudioUnitScope inScope,
                                            AudioUnitParameterID inParameterID,
                                            CFArrayRef* outStrings) {
    if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
    if (inParameterID != kParam_VocalReduction) return kAudioUnitErr_InvalidProperty;
    // Without a place for the array, success still tells the caller that this parameter has
    // strings.
    if (!outStrings) return noErr;
    // The index is the parameter's value: 0 reads Bypass, 1 reads Active.
    const void* strings[] = {kParameterValueStringsOne, kParameterValueStringsTwo};
    *outStrings = CFArrayCreate(kCFAllocatorDefault, strings, std::size(strings), nullptr);
    return noErr;
}
