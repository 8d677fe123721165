// The base class's defaults; the property dispatch and render frame build on these.
#include "kit/AUBase.h"
#include <cstring>

// Holds an audio unit's scopes and current preset, and answers the queries for properties,
// parameters and presets with an error code. Construction builds just the global element and
// records the input and output counts; CreateElements turns those counts into elements later. The
// sample rate is read from output 0, with a default when there is no such element.
AUBase::AUBase(AudioComponentInstance inInstance, UInt32 numInputElements,
               UInt32 numOutputElements, UInt32 numGroupElements)
    : ComponentBase(inInstance), mInitNumInputEls(numInputElements),
      mInitNumOutputEls(numOutputElements), mInitNumGroupEls(numGroupElements) {
    std::vector<std::unique_ptr<AUElement>> global;
    global.push_back(std::make_unique<AUElement>(this));
    mGlobalScope.Initialize(kAudioUnitScope_Global, std::move(global));
}

AUBase::~AUBase() {
    // Balances the retain taken in SetAFactoryPresetAsCurrent; CFRelease must not be given null,
    // hence the test.
    if (mCurrentPreset.presetName) CFRelease(mCurrentPreset.presetName);
}

void AUBase::CreateElements() {
    // A repeat call builds nothing, so stream formats already set on the elements stay.
    if (mElementsCreated) return;
    std::vector<std::unique_ptr<AUElement>> in, out;
    for (UInt32 i = 0; i < mInitNumInputEls; ++i) in.push_back(std::make_unique<AUIOElement>(this));
    for (UInt32 i = 0; i < mInitNumOutputEls; ++i) out.push_back(std::make_unique<AUIOElement>(this));
    mInputScope.Initialize(kAudioUnitScope_Input, std::move(in));
    mOutputScope.Initialize(kAudioUnitScope_Output, std::move(out));
    mElementsCreated = true;
}

Float64 AUBase::GetSampleRate() const {
    const AUIOElement* out = Output(0);
    return out ? out->GetStreamFormat().mSampleRate : kAUDefaultSampleRate;
}

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&,
                                 Boolean&) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetPresets(CFArrayRef*) const { return kAudioUnitErr_InvalidProperty; }

OSStatus AUBase::NewFactoryPresetSet(const AUPreset&) { return kAudioUnitErr_InvalidProperty; }

void AUBase::FillInParameterName(AudioUnitParameterInfo& ioInfo, CFStringRef inName,
                                 bool inShouldRelease) {
    ioInfo.cfNameString = inName;
    ioInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
    if (inShouldRelease) {
        // The flag below has the receiver release the name, so this retain supplies the reference
        // it gives up; the caller's own stays intact.
        CFRetain(inName);
        ioInfo.flags |= kAudioUnitParameterFlag_CFNameRelease;
    }
    // A name longer than the field is cut to fit, always NUL-terminated.
    std::memset(ioInfo.name, 0, sizeof(ioInfo.name));
    // CFStringGetCStringPtr may return null even for a valid string; the name field then stays
    // empty and cfNameString alone carries the name.
    if (const char* text = CFStringGetCStringPtr(inName, kCFStringEncodingUTF8))
        std::strncpy(ioInfo.name, text, sizeof(ioInfo.name) - 1);
}

OSStatus AUBase::SetAFactoryPresetAsCurrent(const AUPreset& inPreset) {
    if (inPreset.presetNumber < 0 || !inPreset.presetName) return kAudioUnitErr_InvalidPropertyValue;
    // Retained before the old name is released: if both are the same string, releasing first could
    // free it. The assignment below copies just the pointer.
    CFRetain(inPreset.presetName);
    if (mCurrentPreset.presetName) CFRelease(mCurrentPreset.presetName);
    mCurrentPreset = inPreset;
    return noErr;
}
