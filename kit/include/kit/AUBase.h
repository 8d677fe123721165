// The Audio Unit base class: scopes and elements, parameters and their scheduling,
// property dispatch, state, presets, listeners and the host-facing operations.
#pragma once
#include "kit/ComponentBase.h"
#include "kit/AUScopeElement.h"
#include "kit/CAXException.h"
#include <atomic>
#include <vector>

class AUBase : public ComponentBase {
public:
    static constexpr Float64 kAUDefaultSampleRate = 44100.0;
    static constexpr UInt32 kAUDefaultMaxFramesPerSlice = 1156;
    static constexpr UInt32 kMaxFramesPerSliceLimit = 1u << 20;
    static constexpr UInt32 kMaxScheduledEvents = 256; // per render call
    static constexpr UInt32 kRampSliceFrames = 64;     // a ramp is rendered in slices this long

    AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
           UInt32 numGroupElements = 0);
    ~AUBase() override;

    // Builds the elements of every scope with their default formats; idempotent.
    virtual void CreateElements();

    // ---- Host-facing operations (called through the component's dispatch) ----
    // Any host thread, one call at a time per instance. Parameters, bypass, in-place, the
    // present preset and the saved state (class info) may be set or read while the render
    // thread runs: the render meets them only in atomics. Everything else waits for it.
    OSStatus DoInitialize();
    OSStatus DoUninitialize();
    OSStatus DoReset(AudioUnitScope inScope, AudioUnitElement inElement);
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32* outDataSize,
                                     Boolean* outWritable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
    OSStatus DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
    OSStatus AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                 void* inProcRefCon);
    // withUserData false: every registration of inProc for inID goes.
    OSStatus RemovePropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                    void* inProcRefCon, bool withUserData);
    OSStatus DispatchGetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, AudioUnitParameterValue* outValue);
    OSStatus DispatchSetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                  UInt32 inBufferOffsetInFrames);
    // The render thread, before the render call the events are for.
    OSStatus ScheduleParameter(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents);
    // Render thread.
    OSStatus DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                      UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);

    // The older single-entry dispatch for every selector but open.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* This);

    // ---- Overridable behaviour ----
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    // The kit keeps no render state of its own to clear; the effect's engine state stays too.
    virtual OSStatus Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

    // Any host thread. GetPropertyInfo validates scope and element; GetProperty writes
    // exactly the size GetPropertyInfo gave; SetProperty receives exactly that size.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize,
                                     Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope inScope,
                                              AudioUnitParameterID inParameterID,
                                              CFArrayRef* outStrings);
    virtual OSStatus GetPresets(CFArrayRef* outData) const;
    virtual OSStatus NewFactoryPresetSet(const AUPreset& inNewFactoryPreset);
    virtual OSStatus NewCustomPresetSet(const AUPreset& inNewCustomPreset);
    // A new dictionary the caller releases.
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    // Checks the whole state before changing anything.
    virtual OSStatus RestoreState(CFPropertyListRef inData);
    virtual bool SupportsTail() { return false; }
    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool CanScheduleParameters() const { return true; }
    // Render thread: the block for bus 0 once the frame has checked the arguments.
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags,
                            const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames,
                            AudioBufferList& ioData);

    // Reports a change to the listeners of inID.
    void PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement);

    AUElement* Globals() const { return mGlobalScope.GetElement(0); }
    AUInputElement* Input(UInt32 index) const { return mInputScope.GetInputElement(index); }
    AUIOElement* Output(UInt32 index) const { return mOutputScope.GetIOElement(index); }
    // Null for a scope the unit does not have.
    const AUScope* GetScope(AudioUnitScope inScope) const;

    bool IsInitialized() const { return mInitialized; }
    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }

    // Sample rate of output element 0's stream format.
    Float64 GetSampleRate() const;

    // Stores name in cfNameString, adds HasCFNameString (and CFNameRelease, retaining the
    // string, when shouldRelease) and copies the text as UTF-8 into the fixed name field.
    static void FillInParameterName(AudioUnitParameterInfo& ioInfo, CFStringRef inName,
                                    bool inShouldRelease);

    // Keeps the preset's number and retains its name.
    OSStatus SetAFactoryPresetAsCurrent(const AUPreset& inPreset);

protected:
    // Render thread: calls process once per slice of the block, bringing the parameters up
    // to date for each slice from the events scheduled for this call. A slice starts at the
    // block's start, at an event's offset, and on each ramp's grid (its start, every
    // kRampSliceFrames after it, its end); at every slice start each ramp under way gives its
    // parameter its value at that frame, a + (b - a) * elapsed / duration in double.
    template <typename F> OSStatus ProcessInSlices(UInt32 inNumberFrames, F&& process);
    bool HasScheduledEvents() const { return !mEvents.empty(); }

private:
    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };
    struct Event {
        AudioUnitParameterEvent e;
        bool applied; // an immediate event set, or a ramp at its end value
    };
    void ApplyEventsAt(SInt64 t, UInt32 inNumberFrames);
    SInt64 NextEventBoundary(SInt64 t) const;
    void SetCurrentPreset(SInt32 number, CFStringRef name);

    UInt32 mInitNumInputEls, mInitNumOutputEls, mInitNumGroupEls;
    bool mElementsCreated = false;
    bool mInitialized = false;
    UInt32 mMaxFramesPerSlice = kAUDefaultMaxFramesPerSlice;
    std::atomic<bool> mRendering{false}; // a render that reaches this unit again is a cycle
    AUScope mGlobalScope, mInputScope, mOutputScope;
    AUPreset mCurrentPreset{-1, nullptr};
    std::vector<Listener> mListeners;
    std::vector<Event> mEvents; // capacity reserved once: scheduling allocates nothing
};

template <typename F> OSStatus AUBase::ProcessInSlices(UInt32 inNumberFrames, F&& process) {
    OSStatus result = noErr;
    SInt64 t = 0;
    while (t < SInt64(inNumberFrames)) {
        ApplyEventsAt(t, inNumberFrames);
        SInt64 next = NextEventBoundary(t);
        if (next > SInt64(inNumberFrames)) next = inNumberFrames;
        result = process(UInt32(t), UInt32(next - t));
        if (result != noErr) break;
        t = next;
    }
    // Leave every parameter where its events put it at the end of the block.
    ApplyEventsAt(inNumberFrames, inNumberFrames);
    return result;
}
