// Property identifiers and the records that properties carry.
#pragma once
#include "AudioUnit/AUComponent.h"

using CFURLRef = const struct __CFURL*;

// The identifier tells both sides what lies behind the untyped data pointer: ParameterInfo, for
// one, carries an AudioUnitParameterInfo.
enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    // The element argument carries the parameter id here, not a bus number.
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    // A Float64 in seconds, not frames: 480 frames at 48000 Hz are 0.01.
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_PresentPreset = 36,
};

using AudioUnitParameterUnit = UInt32;
enum : AudioUnitParameterUnit {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_SampleFrames = 5,
    kAudioUnitParameterUnit_Phase = 6,
    kAudioUnitParameterUnit_Rate = 7,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Cents = 9,
    kAudioUnitParameterUnit_RelativeSemiTones = 10,
    kAudioUnitParameterUnit_MIDINoteNumber = 11,
    kAudioUnitParameterUnit_MIDIController = 12,
    kAudioUnitParameterUnit_Decibels = 13,
    kAudioUnitParameterUnit_LinearGain = 14,
    kAudioUnitParameterUnit_Degrees = 15,
    kAudioUnitParameterUnit_Milliseconds = 24,
    kAudioUnitParameterUnit_Ratio = 25,
    // With this unit the label comes from unitName in AudioUnitParameterInfo.
    kAudioUnitParameterUnit_CustomUnit = 26,
};

using AudioUnitParameterOptions = UInt32;
enum : AudioUnitParameterOptions {
    // Passes ownership of cfNameString to the host, which releases it after reading the record.
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_MeterReadOnly = 1u << 15,
    kAudioUnitParameterFlag_HasClump = 1u << 20,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_DisplayLogarithmic = 1u << 22,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_NonRealTime = 1u << 24,
    kAudioUnitParameterFlag_CanRamp = 1u << 25,
    kAudioUnitParameterFlag_ExpertMode = 1u << 26,
    // cfNameString counts only with this bit set; otherwise read name.
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28,
    kAudioUnitParameterFlag_IsElementMeta = 1u << 29,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    // The u matters: 1 << 31 as a signed int is negative and would not fit the unsigned underlying
    // type.
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

struct AudioUnitParameterInfo {
    // Room for 51 bytes and the terminating zero.
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
};

struct AUPreset {
    // Zero and up number the unit's factory presets; a negative number marks a user's preset,
    // known by its name.
    SInt32 presetNumber;
    CFStringRef presetName;
};

struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    // Variable length: the property's size gives the count. With 8-byte pointers, 24 bytes are one
    // location and (24 - 8) / 8 = 2 class names.
    CFStringRef mCocoaAUViewClass[1];
};

struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

// Names no destination unit, because that is the unit the property is set on.
struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
};

// One supported pairing, such as 1 in and 2 out. The fields are signed because negative numbers
// are wildcards: -1 with -1 means any count, the same on both sides.
struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};
