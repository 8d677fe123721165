// Every call on an instance goes through its component: the plug-in interface's Lookup
// table for factory-made instances, the single entry with a selector for the older path.
#include "HostInternal.h"
#include "AudioToolbox/AudioUnitUtilities.h"
#include <cstring>
#include <type_traits>

namespace {
// Turns one argument into the long that the entry path's parameter block carries. Pointers go
// through as addresses, which needs a long as wide as a pointer.
template <typename T> long Pack(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<long>(v);
    } else if constexpr (std::is_same_v<T, Float32>) {
        // The bit pattern is kept, since a plain conversion would drop the fraction: 0.5 travels
        // as 0x3F000000, where a cast would give 0. The receiver must read those 32 bits back as a
        // float.
        UInt32 bits;
        std::memcpy(&bits, &v, sizeof bits);
        return long(bits);
    } else {
        return long(v);
    }
}

// Proc must be the function type that belongs to the selector. The compiler cannot check the pair,
// because Lookup returns a generic method pointer.
template <typename Proc, typename... A> OSStatus Call(AudioUnit unit, SInt16 selector, A... args) {
    ComponentInstanceRecord* rec = HWLiveInstance(unit);
    // The handle is looked up before it is used, so a null or disposed instance gets an error and
    // its record is not read.
    if (!rec) return unit ? OSStatus(badComponentInstance) : OSStatus(kAudio_ParamError);
    if (rec->plugIn) {
        AudioComponentMethod m = rec->plugIn->Lookup(selector);
        // A plug-in answers null for a selector that it does not implement, and the caller sees
        // that as a status.
        if (!m) return badComponentSelector;
        // The interface pointer goes first, as the plug-in's own object; the caller's arguments
        // follow with their types unchanged.
        return reinterpret_cast<Proc>(m)(rec->plugIn, args...);
    }
    // The leading 0 keeps the array from being empty when there are no arguments, and is skipped
    // in the call. AudioUnitReset packs {0, scope, element} and passes the last two with n = 2;
    // AudioUnitInitialize passes n = 0.
    const long packed[] = {0, Pack(args)...};
    return HWCallEntry(rec, selector, packed + 1, UInt32(sizeof...(A)));
}
} // namespace

extern "C" {

// Like the wrappers below, this only pairs a selector with its function type. The order of the
// arguments in each call is the order in the parameter block, so it must not be changed.
OSStatus AudioUnitInitialize(AudioUnit u) {
    return Call<AudioUnitInitializeProc>(u, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit u) {
    return Call<AudioUnitUninitializeProc>(u, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitReset(AudioUnit u, AudioUnitScope scope, AudioUnitElement element) {
    return Call<AudioUnitResetProc>(u, kAudioUnitResetSelect, scope, element);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize,
                                  Boolean* outWritable) {
    return Call<AudioUnitGetPropertyInfoProc>(u, kAudioUnitGetPropertyInfoSelect, id, scope,
                                              element, outDataSize, outWritable);
}

// Both pointers reach the component as given; nothing here checks them or the size.
OSStatus AudioUnitGetProperty(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize) {
    return Call<AudioUnitGetPropertyProc>(u, kAudioUnitGetPropertySelect, id, scope, element,
                                          outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize) {
    return Call<AudioUnitSetPropertyProc>(u, kAudioUnitSetPropertySelect, id, scope, element,
                                          inData, inDataSize);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit u, AudioUnitPropertyID id,
                                      AudioUnitPropertyListenerProc proc, void* userData) {
    return Call<AudioUnitAddPropertyListenerProc>(u, kAudioUnitAddPropertyListenerSelect, id, proc,
                                                  userData);
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit u, AudioUnitPropertyID id,
                                         AudioUnitPropertyListenerProc proc) {
    return Call<AudioUnitRemovePropertyListenerProc>(u, kAudioUnitRemovePropertyListenerSelect, id,
                                                     proc);
}

// The extra userData lets the component tell apart registrations that share one proc, which the
// call above cannot express.
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit u, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc,
                                                     void* userData) {
    return Call<AudioUnitRemovePropertyListenerWithUserDataProc>(
        u, kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, userData);
}

OSStatus AudioUnitGetParameter(AudioUnit u, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
    HW_FAULT_POINT(kHWFault_GetParameter);
    return Call<AudioUnitGetParameterProc>(u, kAudioUnitGetParameterSelect, id, scope, element,
                                           outValue);
}

// The value is the one float among these wrappers' direct arguments, and the reason for Pack's
// Float32 case. AUParameterSet comes through here before it tells any listener.
OSStatus AudioUnitSetParameter(AudioUnit u, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               UInt32 bufferOffsetInFrames) {
    return Call<AudioUnitSetParameterProc>(u, kAudioUnitSetParameterSelect, id, scope, element,
                                           value, bufferOffsetInFrames);
}

// Passes the caller's array by address on both paths, with no copy made here.
OSStatus AudioUnitScheduleParameters(AudioUnit u, const AudioUnitParameterEvent* events, UInt32 n) {
    return Call<AudioUnitScheduleParametersProc>(u, kAudioUnitScheduleParametersSelect, events, n);
}

// Takes the same route as the other calls, so each render also pays for the live-instance lookup
// and, for a factory-made instance, a Lookup of the method.
OSStatus AudioUnitRender(AudioUnit u, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames, AudioBufferList* ioData) {
    return Call<AudioUnitRenderProc>(u, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp,
                                     inOutputBusNumber, inNumberFrames, ioData);
}
}
