// The host-side Audio Unit API: find a component, open an instance, talk to it.
// Every instance call is dispatched through the component's Lookup table.
#pragma once
#include "AudioUnit/AudioUnit.h"

extern "C" {

// Registers the component bundle in folder bundlePath (reading its Contents/Info strictly)
// and registers the bundle itself so that CFBundleGetBundleWithIdentifier finds it.
// A bundle may hold several components (AudioComponentCount): all are registered, or none,
// and *outComponent is the first; AudioComponentFindNext finds the others.
// On failure *outErrorDescription (when given) receives a one-line reason the caller releases.
// Registering the same folder twice returns the component registered first.
// Errors: paramErr (-50) for no path, fnfErr (-43) when the folder, its Info or its
// executable cannot be read or loaded (or Info is malformed), kAudioUnitErr_InvalidFile
// (-10871) when an entry the host needs is missing or wrong (Contents/Info's format and
// keys are described in CoreFoundation/CFBundle.h and resources/hushwell.info.in).
OSStatus AudioComponentRegisterBundle(const char* bundlePath, AudioComponent* outComponent,
                                      CFStringRef* outErrorDescription);

// The registered component after inComponent (null: the first) matching inDesc, where a zero
// field matches anything. Null when there is none.
AudioComponent AudioComponentFindNext(AudioComponent inComponent,
                                      const AudioComponentDescription* inDesc);
OSStatus AudioComponentGetDescription(AudioComponent inComponent,
                                      AudioComponentDescription* outDesc);
OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName);
OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion);

OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);

OSStatus AudioUnitInitialize(AudioUnit inUnit);
OSStatus AudioUnitUninitialize(AudioUnit inUnit);
OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement);

OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID,
                                  AudioUnitScope inScope, AudioUnitElement inElement,
                                  UInt32* outDataSize, Boolean* outWritable);
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc, void* inProcUserData);
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc,
                                                     void* inProcUserData);

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue);
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames);
OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inEvents,
                                     UInt32 inNumParamEvents);

OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames, AudioBufferList* ioData);

// ---- Additions of this platform ----

// As AudioComponentInstanceNew, but through the bundle's older Component Manager entry
// (Info key ComponentEntryPoint): the open selector builds the object, and every later call
// on the instance goes through that entry with its selector. paramErr (-50) when the
// bundle names no entry.
OSStatus HWAudioComponentInstanceNewWithEntry(AudioComponent inComponent,
                                              AudioComponentInstance* outInstance);

// The bundle a component was registered from (not retained): the components of one bundle
// share it.
CFBundleRef HWAudioComponentGetBundle(AudioComponent inComponent);

// Component Manager storage of an instance: what its entry receives with every call.
void SetComponentInstanceStorage(AudioComponentInstance inInstance, void* inStorage);
void* GetComponentInstanceStorage(AudioComponentInstance inInstance);
// The object's own version (the version selector of the older entry), for an instance made
// through that entry; badComponentSelector for one made by the factory.
ComponentResult GetComponentVersion(AudioComponentInstance inInstance);

OSStatus AudioUnitRemovePropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                         AudioUnitPropertyListenerProc inProc);
}
