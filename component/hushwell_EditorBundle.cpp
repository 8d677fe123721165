// The editor bundle's URL for the editor location property of either effect.
#include "hushwell_EditorBundle.h"
#include "hushwell_Identity.h"

// Finds the editor bundle by name inside the component's own bundle, which is looked up by
// identifier among the bundles already known to the process.
static const CFStringRef kBundleIdentifier = CFSTR(HW_BUNDLE_IDENTIFIER);
static const CFStringRef kEditorBundleName = CFSTR("HushwellPanel");

OSStatus HWCopyEditorLocation(CFStringRef factoryClass, void* outData) {
    // A Get call, so this reference is borrowed and must not be released here.
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kBundleIdentifier);
    if (!bundle) return fnfErr;
    CFURLRef editor = CFBundleCopyResourceURL(bundle, kEditorBundleName, CFSTR("bundle"), nullptr);
    if (!editor) return fnfErr;
    auto* info = static_cast<AudioUnitCocoaViewInfo*>(outData);
    info->mCocoaAUViewBundleLocation = editor;
    info->mCocoaAUViewClass[0] = factoryClass;
    return noErr;
}
