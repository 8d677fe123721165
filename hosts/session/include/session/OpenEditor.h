// The component's editor panel as every host of ours gets it: the editor location the
// component names, the bundle at that URL, the factory class it names, and a view from the
// factory for the instance.
#pragma once
#include <AppKit/AppKit.h>
#include <AudioToolbox/AudioToolbox.h>
#include <AudioUnit/AUCocoaUIView.h>

#include <memory>
#include <string>

namespace hwsession {

inline std::string TextOfCFString(CFStringRef s) {
    char buf[4096] = "";
    if (s) CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
    return buf;
}

// Null with why set when there is no view; status is the location query's own result.
inline std::unique_ptr<NSView> OpenEditor(AudioUnit unit, std::string& why, OSStatus& status) {
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    status = AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                  &info, &size);
    if (status != noErr) {
        why = "the component names no editor";
        return nullptr;
    }
    CFStringRef path =
        CFURLCopyFileSystemPath(info.mCocoaAUViewBundleLocation, kCFURLPOSIXPathStyle);
    const std::string location = TextOfCFString(path);
    if (path) CFRelease(path);
    const std::string className = TextOfCFString(info.mCocoaAUViewClass[0]);
    CFRelease(info.mCocoaAUViewBundleLocation); // the caller's; the class name is not
    std::string loadError;
    NSBundle* bundle = NSBundle::bundleWithURL(NSURL::fileURLWithPath(location), &loadError);
    if (bundle && !bundle->isLoaded()) bundle->load(&loadError);
    if (!bundle || !bundle->isLoaded()) {
        why = location + ": cannot load the editor bundle" +
              (loadError.empty() ? std::string() : ": " + loadError);
        return nullptr;
    }
    Class factoryClass = bundle->classNamed(className);
    if (!factoryClass) {
        why = location + ": the bundle has no class " + className;
        return nullptr;
    }
    std::unique_ptr<NSObject> factory = factoryClass->alloc();
    auto* base = dynamic_cast<AUCocoaUIBase*>(factory.get());
    if (!base) {
        why = location + ": " + className + " is not an editor factory";
        return nullptr;
    }
    std::unique_ptr<NSView> view = base->uiViewForAudioUnit(unit, NSMakeSize(0, 0));
    if (!view) why = location + ": the editor factory made no view";
    return view;
}

} // namespace hwsession
