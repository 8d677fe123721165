// The two ways in: the plug-in interface's selector table and the older single entry.
// Exceptions stop here and become status values.
#include "kit/AUBaseLookup.h"
#include "kit/ComponentEntryPoint.h"
#include <cstring>
#include <type_traits>

namespace {
// Routes Audio Unit calls, made through either of two entry styles, to the same AUBase methods. In
// the first, Lookup turns a selector into a function pointer, and the function it names goes
// through Guard, which finds the AUBase behind the instance pointer and calls it inside a try
// block. In the second, ComponentEntryDispatch receives the object itself plus a packed parameter
// block, checks the block's size against ArgCount, then unpacks each slot with Arg. A selector
// therefore has to be kept in step in Lookup, ArgCount and the dispatch switch.
AUBase* Obj(void* self) {
    auto* acpi = static_cast<AudioComponentPlugInInstance*>(self);
    return acpi ? static_cast<AUBase*>(acpi->mObject) : nullptr;
}

// Runs f on the instance's object, mapping a missing object and any exception to a status.
template <typename F> OSStatus Guard(void* self, F&& f) {
    // Obj gives null both for a null self and for an instance whose mObject is null, so one test
    // covers the two cases and f can take a reference.
    AUBase* au = Obj(self);
    if (!au) return badComponentInstance;
    try {
        return f(*au);
    } catch (...) {
        // The helper takes no argument, so it has to be called inside the handler, where the
        // exception is still the current one.
        return HWStatusFromCurrentException();
    }
}

OSStatus Initialize(void* self) {
    return Guard(self, [](AUBase& au) { return au.DoInitialize(); });
}
OSStatus Uninitialize(void* self) {
    return Guard(self, [](AUBase& au) { return au.DoUninitialize(); });
}
OSStatus GetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                         AudioUnitElement el, UInt32* size, Boolean* writable) {
    return Guard(self, [&](AUBase& au) {
        return au.DispatchGetPropertyInfo(id, scope, el, size, writable);
    });
}
OSStatus GetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el,
                     void* data, UInt32* size) {
    return Guard(self,
                 [&](AUBase& au) { return au.DispatchGetProperty(id, scope, el, data, size); });
}
OSStatus SetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el,
                     const void* data, UInt32 size) {
    return Guard(self,
                 [&](AUBase& au) { return au.DispatchSetProperty(id, scope, el, data, size); });
}
OSStatus AddPropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                             void* refCon) {
    return Guard(self, [&](AUBase& au) { return au.AddPropertyListener(id, proc, refCon); });
}
OSStatus RemovePropertyListener(void* self, AudioUnitPropertyID id,
                                AudioUnitPropertyListenerProc proc) {
    // This selector carries no refCon, so null and false are passed. The variant with user data
    // passes true even when its refCon is null, which keeps "no refCon given" distinct from
    // "refCon is null".
    return Guard(self,
                 [&](AUBase& au) { return au.RemovePropertyListener(id, proc, nullptr, false); });
}
OSStatus RemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                            AudioUnitPropertyListenerProc proc, void* refCon) {
    return Guard(self,
                 [&](AUBase& au) { return au.RemovePropertyListener(id, proc, refCon, true); });
}
OSStatus GetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                      AudioUnitElement el, AudioUnitParameterValue* value) {
    return Guard(self, [&](AUBase& au) { return au.DispatchGetParameter(id, scope, el, value); });
}
OSStatus SetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                      AudioUnitElement el, AudioUnitParameterValue value, UInt32 offset) {
    return Guard(self,
                 [&](AUBase& au) { return au.DispatchSetParameter(id, scope, el, value, offset); });
}
OSStatus ScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 n) {
    return Guard(self, [&](AUBase& au) { return au.ScheduleParameter(events, n); });
}
OSStatus Render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                UInt32 frames, AudioBufferList* data) {
    return Guard(self, [&](AUBase& au) { return au.DoRender(flags, ts, bus, frames, data); });
}
OSStatus Reset(void* self, AudioUnitScope scope, AudioUnitElement el) {
    return Guard(self, [&](AUBase& au) { return au.DoReset(scope, el); });
}

// Erases the signature so that one return type can carry every entry of the table. Calling through
// the erased type is undefined, so the caller must cast back to the matching Proc type first.
template <typename Proc> AudioComponentMethod Method(Proc p) {
    return reinterpret_cast<AudioComponentMethod>(p);
}
} // namespace

