// The parameter and event listener service: listeners registered for parameters of an
// instance (or for gesture events) hear of every change made through AUParameterSet,
// AUParameterListenerNotify and AUEventListenerNotify, later, on their own run loop.
//
// The contract:
// - A registration is one (listener, object, parameter record) triple; the record names the
//   instance, parameter id, scope and element, all four of which must match a change.
// - Callbacks never run inside AUParameterSet or a notify call: each change is queued and
//   delivered by a timer on the listener's run loop, in the listener's run-loop mode only
//   (a listener made for kCFRunLoopDefaultMode hears nothing while the loop runs in the
//   event-tracking mode; the queue is delivered at the first default-mode pass after).
// - Coalescing: changes of one parameter within the listener's notification interval reach
//   each registration as one callback carrying the latest value, at the end of the interval
//   that the first change opened (trailing edge). Callbacks come in order of first change.
//   An interval of 0 delivers at the next pass.
// - Sender exclusion: a change sent by listener L with object O skips a registration only
//   when that registration belongs to L and was made with an object equal to O. A
//   registration made without an object (null) is never skipped.
// - Gesture events (begin and end) are never coalesced; one for a parameter is delivered
//   after any value of the same parameter queued before it.
// - AUListenerDispose drops the listener's queued deliveries; it is safe inside one of its
//   own callbacks (the callbacks still queued for it are not made).
// - Disposing of an instance (AudioComponentInstanceDispose) drops every registration and
//   queued delivery that names it.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include "CoreFoundation/CFRunLoop.h"

struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitProperty {
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

using AudioUnitEventType = UInt32;
enum : AudioUnitEventType {
    kAUEventType_ParameterValueChange = 0,
    kAUEventType_BeginParameterChangeGesture = 1,
    kAUEventType_EndParameterChangeGesture = 2,
    kAUEventType_PropertyChange = 3,
};

struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter; // the value and gesture types
        AudioUnitProperty mProperty;   // kAUEventType_PropertyChange
    } mArgument;
};

using AUListenerBase = struct HWListener;
using AUParameterListenerRef = AUListenerBase*;
using AUEventListenerRef = AUParameterListenerRef;

// The listener's run loop, in its mode. inObject: the object the registration was made with.
using AUParameterListenerProc = void (*)(void* inUserData, void* inObject,
                                         const AudioUnitParameter* inParameter,
                                         AudioUnitParameterValue inValue);
// The listener's run loop, in its mode. inParameterValue: the parameter's value for a value
// change, 0 for a gesture.
using AUEventListenerProc = void (*)(void* inCallbackRefCon, void* inObject,
                                     const AudioUnitEvent* inEvent, UInt64 inEventHostTime,
                                     AudioUnitParameterValue inParameterValue);

extern "C" {

// Any thread but a render thread. Delivers through inRunLoop (retained for the listener's
// life) in inRunLoopMode. paramErr for a null proc, run loop, mode or out pointer, or an
// interval that is negative or not finite.
OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                          CFStringRef inRunLoopMode, Float32 inNotificationInterval,
                          AUParameterListenerRef* outListener);
// Any thread but a render thread; also inside the listener's own callback. Drops the
// registrations and every delivery still queued for the listener. paramErr for null or
// for a listener already disposed.
OSStatus AUListenerDispose(AUParameterListenerRef inListener);
// Any thread but a render thread. paramErr for a null listener or record; a registration
// already there is not added twice. kAudioUnitErr_InvalidParameter when the record names
// no live instance.
OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject,
                                const AudioUnitParameter* inParameter);
// Any thread but a render thread. Removes the registration made with the same object and
// record, and its queued deliveries. kAudioUnitErr_InvalidParameter when there is none.
OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                   const AudioUnitParameter* inParameter);

// Any thread but a render thread. Stores the value in the instance (AudioUnitSetParameter,
// whose status is returned: nothing is queued when it fails), then queues a value change for
// every matching registration not excluded by sender (see above) and wakes their run loops.
// inSendingListener and inSendingObject may be null.
OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
                        const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                        UInt32 inBufferOffsetInFrames);
// Any thread but a render thread. Announces the parameter's current value (read with
// AudioUnitGetParameter, whose failure is returned) as AUParameterSet would, storing nothing.
OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter);

// Any thread but a render thread. As AUListenerCreate; inValueChangeGranularity is accepted
// and ignored (value changes are coalesced by the notification interval alone).
OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inCallbackRefCon,
                               CFRunLoopRef inRunLoop, CFStringRef inRunLoopMode,
                               Float32 inNotificationInterval, Float32 inValueChangeGranularity,
                               AUEventListenerRef* outListener);
// Any thread but a render thread. Registers for one event type of one parameter (the value
// and gesture types; kAudioUnitErr_InvalidPropertyValue for the property type, which this
// service does not deliver). A value-change registration hears what AUParameterSet sends.
OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                     const AudioUnitEvent* inEvent);
OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject,
                                        const AudioUnitEvent* inEvent);
// Any thread but a render thread. A value change is announced as AUParameterListenerNotify
// does; a gesture is queued for every matching registration not excluded by sender.
OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                               const AudioUnitEvent* inEvent);
}
