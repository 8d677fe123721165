// Component descriptions and the plug-in interface a component's factory returns.
#pragma once
#include "CoreFoundation/CoreFoundation.h"

struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

using AudioComponent = struct OpaqueAudioComponent*;
using AudioComponentInstance = struct ComponentInstanceRecord*;

// Every entry of a component is reached through Lookup and cast back, by the host, to the
// exact signature of its selector before it is called.
using AudioComponentMethod = OSStatus (*)(void* self, ...);

struct AudioComponentPlugInInterface {
    OSStatus (*Open)(void* self, AudioComponentInstance mInstance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
};

using AudioComponentFactoryFunction =
    AudioComponentPlugInInterface* (*)(const AudioComponentDescription* inDesc);

// The older dispatch: one entry function takes a selector and packed parameters.
using ComponentResult = SInt32;
struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
#if __LP64__
    UInt32 padding;
#endif
    long params[1];
};

enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
};

enum : OSStatus {
    badComponentInstance = (OSStatus)0x80008001,
    badComponentSelector = (OSStatus)0x80008002,
};