// Each case first names the Proc type that belongs to the selector, then erases it through Method.
// A function-style cast between function pointer types compiles even when the signatures differ,
// so the parameters of each function above must be matched to its Proc type by hand.
AudioComponentMethod AUBaseLookup::Lookup(SInt16 selector) {
    switch (selector) {
    case kAudioUnitInitializeSelect:
        return Method(AudioUnitInitializeProc(Initialize));
    case kAudioUnitUninitializeSelect:
        return Method(AudioUnitUninitializeProc(Uninitialize));
    case kAudioUnitGetPropertyInfoSelect:
        return Method(AudioUnitGetPropertyInfoProc(GetPropertyInfo));
    case kAudioUnitGetPropertySelect:
        return Method(AudioUnitGetPropertyProc(GetProperty));
    case kAudioUnitSetPropertySelect:
        return Method(AudioUnitSetPropertyProc(SetProperty));
    case kAudioUnitAddPropertyListenerSelect:
        return Method(AudioUnitAddPropertyListenerProc(AddPropertyListener));
    case kAudioUnitRemovePropertyListenerSelect:
        return Method(AudioUnitRemovePropertyListenerProc(RemovePropertyListener));
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return Method(
            AudioUnitRemovePropertyListenerWithUserDataProc(RemovePropertyListenerWithUserData));
    case kAudioUnitGetParameterSelect:
        return Method(AudioUnitGetParameterProc(GetParameter));
    case kAudioUnitSetParameterSelect:
        return Method(AudioUnitSetParameterProc(SetParameter));
    case kAudioUnitScheduleParametersSelect:
        return Method(AudioUnitScheduleParametersProc(ScheduleParameters));
    case kAudioUnitRenderSelect:
        return Method(AudioUnitRenderProc(Render));
    case kAudioUnitResetSelect:
        return Method(AudioUnitResetProc(Reset));
    default:
        // Null means that there is no function for this selector; the caller must test for it
        // before calling.
        return nullptr;
    }
}

// Reads slot index of the argument area as a raw long. With an 8-byte long, index 2 starts 16
// bytes past the params field. The index is not checked here, so callers must first know that the
// block is long enough, as ComponentEntryDispatch does through paramSize.
long HWComponentParam(const ComponentParameters* params, UInt32 index) {
    long v;
    // Copying bytes needs neither a long-aligned address nor a params field declared with enough
    // elements.
    std::memcpy(&v,
                reinterpret_cast<const unsigned char*>(params) +
                    offsetof(ComponentParameters, params) + index * sizeof(long),
                sizeof v);
    return v;
}

namespace {
// Converts one slot to the type the target method expects. The caller picks T, and nothing in the
// block records the real type, so T and i must both follow the selector's argument list.
template <typename T> T Arg(const ComponentParameters* p, UInt32 i) {
    long v = HWComponentParam(p, i);
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(v);
    } else if constexpr (std::is_same_v<T, Float32>) {
        // A float travels as its bit pattern in the low 32 bits of the slot. The slot value
        // 0x3F800000 must come out as 1.0; a plain numeric conversion would give 1065353216.0
        // instead.
        UInt32 bits = UInt32(v);
        Float32 f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    } else {
        // Integers narrower than long keep just their low bits, which is what selectors, scopes,
        // elements and counts need.
        return T(v);
    }
}

// How many argument slots each selector needs; -1 for one the kit does not answer.
int ArgCount(SInt16 what) {
    // The counts exclude the object itself, which reaches ComponentEntryDispatch as a separate
    // argument. Each one must be at least the highest index read through Arg for that selector
    // plus one, or the size check there would let a read run past the block.
    switch (what) {
    case kComponentCloseSelect:
    case kComponentVersionSelect:
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
        return 0;
    case kComponentCanDoSelect:
        return 1;
    case kAudioUnitResetSelect:
        return 2;
    case kAudioUnitRemovePropertyListenerSelect:
    case kAudioUnitScheduleParametersSelect:
        return 2;
    case kAudioUnitAddPropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return 3;
    case kAudioUnitGetParameterSelect:
        return 4;
    case kAudioUnitGetPropertyInfoSelect:
    case kAudioUnitGetPropertySelect:
    case kAudioUnitSetPropertySelect:
    case kAudioUnitSetParameterSelect:
    case kAudioUnitRenderSelect:
        return 5;
    default:
        return -1;
    }
}
} // namespace

