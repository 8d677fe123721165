// The base class: elements, host-facing operations, property dispatch, parameters and
// their scheduling, presets and listeners.
#include "kit/AUBase.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Puts the host's calls on a unit through checks and hands what passes to virtual methods that an
// effect overrides. A property call runs GetPropertyInfo first, and GetProperty and SetProperty
// rely on its verdict instead of checking scope and element again. Input and output elements exist
// only after CreateElements, while the global element is there from construction. mInitialized
// separates two phases: formats and slice size may change only while it is false, and rendering
// needs it true. Scheduled parameter events wait in mEvents, are applied by ApplyEventsAt at the
// frames NextEventBoundary finds, and are dropped when the render call ends.
AUBase::AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
               UInt32 numGroupElements)
    : ComponentBase(inInstance), mInitNumInputEls(numInputElements),
      mInitNumOutputEls(numOutputElements), mInitNumGroupEls(numGroupElements) {
    std::vector<std::unique_ptr<AUElement>> global;
    global.push_back(std::make_unique<AUElement>());
    mGlobalScope.Initialize(kAudioUnitScope_Global, std::move(global));
    // Room for the full quota up front: ScheduleParameter never lets the list grow past this
    // number, so adding an event does not allocate.
    mEvents.reserve(kMaxScheduledEvents);
}

AUBase::~AUBase() {
    // Gives back the one reference that SetCurrentPreset took on the name.
    if (mCurrentPreset.presetName) CFRelease(mCurrentPreset.presetName);
}

void AUBase::CreateElements() {
    // A second call must not rebuild the scopes: that would destroy elements whose formats,
    // sources and parameters are already set.
    if (mElementsCreated) return;
    // Built in locals first, so a throw while an element is made leaves both scopes and the flag
    // as they were.
    std::vector<std::unique_ptr<AUElement>> in, out;
    for (UInt32 i = 0; i < mInitNumInputEls; ++i)
        in.push_back(std::make_unique<AUInputElement>());
    for (UInt32 i = 0; i < mInitNumOutputEls; ++i)
        out.push_back(std::make_unique<AUIOElement>());
    mInputScope.Initialize(kAudioUnitScope_Input, std::move(in));
    mOutputScope.Initialize(kAudioUnitScope_Output, std::move(out));
    mElementsCreated = true;
}

// Only these three scopes exist here. Any other gives null, which callers taking a scope from the
// host turn into kAudioUnitErr_InvalidScope.
const AUScope* AUBase::GetScope(AudioUnitScope inScope) const {
    switch (inScope) {
    case kAudioUnitScope_Global:
        return &mGlobalScope;
    case kAudioUnitScope_Input:
        return &mInputScope;
    case kAudioUnitScope_Output:
        return &mOutputScope;
    default:
        return nullptr;
    }
}

Float64 AUBase::GetSampleRate() const {
    const AUIOElement* out = Output(0);
    // The unit's rate is that of output 0; the default stands in when there is no such element, as
    // before CreateElements has run.
    return out ? out->GetStreamFormat().mSampleRate : kAUDefaultSampleRate;
}

// ---- Lifecycle ----

OSStatus AUBase::DoInitialize() {
    // Initialising twice is a success that does nothing, so Initialize and Cleanup stay paired.
    if (mInitialized) return noErr;
    CreateElements();
    // The effect's own Initialize runs before the element buffers exist. If it fails, its status
    // is returned at once and Cleanup is not called, so an override has to undo its own partial
    // work.
    HW_TRY(Initialize());
    try {
        for (AUScope* s : {&mInputScope, &mOutputScope})
            for (UInt32 i = 0; i < s->GetNumberOfElements(); ++i)
                s->GetIOElement(i)->AllocateBuffer(mMaxFramesPerSlice);
    } catch (...) {
        // AllocateBuffer may throw halfway through the elements. All buffers are released,
        // including those of elements not reached yet, then Cleanup undoes the successful
        // Initialize, and the exception travels on to become a status at the boundary.
        for (AUScope* s : {&mInputScope, &mOutputScope})
            for (UInt32 i = 0; i < s->GetNumberOfElements(); ++i)
                s->GetIOElement(i)->DeallocateBuffer();
        Cleanup();
        throw;
    }
    // Set last, because DoRender takes this flag as proof that the buffers exist.
    mInitialized = true;
    return noErr;
}

