// The effect base's defaults.
#include "kit/AUEffectBase.h"

// Sets up an effect with one input and one output element, whose default processing succeeds
// without touching the buffers.
AUEffectBase::AUEffectBase(AudioComponentInstance inInstance, bool inProcessesInPlace)
    : AUBase(inInstance, 1, 1), mProcessesInPlace(inProcessesInPlace) {}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList&,
                                          AudioBufferList&, UInt32) {
    return noErr;
}
