// What a host hears of a user's work on a parameter: its value changes and the two ends of a
// gesture. Every host of ours that listens (the editor window's -v, the LV2 UI) takes all three.
#pragma once
#include <AudioToolbox/AudioUnitUtilities.h>
#include <initializer_list>

namespace hwsession {

// Adds the three events of parameter id (global scope) of unit to listener. Each is tried
// whatever the others do; the first failure's status, or noErr.
inline OSStatus AddParameterEvents(AUEventListenerRef listener, AudioUnit unit,
                                   AudioUnitParameterID id) {
    OSStatus first = noErr;
    for (AudioUnitEventType type :
         {kAUEventType_ParameterValueChange, kAUEventType_BeginParameterChangeGesture,
          kAUEventType_EndParameterChangeGesture}) {
        AudioUnitEvent e{};
        e.mEventType = type;
        e.mArgument.mParameter = {unit, id, kAudioUnitScope_Global, 0};
        OSStatus st = AUEventListenerAddEventType(listener, nullptr, &e);
        if (first == noErr) first = st;
    }
    return first;
}

} // namespace hwsession
