// Where both effects' editors live: the HushwellPanel bundle inside the component's resources.
// Each effect names its own factory class in it.
#pragma once
#include <AudioUnit/AudioUnitProperties.h>
#include <CoreFoundation/CoreFoundation.h>

// What the editor location property holds: one URL and one class name.
inline constexpr UInt32 kEditorLocationSize = sizeof(AudioUnitCocoaViewInfo);

// True for the editor location property, which lives in the global scope only.
inline bool HWIsEditorLocation(AudioUnitPropertyID inID, AudioUnitScope inScope) {
    return inID == kAudioUnitProperty_CocoaUI && inScope == kAudioUnitScope_Global;
}

// Its size, and that no host may write it.
inline OSStatus HWEditorLocationInfo(UInt32& outDataSize, Boolean& outWritable) {
    outWritable = false;
    outDataSize = kEditorLocationSize;
    return noErr;
}

// Fills outData (an AudioUnitCocoaViewInfo) with the editor bundle's URL, which passes to the
// caller, and factoryClass, a constant that is not retained; fnfErr when the component's
// bundle or the editor bundle cannot be found.
OSStatus HWCopyEditorLocation(CFStringRef factoryClass, void* outData);
