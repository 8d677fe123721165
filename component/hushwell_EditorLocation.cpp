// The editor location property: the HushwellPanel bundle inside this component's resources
// and the factory class the host instantiates from it.
#include "hushwell.h"
#include "hushwell_Identity.h"

static const CFStringRef kBundleIdentifier = CFSTR(HW_BUNDLE_IDENTIFIER);
static const CFStringRef kEditorBundleName = CFSTR("HushwellPanel");
static const CFStringRef kEditorFactoryClass = CFSTR("hushwell_CocoaViewFactory");

OSStatus hushwell::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, UInt32& outDataSize,
                                   Boolean& outWritable) {
    if (inID == kAudioUnitProperty_CocoaUI && inScope == kAudioUnitScope_Global) {
        outWritable = false;
        outDataSize = sizeof(AudioUnitCocoaViewInfo); // one URL and one class name
        return noErr;
    }
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus hushwell::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, void* outData) {
    if (inID == kAudioUnitProperty_CocoaUI && inScope == kAudioUnitScope_Global) {
        CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kBundleIdentifier);
        if (!bundle) return fnfErr;
        CFURLRef editor =
            CFBundleCopyResourceURL(bundle, kEditorBundleName, CFSTR("bundle"), nullptr);
        if (!editor) return fnfErr;
        // The URL passes to the caller; the class name is a constant and is not retained.
        auto* info = static_cast<AudioUnitCocoaViewInfo*>(outData);
        info->mCocoaAUViewBundleLocation = editor;
        info->mCocoaAUViewClass[0] = kEditorFactoryClass;
        return noErr;
    }
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}
