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
    static constexpr UInt32 kLive = 0x68774155; // cleared on disposal
    UInt32 magic = kLive;
    OpaqueAudioComponent* component = nullptr;
    AudioComponentPlugInInterface* plugIn = nullptr; // the factory path
    void* storage = nullptr;                         // the entry path
};

// Null for a null or disposed instance.
inline ComponentInstanceRecord* HWLiveInstance(AudioComponentInstance ci) {
    return ci && ci->magic == ComponentInstanceRecord::kLive ? ci : nullptr;
}

// Calls the component's single entry with selector what and n packed arguments.
OSStatus HWCallEntry(ComponentInstanceRecord* rec, SInt16 what, const long* args, UInt32 n);
