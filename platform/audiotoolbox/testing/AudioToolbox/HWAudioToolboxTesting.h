// Test access to the host-side API: calls a test can make fail, so that a client's failure
// handling can be exercised, and the listener service's queue. Only the test build of the
// library (hw::audiotoolbox_testing) defines these; the shipped one has none of them.
#pragma once
#include "AudioToolbox/AudioUnitUtilities.h"

extern "C" {

enum HWListenerFault : UInt32 {
    kHWFault_ListenerCreate,  // AUListenerCreate and AUEventListenerCreate
    kHWFault_AddParameter,    // AUListenerAddParameter and AUEventListenerAddEventType
    kHWFault_RemoveParameter, // AUListenerRemoveParameter and AUEventListenerRemoveEventType
    kHWFault_ListenerDispose, // AUListenerDispose
    kHWFault_ParameterSet,    // AUParameterSet
    kHWFault_ParameterNotify, // AUParameterListenerNotify
    kHWFault_EventNotify,     // AUEventListenerNotify
    kHWFault_GetParameter,    // AudioUnitGetParameter
    kHWFault_Count
};
// Any thread. The call `which` succeeds `skip` more times, then fails once with `status`
// (which must not be noErr), doing nothing else: no listener made or disposed, nothing
// stored, registered or queued. A later call replaces an armed fault of the same call.
void HWListenerInjectFault(HWListenerFault which, UInt32 skip, OSStatus status);
// Any thread. Disarms every fault.
void HWListenerClearFaults(void);
// Any thread. How many deliveries are queued for the listener (0 for null or disposed).
UInt32 HWListenerPendingCount(AUParameterListenerRef inListener);
}