// The result is not always a status: for the version and can-do selectors it carries the answer
// itself.
OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* p, AUBase* This) {
    if (!p || !This) return badComponentInstance;
    int n = ArgCount(p->what);
    if (n < 0) return badComponentSelector;
    // n is known to be non-negative here, which matters because the product is unsigned and -1
    // would become a huge size. With 8-byte slots, Render's five arguments need a paramSize of at
    // least 40; a larger block is accepted.
    if (p->paramSize < n * sizeof(long)) return kAudio_ParamError;
    switch (p->what) {
    case kComponentCloseSelect: {
        // The instance handle is fetched first because it can't be read from the object once that
        // is deleted.
        AudioComponentInstance ci = This->GetComponentInstance();
        // Runs while the object is still whole, before any destructor has begun to take derived
        // parts away.
        This->PreDestructor();
        delete This;
        // Clears the stored pointer so that the instance no longer refers to the deleted object.
        // Nothing after the delete may touch This.
        SetComponentInstanceStorage(ci, nullptr);
        return noErr;
    }
    case kComponentVersionSelect:
        return This->Version();
    case kComponentCanDoSelect:
        // Asks ArgCount about the selector in slot 0, not about p->what. Reset has a count of 2
        // and gives 1, Initialize has a count of 0 and also gives 1, and an unlisted selector has
        // -1 and gives 0.
        return ArgCount(Arg<SInt16>(p, 0)) >= 0 ? 1 : 0;
    case kAudioUnitInitializeSelect:
        return This->DoInitialize();
    case kAudioUnitUninitializeSelect:
        return This->DoUninitialize();
    case kAudioUnitResetSelect:
        return This->DoReset(Arg<AudioUnitScope>(p, 0), Arg<AudioUnitElement>(p, 1));
    case kAudioUnitGetPropertyInfoSelect:
        return This->DispatchGetPropertyInfo(Arg<AudioUnitPropertyID>(p, 0),
                                             Arg<AudioUnitScope>(p, 1), Arg<AudioUnitElement>(p, 2),
                                             Arg<UInt32*>(p, 3), Arg<Boolean*>(p, 4));
    case kAudioUnitGetPropertySelect:
        return This->DispatchGetProperty(Arg<AudioUnitPropertyID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                         Arg<AudioUnitElement>(p, 2), Arg<void*>(p, 3),
                                         Arg<UInt32*>(p, 4));
    case kAudioUnitSetPropertySelect:
        // Slot 4 is the size by value here, whereas the get call above passes a pointer to it.
        return This->DispatchSetProperty(Arg<AudioUnitPropertyID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                         Arg<AudioUnitElement>(p, 2), Arg<const void*>(p, 3),
                                         Arg<UInt32>(p, 4));
    case kAudioUnitAddPropertyListenerSelect:
        return This->AddPropertyListener(Arg<AudioUnitPropertyID>(p, 0),
                                         Arg<AudioUnitPropertyListenerProc>(p, 1),
                                         Arg<void*>(p, 2));
    case kAudioUnitRemovePropertyListenerSelect:
        return This->RemovePropertyListener(Arg<AudioUnitPropertyID>(p, 0),
                                            Arg<AudioUnitPropertyListenerProc>(p, 1), nullptr,
                                            false);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return This->RemovePropertyListener(Arg<AudioUnitPropertyID>(p, 0),
                                            Arg<AudioUnitPropertyListenerProc>(p, 1),
                                            Arg<void*>(p, 2), true);
    case kAudioUnitGetParameterSelect:
        return This->DispatchGetParameter(Arg<AudioUnitParameterID>(p, 0),
                                          Arg<AudioUnitScope>(p, 1), Arg<AudioUnitElement>(p, 2),
                                          Arg<AudioUnitParameterValue*>(p, 3));
    case kAudioUnitSetParameterSelect:
        // The value in slot 3 must be read as Float32 so that Arg takes its bits rather than
        // converting the integer.
        return This->DispatchSetParameter(Arg<AudioUnitParameterID>(p, 0),
                                          Arg<AudioUnitScope>(p, 1), Arg<AudioUnitElement>(p, 2),
                                          Arg<Float32>(p, 3), Arg<UInt32>(p, 4));
    case kAudioUnitScheduleParametersSelect:
        return This->ScheduleParameter(Arg<const AudioUnitParameterEvent*>(p, 0),
                                       Arg<UInt32>(p, 1));
    case kAudioUnitRenderSelect:
        return This->DoRender(Arg<AudioUnitRenderActionFlags*>(p, 0),
                              Arg<const AudioTimeStamp*>(p, 1), Arg<UInt32>(p, 2),
                              Arg<UInt32>(p, 3), Arg<AudioBufferList*>(p, 4));
    }
    // Reached when a selector has a count in ArgCount but no case in this switch.
    return badComponentSelector;
}