OSStatus AUBase::DoUninitialize() {
    if (!mInitialized) return noErr;
    // Cleanup comes first, so the effect can let go of its resources while the element buffers
    // still exist. Elements, formats, sources and parameter values survive for the next
    // DoInitialize.
    Cleanup();
    for (AUScope* s : {&mInputScope, &mOutputScope})
        for (UInt32 i = 0; i < s->GetNumberOfElements(); ++i)
            s->GetIOElement(i)->DeallocateBuffer();
    mInitialized = false;
    return noErr;
}

OSStatus AUBase::DoReset(AudioUnitScope inScope, AudioUnitElement inElement) {
    // No test of mInitialized here, so an override of Reset has to cope with a unit that is not
    // initialised.
    return Reset(inScope, inElement);
}

// ---- Properties ----

static OSStatus CheckGlobal(AudioUnitScope scope, AudioUnitElement element) {
    // Scope is judged before element, so a call wrong in both reports the scope.
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    return element == 0 ? OSStatus(noErr) : kAudioUnitErr_InvalidElement;
}

static OSStatus CheckIO(const AUBase& au, AudioUnitScope scope, AudioUnitElement element,
                        bool inputOnly = false) {
    // With inputOnly set, the output scope is refused as well. Past this line the scope is input
    // or output, so GetScope below cannot give null.
    if (scope != kAudioUnitScope_Input && (inputOnly || scope != kAudioUnitScope_Output))
        return kAudioUnitErr_InvalidScope;
    // Before CreateElements the count is 0 and every element number is refused. After a pass,
    // GetIOElement gives a real element.
    return element < au.GetScope(scope)->GetNumberOfElements() ? OSStatus(noErr)
                                                               : kAudioUnitErr_InvalidElement;
}

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, UInt32* outDataSize,
                                         Boolean* outWritable) {
    // The effect fills locals, so the host's variables change only on success, and either pointer
    // may be null.
    UInt32 size = 0;
    Boolean writable = false;
    HW_TRY(GetPropertyInfo(inID, inScope, inElement, size, writable));
    if (outDataSize) *outDataSize = size;
    if (outWritable) *outWritable = writable;
    return noErr;
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, void* outData,
                                     UInt32* ioDataSize) {
    if (!ioDataSize) return kAudio_ParamError;
    UInt32 size = 0;
    Boolean writable = false;
    // This call is the validation as well as the size lookup: an unknown property, scope or
    // element ends here, before GetProperty touches an element.
    HW_TRY(GetPropertyInfo(inID, inScope, inElement, size, writable));
    if (!outData) { // a size query
        *ioDataSize = size;
        return noErr;
    }
    // A larger buffer is fine and a smaller one is refused whole. For the 8-byte sample rate, a
    // size of 4 fails, while 16 succeeds and comes back as 8.
    if (*ioDataSize < size) return kAudioUnitErr_InvalidPropertyValue;
    HW_TRY(GetProperty(inID, inScope, inElement, outData));
    *ioDataSize = size;
    return noErr;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, const void* inData,
                                     UInt32 inDataSize) {
    // Null data is never a way to clear something: a host removes a callback or connection by
    // passing a struct whose procedure or source unit is null.
    if (!inData) return kAudio_ParamError;
    UInt32 size = 0;
    Boolean writable = false;
    HW_TRY(GetPropertyInfo(inID, inScope, inElement, size, writable));
    if (!writable) return kAudioUnitErr_PropertyNotWritable;
    // The size must match exactly, since SetProperty ignores the size it is given and reads a
    // whole value of the property's type.
    if (inDataSize != size) return kAudioUnitErr_InvalidPropertyValue;
    return SetProperty(inID, inScope, inElement, inData, inDataSize);
}

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, UInt32& outDataSize,
                                 Boolean& outWritable) {
    // Read-only unless a case says otherwise: DispatchSetProperty refuses every property whose
    // case leaves this false.
    outWritable = false;
    switch (inID) {
    case kAudioUnitProperty_ClassInfo:
        HW_TRY(CheckGlobal(inScope, inElement));
        outDataSize = sizeof(CFPropertyListRef);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_MakeConnection:
        // Only inputs have a source, so the output scope is an invalid scope for connections and
        // callbacks.
        HW_TRY(CheckIO(*this, inScope, inElement, true));
        outDataSize = sizeof(AudioUnitConnection);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        HW_TRY(CheckIO(*this, inScope, inElement, true));
        outDataSize = sizeof(AURenderCallbackStruct);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_SampleRate:
        HW_TRY(CheckIO(*this, inScope, inElement));
        outDataSize = sizeof(Float64);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        HW_TRY(CheckIO(*this, inScope, inElement));
        outDataSize = sizeof(AudioStreamBasicDescription);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        const AUScope* s = GetScope(inScope);
        if (!s) return kAudioUnitErr_InvalidScope;
        const AUElement* e = s->GetElement(inElement);
        if (!e) return kAudioUnitErr_InvalidElement;
        // Four bytes for each ID: an element with 3 parameters reports 12, one without parameters
        // reports 0.
        outDataSize = e->GetNumberOfParameters() * UInt32(sizeof(AudioUnitParameterID));
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        // For this property inElement carries a parameter ID, not an element number. Nothing is
        // checked here; GetParameterInfo accepts or refuses the scope and ID when the value is
        // read.
        outDataSize = sizeof(AudioUnitParameterInfo);
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings:
        // A null array only asks whether strings exist for this parameter, so an override must
        // accept null and return a status without writing.
        HW_TRY(GetParameterValueStrings(inScope, inElement, nullptr));
        outDataSize = sizeof(CFArrayRef);
        return noErr;
    case kAudioUnitProperty_ElementCount:
        if (!GetScope(inScope)) return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        return noErr;
    case kAudioUnitProperty_Latency:
        HW_TRY(CheckGlobal(inScope, inElement));
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_TailTime:
        // Tested before the scope, so a unit without a tail answers as if the property did not
        // exist, whatever the scope.
        if (!SupportsTail()) return kAudioUnitErr_InvalidProperty;
        HW_TRY(CheckGlobal(inScope, inElement));
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        HW_TRY(CheckGlobal(inScope, inElement));
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_FactoryPresets:
        HW_TRY(CheckGlobal(inScope, inElement));
        // Null again means a mere question; the default GetPresets fails it, which hides the
        // property for units without presets.
        HW_TRY(GetPresets(nullptr));
        outDataSize = sizeof(CFArrayRef);
        return noErr;
    case kAudioUnitProperty_PresentPreset:
        HW_TRY(CheckGlobal(inScope, inElement));
        outDataSize = sizeof(AUPreset);
        outWritable = true;
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Copies bytes instead of assigning through a cast pointer, so the host's memory need not be
// aligned for T.
template <typename T> static void Put(void* out, const T& v) {
    std::memcpy(out, &v, sizeof v);
}
// The counterpart of Put. T has to be a plain struct or number, and the caller must have made sure
// that sizeof(T) bytes are there.
template <typename T> static T Take(const void* in) {
    T v;
    std::memcpy(&v, in, sizeof v);
    return v;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, void* outData) {
    // Elements are used below without null checks, and outData is taken to be large enough. Both
    // hold because DispatchGetProperty ran GetPropertyInfo first; a direct caller has to do the
    // same.
    switch (inID) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state = nullptr;
        HW_TRY(SaveState(&state));
        Put(outData, state);
        return noErr;
    }
    case kAudioUnitProperty_MakeConnection:
        Put(outData, Input(inElement)->GetConnection());
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        Put(outData, Input(inElement)->GetInputCallback());
        return noErr;
    case kAudioUnitProperty_SampleRate:
        Put(outData, GetScope(inScope)->GetIOElement(inElement)->GetStreamFormat().mSampleRate);
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        Put(outData, GetScope(inScope)->GetIOElement(inElement)->GetStreamFormat());
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        // IDs are the indices 0 to n-1 that UseIndexedParameters set up, so the list is counted
        // out rather than stored.
        const AUElement* e = GetScope(inScope)->GetElement(inElement);
        auto* ids = static_cast<unsigned char*>(outData);
        for (AudioUnitParameterID i = 0; i < e->GetNumberOfParameters(); ++i)
            std::memcpy(ids + i * sizeof i, &i, sizeof i);
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        // The host's own record: what the effect writes before failing stays visible.
        return GetParameterInfo(inScope, inElement, *static_cast<AudioUnitParameterInfo*>(outData));
    case kAudioUnitProperty_ParameterValueStrings: {
        // Fetched into a local, so a failure leaves the host's memory untouched.
        CFArrayRef strings = nullptr;
        HW_TRY(GetParameterValueStrings(inScope, inElement, &strings));
        Put(outData, strings);
        return noErr;
    }
    case kAudioUnitProperty_ElementCount:
        Put(outData, GetScope(inScope)->GetNumberOfElements());
        return noErr;
    case kAudioUnitProperty_Latency:
        Put(outData, GetLatency());
        return noErr;
    case kAudioUnitProperty_TailTime:
        Put(outData, GetTailTime());
        return noErr;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        Put(outData, mMaxFramesPerSlice);
        return noErr;
    case kAudioUnitProperty_FactoryPresets: {
        CFArrayRef presets = nullptr;
        HW_TRY(GetPresets(&presets));
        Put(outData, presets);
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset: {
        // Copying the struct copies only the name's pointer; without a reference of its own the
        // host could be left with a dead string after the next preset change.
        AUPreset p = mCurrentPreset;
        if (p.presetName) CFRetain(p.presetName); // the caller releases it
        Put(outData, p);
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, const void* inData, UInt32) {
    switch (inID) {
    case kAudioUnitProperty_ClassInfo:
        return RestoreState(Take<CFPropertyListRef>(inData));
    case kAudioUnitProperty_MakeConnection: {
        auto c = Take<AudioUnitConnection>(inData);
        // A connection names its input twice, in the struct and in the call, and the two must
        // agree. With a null source this does not matter, as the call just disconnects.
        if (c.sourceAudioUnit && c.destInputNumber != inElement)
            return kAudioUnitErr_InvalidPropertyValue;
        // Catches only a unit wired directly to itself; longer circles are stopped by the
        // mRendering flag in DoRender.
        if (c.sourceAudioUnit == GetComponentInstance() && c.sourceAudioUnit)
            return kAudioUnitErr_InvalidPropertyValue; // would pull from itself forever
        Input(inElement)->SetConnection(c);
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
        Input(inElement)->SetInputCallback(Take<AURenderCallbackStruct>(inData));
        return noErr;
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat: {
        // Initialize and the element buffers were set up for the current format, so it may change
        // only after DoUninitialize.
        if (mInitialized) return kAudioUnitErr_Initialized;
        AUIOElement* e = GetScope(inScope)->GetIOElement(inElement);
        // Starting from the current format lets a sample rate change replace that one field, and
        // both properties then pass the same checks in SetStreamFormat.
        AudioStreamBasicDescription f = e->GetStreamFormat();
        if (inID == kAudioUnitProperty_SampleRate)
            f.mSampleRate = Take<Float64>(inData);
        else
            f = Take<AudioStreamBasicDescription>(inData);
        return e->SetStreamFormat(f);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        // The buffers were allocated for the present limit, and DoRender checks frame counts
        // against it; raising it now would let a render run past them.
        if (mInitialized) return kAudioUnitErr_Initialized;
        auto n = Take<UInt32>(inData);
        if (n == 0 || n > kMaxFramesPerSliceLimit) return kAudioUnitErr_InvalidPropertyValue;
        mMaxFramesPerSlice = n;
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset: {
        auto p = Take<AUPreset>(inData);
        // The sign picks the kind: 0 and up is a factory preset that the effect has to recognise,
        // below 0 is a custom one of which only number and name are kept.
        if (p.presetNumber >= 0) {
            HW_TRY(NewFactoryPresetSet(p));
            // Reached only when the effect accepted the preset, so listeners never hear of a
            // refused one.
            PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
            return noErr;
        }
        // The null test has to come first, as CFGetTypeID needs a real object. The type test keeps
        // anything but a string from being stored as the name.
        if (!p.presetName || CFGetTypeID(p.presetName) != CFStringGetTypeID())
            return kAudioUnitErr_InvalidPropertyValue;
        return NewCustomPresetSet(p);
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    // An effect with parameters overrides this; by default no ID is known.
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetPresets(CFArrayRef*) const {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::NewFactoryPresetSet(const AUPreset&) {
    // By default every factory number is refused. An override that accepts one can record it with
    // SetAFactoryPresetAsCurrent.
    return kAudioUnitErr_InvalidPropertyValue;
}

OSStatus AUBase::NewCustomPresetSet(const AUPreset& inNewCustomPreset) {
    // Changes the label only; parameter values stay as they are.
    SetCurrentPreset(inNewCustomPreset.presetNumber, inNewCustomPreset.presetName);
    return noErr;
}

void AUBase::SetCurrentPreset(SInt32 number, CFStringRef name) {
    // Retain before release: if name is the string already held and ours is its only reference,
    // the count goes 1, 2, 1. The other order would reach 0 and free it before it is stored.
    if (name) CFRetain(name);
    if (mCurrentPreset.presetName) CFRelease(mCurrentPreset.presetName);
    mCurrentPreset = AUPreset{number, name};
}

OSStatus AUBase::SetAFactoryPresetAsCurrent(const AUPreset& inPreset) {
    // Factory presets need a name and a number from 0 up. Like the custom path, this records the
    // choice and sets no parameters.
    if (inPreset.presetNumber < 0 || !inPreset.presetName)
        return kAudioUnitErr_InvalidPropertyValue;
    SetCurrentPreset(inPreset.presetNumber, inPreset.presetName);
    return noErr;
}

void AUBase::FillInParameterName(AudioUnitParameterInfo& ioInfo, CFStringRef inName,
                                 bool inShouldRelease) {
    ioInfo.cfNameString = inName;
    // Flags are added to those already present, so a caller that assigns its own flags has to do
    // so before this call, or the name flags are lost.
    ioInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
    // With inShouldRelease the host gets a reference of its own and the flag tells it to release
    // it, while the caller keeps its own. Without it, the string has to outlive the host's use of
    // the record.
    if (inShouldRelease) {
        CFRetain(inName);
        ioInfo.flags |= kAudioUnitParameterFlag_CFNameRelease;
    }
    // A name longer than the field is cut to fit, always NUL-terminated.
    std::memset(ioInfo.name, 0, sizeof(ioInfo.name));
    // CFStringGetCStringPtr may give null for a perfectly good string. The text field then stays
    // empty and the name is found only in cfNameString.
    if (const char* text = CFStringGetCStringPtr(inName, kCFStringEncodingUTF8))
        std::strncpy(ioInfo.name, text, sizeof(ioInfo.name) - 1);
}

// ---- Listeners ----

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                     void* inProcRefCon) {
    if (!inProc) return kAudio_ParamError;
    // Duplicates are kept: a listener added twice is told twice.
    mListeners.push_back(Listener{inID, inProc, inProcRefCon});
    return noErr;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID inID,
                                        AudioUnitPropertyListenerProc inProc, void* inProcRefCon,
                                        bool withUserData) {
    // Removes every match, not just the first. With one procedure registered under two refCons,
    // withUserData true removes one registration and false removes both. Finding none is still a
    // success.
    std::erase_if(mListeners, [&](const Listener& l) {
        return l.id == inID && l.proc == inProc && (!withUserData || l.refCon == inProcRefCon);
    });
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement) {
    // A copy, so that a listener may add or remove listeners while being told.
    std::vector<Listener> now = mListeners;
    // A listener removed during this round is still called if its turn has not come, so its refCon
    // must stay valid until the round ends. One added now hears only of later changes.
    for (const Listener& l : now)
        if (l.id == inID) l.proc(l.refCon, GetComponentInstance(), inID, inScope, inElement);
}

// ---- Parameters ----

static OSStatus CheckParameter(const AUBase& au, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement) {
    // Scope, element and ID are checked in this order, each with its own status. After noErr,
    // callers use the element without a null check.
    const AUScope* s = au.GetScope(inScope);
    if (!s) return kAudioUnitErr_InvalidScope;
    const AUElement* e = s->GetElement(inElement);
    if (!e) return kAudioUnitErr_InvalidElement;
    return e->HasParameterID(inID) ? OSStatus(noErr) : kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::DispatchGetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                      AudioUnitElement inElement,
                                      AudioUnitParameterValue* outValue) {
    if (!outValue) return kAudio_ParamError;
    HW_TRY(CheckParameter(*this, inID, inScope, inElement));
    *outValue = GetScope(inScope)->GetElement(inElement)->GetParameter(inID);
    return noErr;
}

// The last argument is ignored and the value takes effect at once; a change at a given frame goes
// through ScheduleParameter.
OSStatus AUBase::DispatchSetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                      AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                      UInt32) {
    HW_TRY(CheckParameter(*this, inID, inScope, inElement));
    // Out-of-range values are stored as they are; only NaN and infinities are refused.
    if (!std::isfinite(inValue)) return kAudioUnitErr_InvalidParameterValue;
    GetScope(inScope)->GetElement(inElement)->SetParameter(inID, inValue);
    return noErr;
}

OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents) {
    // Comes before the pointer test, so an empty batch succeeds even with a null pointer.
    if (inNumEvents == 0) return noErr;
    if (!inEvents) return kAudio_ParamError;
    if (!CanScheduleParameters()) return kAudioUnitErr_CannotDoInCurrentContext;
    // The list never exceeds the limit, so the subtraction cannot wrap. With room for 2 more, a
    // batch of 3 is refused whole.
    if (inNumEvents > kMaxScheduledEvents - mEvents.size()) return kAudio_ParamError;
    // All or nothing: check every event before keeping any.
    for (UInt32 i = 0; i < inNumEvents; ++i) {
        const AudioUnitParameterEvent& e = inEvents[i];
        // Checked now because ApplyEventsAt looks up the element later without any test.
        HW_TRY(CheckParameter(*this, e.parameter, e.scope, e.element));
        if (e.eventType == kParameterEvent_Immediate) {
            if (!std::isfinite(e.eventValues.immediate.value))
                return kAudioUnitErr_InvalidParameterValue;
        } else if (e.eventType == kParameterEvent_Ramped) {
            if (!std::isfinite(e.eventValues.ramp.startValue) ||
                !std::isfinite(e.eventValues.ramp.endValue))
                return kAudioUnitErr_InvalidParameterValue;
        } else {
            return kAudio_ParamError;
        }
    }
    for (UInt32 i = 0; i < inNumEvents; ++i)
        mEvents.push_back(Event{inEvents[i], false});
    return noErr;
}

// A ramp's value at frame t: linear from its start to its end, computed in double.
static AudioUnitParameterValue RampValue(const AudioUnitParameterEvent& e, SInt64 t) {
    const auto& r = e.eventValues.ramp;
    // Frames since the ramp began. The start offset may be negative for a ramp begun in an earlier
    // block: start -50, length 100, at t = 0 gives 50, the halfway point.
    SInt64 done = t - SInt64(r.startBufferOffset);
    // The zero-length test also guards the division below, and returning endValue itself makes the
    // ramp land exactly on it. Callers pass only t at or after the start; an earlier t would
    // extrapolate backwards.
    if (r.durationInFrames == 0 || done >= SInt64(r.durationInFrames)) return r.endValue;
    // From 0 to 1 over 200 frames starting at 100, frame 150 gives 0 + 1 * 50 / 200 = 0.25.
    return AudioUnitParameterValue(double(r.startValue) +
                                   (double(r.endValue) - double(r.startValue)) * double(done) /
                                       double(r.durationInFrames));
}

void AUBase::ApplyEventsAt(SInt64 t, UInt32 inNumberFrames) {
    // Events run in the order they were scheduled, so when two for the same parameter are due in
    // one call, the later one wins.
    for (Event& ev : mEvents) {
        const AudioUnitParameterEvent& e = ev.e;
        AUElement* el = GetScope(e.scope)->GetElement(e.element);
        if (e.eventType == kParameterEvent_Immediate) {
            // Once t reaches the end of the block, an immediate event with a later offset is
            // applied as well: offset 600 in a block of 512 takes effect at t = 512 instead of
            // vanishing when DoRender clears the list. A ramp that starts beyond the block gets no
            // such treatment.
            if (!ev.applied && (SInt64(e.eventValues.immediate.bufferOffset) <= t ||
                                t >= SInt64(inNumberFrames))) {
                el->SetParameter(e.parameter, e.eventValues.immediate.value);
                // Applied once only, so that later calls in the same block do not overwrite a
                // newer value.
                ev.applied = true;
            }
        } else if (!ev.applied && SInt64(e.eventValues.ramp.startBufferOffset) <= t) {
            el->SetParameter(e.parameter, RampValue(e, t));
            // Once the end value is in, the ramp has nothing more to say.
            ev.applied = t >= SInt64(e.eventValues.ramp.startBufferOffset) +
                                  SInt64(e.eventValues.ramp.durationInFrames);
        }
    }
}

SInt64 AUBase::NextEventBoundary(SInt64 t) const {
    // Stays at this value when nothing is left to happen, so the result has to be limited to the
    // block's length before it serves as a slice end.
    SInt64 next = INT64_MAX;
    for (const Event& ev : mEvents) {
        const AudioUnitParameterEvent& e = ev.e;
        if (e.eventType == kParameterEvent_Immediate) {
            SInt64 at = e.eventValues.immediate.bufferOffset;
            // Strictly after t: an event at t itself must not be returned, or a loop stepping from
            // boundary to boundary would stand still.
            if (at > t) next = std::min(next, at);
            continue;
        }
        SInt64 s = e.eventValues.ramp.startBufferOffset,
               end = s + SInt64(e.eventValues.ramp.durationInFrames);
        if (s > t) {
            next = std::min(next, s);
        } else if (t < end) {
            // The next slice start on the ramp's grid s, s + 64, ..., and its end.
            SInt64 k = (t - s) / kRampSliceFrames + 1;
            // For s = 10 and t = 100, k is 90 / 64 + 1 = 2, which gives frame 138, or the ramp's
            // end if that is earlier, say 120. At t = 74, exactly on the grid, k is also 2, so the
            // result always lies after t.
            next = std::min(next, std::min(s + k * SInt64(kRampSliceFrames), end));
        }
    }
    return next;
}

// ---- Render ----

OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32,
                        AudioBufferList&) {
    // Leaves the host's buffers as they came; a unit that makes sound overrides this.
    return noErr;
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags* ioActionFlags,
                          const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                          UInt32 inNumberFrames, AudioBufferList* ioData) {
    if (!ioActionFlags || !inTimeStamp || !ioData) return kAudio_ParamError;
    // Before DoInitialize has succeeded, the elements may be missing or have no sample memory.
    if (!mInitialized) return kAudioUnitErr_Uninitialized;
    AUIOElement* out = Output(inBusNumber);
    if (!out) return kAudioUnitErr_InvalidElement;
    if (inNumberFrames > mMaxFramesPerSlice) return kAudioUnitErr_TooManyFramesToProcess;
    // The host's list: one mono buffer per output channel, all given or all left to the kit.
    if (ioData->mNumberBuffers != out->NumberChannels()) return kAudio_ParamError;
    // Reading buffer 0 is allowed because the count equals the channel count, which
    // SetStreamFormat keeps at 1 or more. This first buffer decides which of the two forms the
    // others must match.
    bool given = ioData->mBuffers[0].mData != nullptr;
    for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c) {
        const AudioBuffer& b = ioData->mBuffers[c];
        // At 512 frames each given buffer needs at least 2048 bytes. A stereo list with one
        // pointer set and one null is refused; the byte size is looked at only when memory is
        // given.
        if (b.mNumberChannels != 1 || (b.mData != nullptr) != given ||
            (given && b.mDataByteSize < inNumberFrames * sizeof(float)))
            return kAudio_ParamError;
    }
    // Units connected in a circle would pull from each other until the stack ran out.
    if (mRendering.exchange(true, std::memory_order_acquire))
        return kAudioUnitErr_CannotDoInCurrentContext;
    // Clears the flag on every way out, an exception from Render included; otherwise the unit
    // would refuse all later renders. It is set up only after the exchange succeeded, so a refused
    // nested call does not clear the flag of the render still running.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false, std::memory_order_release); }
    } done{mRendering};
    OSStatus result = Render(*ioActionFlags, *inTimeStamp, inNumberFrames, *ioData);
    // Done for a failing Render status too. A call refused by the checks above returns earlier and
    // leaves its events queued for the next one.
    mEvents.clear(); // events belong to one render call; clearing keeps the capacity
    return result;
}
