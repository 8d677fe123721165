// The editor location property as a host asks for it, in one table: how the instance was
// opened and whether it is initialised, the scope, and what the size query, the read and the
// write give. Two processes run it, one with the editor bundle in the component's resources
// and one with a copy of the component that lacks it.
#pragma once
#include "host.h"

struct EditorLocationCase {
    const char* what;
    bool throughEntry; // opened through the Component Manager entry
    bool initialised;
    AudioUnitScope scope;
    OSStatus info; // the size query: 16 bytes and read-only when it succeeds
    OSStatus get, getWithoutEditor;
    OSStatus set;
};

inline constexpr EditorLocationCase kEditorLocationCases[] = {
    {"global", false, false, kAudioUnitScope_Global, noErr, noErr, fnfErr,
     kAudioUnitErr_PropertyNotWritable},
    {"global, initialised", false, true, kAudioUnitScope_Global, noErr, noErr, fnfErr,
     kAudioUnitErr_PropertyNotWritable},
    {"global, entry path, initialised", true, true, kAudioUnitScope_Global, noErr, noErr, fnfErr,
     kAudioUnitErr_PropertyNotWritable},
    {"input scope", false, false, kAudioUnitScope_Input, kAudioUnitErr_InvalidProperty,
     kAudioUnitErr_InvalidProperty, kAudioUnitErr_InvalidProperty, kAudioUnitErr_InvalidProperty},
    {"output scope", false, false, kAudioUnitScope_Output, kAudioUnitErr_InvalidProperty,
     kAudioUnitErr_InvalidProperty, kAudioUnitErr_InvalidProperty, kAudioUnitErr_InvalidProperty},
};

// Every case on instances of c; withEditor picks the read's column. A failing call leaves
// the caller's size and record as they were.
inline void CheckEditorLocationCases(AudioComponent c, bool withEditor) {
    const auto untouched = reinterpret_cast<CFURLRef>(1);
    for (const EditorLocationCase& k : kEditorLocationCases) {
        SCOPED_TRACE(k.what);
        Unit u(c, k.throughEntry);
        if (k.initialised) {
            ASSERT_EQ(AudioUnitInitialize(u), noErr);
        }

        UInt32 size = 99;
        Boolean writable = true;
        EXPECT_EQ(
            AudioUnitGetPropertyInfo(u, kAudioUnitProperty_CocoaUI, k.scope, 0, &size, &writable),
            k.info);
        EXPECT_EQ(size, k.info == noErr ? 16u : 99u);
        EXPECT_EQ(bool(writable), k.info != noErr);

        AudioUnitCocoaViewInfo info{untouched, {nullptr}};
        size = sizeof info;
        const OSStatus get = withEditor ? k.get : k.getWithoutEditor;
        EXPECT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_CocoaUI, k.scope, 0, &info, &size),
                  get);
        if (get == noErr) {
            EXPECT_EQ(size, 16u);
            EXPECT_NE(info.mCocoaAUViewBundleLocation, untouched);
            if (info.mCocoaAUViewBundleLocation != untouched && info.mCocoaAUViewBundleLocation)
                CFRelease(info.mCocoaAUViewBundleLocation);
        } else {
            EXPECT_EQ(info.mCocoaAUViewBundleLocation, untouched);
            EXPECT_EQ(info.mCocoaAUViewClass[0], nullptr);
        }

        const AudioUnitCocoaViewInfo zeros{};
        EXPECT_EQ(
            AudioUnitSetProperty(u, kAudioUnitProperty_CocoaUI, k.scope, 0, &zeros, sizeof zeros),
            k.set);
        if (k.initialised) {
            EXPECT_EQ(AudioUnitUninitialize(u), noErr);
        }
    }
}
