// The Audio Unit API's scalar types, scopes, errors, selectors and callbacks.
#pragma once
#include "CoreAudio/CoreAudioTypes.h"
#include "AudioUnit/AudioComponent.h"

using AudioUnit = AudioComponentInstance;
using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

// Each code packs four characters into one 32-bit OSType. It goes into componentType of an
// AudioComponentDescription, where AudioComponentFindNext takes zero as a wildcard; none of these
// is zero, so a named type narrows the search.
enum : OSType {
    kAudioUnitType_Output = HWFourCC("auou"),
    kAudioUnitType_Effect = HWFourCC("aufx"),
    kAudioUnitType_MusicEffect = HWFourCC("aumf"),
    kAudioUnitType_Generator = HWFourCC("augn"),
};

// A scope picks the part of a unit a call is about, and the element picks one bus or item inside
// it. The two travel together through property and parameter calls: scope 1 with element 0 is the
// first input bus, scope 2 with element 0 the first output bus.
enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
    kAudioUnitScope_Part = 4,
    kAudioUnitScope_Note = 5,
};

// Single bits that may be combined in the word behind ioActionFlags, so test them with & and not
// with ==. A failed render announced after the fact can carry PostRender and PostRenderError
// together: 8 + 256 = 264.
enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    // Set by the code that renders, so it comes back to the caller through ioActionFlags: the
    // buffers hold only silence, and later stages may skip work on them.
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
    kAudioOfflineUnitRenderAction_Preflight = 1u << 5,
    kAudioOfflineUnitRenderAction_Render = 1u << 6,
    kAudioOfflineUnitRenderAction_Complete = 1u << 7,
    kAudioUnitRenderAction_PostRenderError = 1u << 8,
    kAudioUnitRenderAction_DoNotCheckRenderArgs = 1u << 9,
};

// Zero stands for success, so each failure is a distinct negative number. The values cross the
// boundary between a host and a plug-in built apart from it; renumbering one would change what the
// other side reads.
enum : OSStatus {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidOfflineRender = -10848,
    kAudioUnitErr_Unauthorized = -10847,
    kAudioUnitErr_InvalidParameterValue = -66743,
    // Same number as paramErr, so a caller cannot tell the two names apart by value.
    kAudio_ParamError = -50,
};

// Selectors that a component's Lookup answers.
enum : SInt16 {
    kAudioUnitInitializeSelect = 0x0001,
    kAudioUnitUninitializeSelect = 0x0002,
    kAudioUnitGetPropertyInfoSelect = 0x0003,
    kAudioUnitGetPropertySelect = 0x0004,
    kAudioUnitSetPropertySelect = 0x0005,
    kAudioUnitGetParameterSelect = 0x0006,
    kAudioUnitSetParameterSelect = 0x0007,
    // The numbers are not contiguous: 8, 0x0C and 0x0D have no name here. A Lookup that switches
    // on the selector copes with the holes; a table indexed by it would need empty slots there.
    kAudioUnitResetSelect = 0x0009,
    kAudioUnitAddPropertyListenerSelect = 0x000A,
    // This removal gets only the property and the proc, so it cannot single out one of two
    // registrations that share a proc. Selector 0x0012 takes the user data as well and can.
    kAudioUnitRemovePropertyListenerSelect = 0x000B,
    kAudioUnitRenderSelect = 0x000E,
    kAudioUnitAddRenderNotifySelect = 0x000F,
    kAudioUnitRemoveRenderNotifySelect = 0x0010,
    kAudioUnitScheduleParametersSelect = 0x0011,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x0012,
};

using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                      UInt32 inNumberFrames, AudioBufferList* ioData);

using AudioUnitPropertyListenerProc = void (*)(void* inRefCon, AudioUnit inUnit,
                                               AudioUnitPropertyID inID, AudioUnitScope inScope,
                                               AudioUnitElement inElement);

// Says which member of eventValues holds data. The values start at 1, so a zero-filled record is
// neither kind.
enum AUParameterEventType : UInt32 { kParameterEvent_Immediate = 1, kParameterEvent_Ramped = 2 };

// One scheduled parameter change, passed in an array to AudioUnitScheduleParameters. The union
// overlays both kinds, so read eventType first: an immediate value of 1.0 sits where a ramp keeps
// durationInFrames and would read as 1065353216 frames.
struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    AUParameterEventType eventType;
    union {
        struct {
            // Signed, because a ramp may have begun before the current slice. With an offset of
            // -128 and a duration of 512, frame 0 is 128/512 of the way along, so a ramp from 0 to
            // 1 stands at 0.25 there.
            SInt32 startBufferOffset;
            // Length of the whole ramp, not of the part inside this slice. It is the divisor when
            // interpolating, so a zero needs its own handling.
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            // Frame within the slice from which the new value holds.
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};

// Signatures of the entries behind the selectors above (self is the plug-in instance).
using AudioUnitInitializeProc = OSStatus (*)(void* self);
using AudioUnitUninitializeProc = OSStatus (*)(void* self);
using AudioUnitGetPropertyInfoProc = OSStatus (*)(void* self, AudioUnitPropertyID prop,
                                                  AudioUnitScope scope, AudioUnitElement elem,
                                                  UInt32* outDataSize, Boolean* outWritable);
using AudioUnitGetPropertyProc = OSStatus (*)(void* self, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              void* outData, UInt32* ioDataSize);
using AudioUnitSetPropertyProc = OSStatus (*)(void* self, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              const void* inData, UInt32 inDataSize);
using AudioUnitAddPropertyListenerProc = OSStatus (*)(void* self, AudioUnitPropertyID prop,
                                                      AudioUnitPropertyListenerProc proc,
                                                      void* userData);
using AudioUnitRemovePropertyListenerProc = OSStatus (*)(void* self, AudioUnitPropertyID prop,
                                                         AudioUnitPropertyListenerProc proc);
using AudioUnitRemovePropertyListenerWithUserDataProc = OSStatus (*)(
    void* self, AudioUnitPropertyID prop, AudioUnitPropertyListenerProc proc, void* userData);
using AudioUnitGetParameterProc = OSStatus (*)(void* self, AudioUnitParameterID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement,
                                               AudioUnitParameterValue* outValue);
using AudioUnitSetParameterProc = OSStatus (*)(void* self, AudioUnitParameterID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement,
                                               AudioUnitParameterValue inValue,
                                               UInt32 inBufferOffsetInFrames);
using AudioUnitScheduleParametersProc = OSStatus (*)(
    void* self, const AudioUnitParameterEvent* inParameterEvent, UInt32 inNumParamEvents);
using AudioUnitRenderProc = OSStatus (*)(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                         const AudioTimeStamp* inTimeStamp,
                                         UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                                         AudioBufferList* ioData);
using AudioUnitResetProc = OSStatus (*)(void* self, AudioUnitScope inScope,
                                        AudioUnitElement inElement);
