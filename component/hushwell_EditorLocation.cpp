// The editor location property: the HushwellPanel bundle inside this component's resources
// and the factory class the host instantiates from it.
#include "hushwell.h"
#include "hushwell_EditorBundle.h"

static const CFStringRef kEditorFactoryClass = CFSTR("hushwell_CocoaViewFactory");

OSStatus hushwell::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, UInt32& outDataSize,
                                   Boolean& outWritable) {
    if (HWIsEditorLocation(inID, inScope)) return HWEditorLocationInfo(outDataSize, outWritable);
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus hushwell::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, void* outData) {
    if (HWIsEditorLocation(inID, inScope))
        return HWCopyEditorLocation(kEditorFactoryClass, outData);
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}
