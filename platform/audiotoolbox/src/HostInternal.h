// What the host-side API keeps about registered components and open instances.
#pragma once
#include "AudioToolbox/AudioUnitHost.h"
#include <string>

using HWComponentEntry = ComponentResult (*)(ComponentParameters* params, void* storage);

struct OpaqueAudioComponent {
    std::string path; // the bundle folder, normalised
    CFBundleRef bundle = nullptr;
    AudioComponentDescription desc{};
    CFStringRef name = nullptr;
    UInt32 version = 0;
    void* library = nullptr;
    AudioComponentFactoryFunction factory = nullptr;
    HWComponentEntry entry = nullptr; // optional
};

struct ComponentInstanceRecord {
    OpaqueAudioComponent* component = nullptr;
    AudioComponentPlugInInterface* plugIn = nullptr; // the factory path
    void* storage = nullptr;                         // the entry path
};

// The set of live instances. A handle is looked up, never read, so that a disposed or
// made-up one is refused without touching freed memory. Lookup takes no lock (a render
// thread calls it with every render); adding and removing are for non-real-time threads.
bool HWInstanceIsLive(AudioComponentInstance ci);
void HWInstanceAdd(ComponentInstanceRecord* rec);
void HWInstanceRemove(ComponentInstanceRecord* rec);

// Null for a null, disposed or unknown instance.
inline ComponentInstanceRecord* HWLiveInstance(AudioComponentInstance ci) {
    return HWInstanceIsLive(ci) ? ci : nullptr;
}

// The listener service drops every registration and queued delivery naming unit.
void HWListenerForgetInstance(AudioUnit unit);
#ifdef HW_TESTING
#include "AudioToolbox/HWAudioToolboxTesting.h"
// noErr, or the status of a fault armed for which (see HWListenerInjectFault).
OSStatus HWListenerFaultCheck(HWListenerFault which);
// A call that a test can make fail: it returns the armed status before doing anything.
#define HW_FAULT_POINT(which)                                                                      \
    do {                                                                                           \
        if (OSStatus hw_fault = HWListenerFaultCheck(which); hw_fault != noErr) return hw_fault;   \
    } while (0)
#else
// The shipped library has no faults to check.
#define HW_FAULT_POINT(which)                                                                      \
    do {                                                                                           \
    } while (0)
#endif

// Calls the component's single entry with selector what and n packed arguments.
OSStatus HWCallEntry(ComponentInstanceRecord* rec, SInt16 what, const long* args, UInt32 n);
