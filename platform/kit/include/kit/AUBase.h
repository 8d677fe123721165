// The Audio Unit base class: scopes and elements, parameters, properties, presets.
#pragma once
#include "kit/ComponentBase.h"
#include "kit/AUScopeElement.h"
#include "kit/CAXException.h"

class AUBase : public ComponentBase {
public:
    static constexpr Float64 kAUDefaultSampleRate = 44100.0;

    AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
           UInt32 numGroupElements = 0);
    ~AUBase() override;

    // Builds the elements of every scope with their default formats; idempotent.
    virtual void CreateElements();

    // Any host thread.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize,
                                     Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, void* outData);
    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope inScope,
                                              AudioUnitParameterID inParameterID,
                                              CFArrayRef* outStrings);
    virtual OSStatus GetPresets(CFArrayRef* outData) const;
    virtual OSStatus NewFactoryPresetSet(const AUPreset& inNewFactoryPreset);
    virtual bool SupportsTail() { return false; }

    AUElement* Globals() const { return mGlobalScope.GetElement(0); }
    AUIOElement* Input(UInt32 index) const { return mInputScope.GetIOElement(index); }
    AUIOElement* Output(UInt32 index) const { return mOutputScope.GetIOElement(index); }
    AUScope& GlobalScope() { return mGlobalScope; }
    AUScope& Inputs() { return mInputScope; }
    AUScope& Outputs() { return mOutputScope; }

    // Sample rate of output element 0's stream format.
    Float64 GetSampleRate() const;

    // Stores name in cfNameString, adds HasCFNameString (and CFNameRelease, retaining the
    // string, when shouldRelease) and copies the text as UTF-8 into the fixed name field.
    static void FillInParameterName(AudioUnitParameterInfo& ioInfo, CFStringRef inName,
                                    bool inShouldRelease);

    // Keeps the preset's number and retains its name.
    OSStatus SetAFactoryPresetAsCurrent(const AUPreset& inPreset);
    const AUPreset& GetCurrentPreset() const { return mCurrentPreset; }

private:
    UInt32 mInitNumInputEls, mInitNumOutputEls, mInitNumGroupEls;
    bool mElementsCreated = false;
    AUScope mGlobalScope, mInputScope, mOutputScope;
    AUPreset mCurrentPreset{-1, nullptr};
};
