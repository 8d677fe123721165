// The listener's lifecycle and the two directions through the parameter service.
#include "hushwell_PanelListener.h"

namespace {
// Keeps one panel in step with one audio unit through the AudioToolbox listener service. bind
// creates the listener, registers a record per parameter and then requests a notification for
// each, so initial values reach the panel through dispatch just as later changes do. set and
// announceGesture carry the panel's edits the other way, and failures of the listener and write
// calls go to mFailed. The interval is in seconds.
constexpr Float32 kNotificationInterval = 0.1f; // as the first panel's
}

hushwell_PanelListener::hushwell_PanelListener(Changed changed, Failed failed)
    : mChanged(std::move(changed)), mFailed(std::move(failed)) {}

hushwell_PanelListener::~hushwell_PanelListener() {
    unbind();
}

void hushwell_PanelListener::dispatch(void* self, void*, const AudioUnitParameter* parameter,
                                      AudioUnitParameterValue value) {
    auto* listener = static_cast<hushwell_PanelListener*>(self);
    // The id doubles as the index into mParameters, so anything past the bound count is dropped.
    if (!parameter || parameter->mParameterID >= listener->mParameters.size()) return;
    listener->mChanged(parameter->mParameterID, value);
}

void hushwell_PanelListener::bind(AudioUnit unit, std::uint32_t count) {
    // The old registrations are removed while mParameters still holds the records they were made
    // with; the assign below overwrites them.
    unbind();
    mUnit = unit;
    AUParameterListenerRef listener = nullptr;
    // Callbacks arrive on the run loop of the calling thread, so bind belongs on the thread that
    // owns the controls.
    if (AUListenerCreate(dispatch, this, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode,
                         kNotificationInterval, &listener) != noErr) {
        mFailed("_addListeners", "AUListenerCreate()");
        return;
    }
    mListener = listener;
    mParameters.assign(count, AudioUnitParameter{});
    // If registration fails at id 2, only 0 and 1 are marked, and unbind removes just those.
    mRegistered.assign(count, false);
    for (AudioUnitParameterID id = 0; id < count; ++id) {
        mParameters[id] = AudioUnitParameter{unit, id, kAudioUnitScope_Global, 0};
        if (AUListenerAddParameter(mListener, nullptr, &mParameters[id]) != noErr) {
            mFailed("_addListeners", "AUListenerAddParameter()");
            return;
        }
        mRegistered[id] = true;
    }
    for (const AudioUnitParameter& parameter : mParameters)
        if (AUParameterListenerNotify(mListener, nullptr, &parameter) != noErr) {
            mFailed("_synchronizeUIWithParameterValues", "AUParameterListenerNotify()");
            return;
        }
}

void hushwell_PanelListener::unbind() {
    // Makes a repeated unbind harmless, as when the owner unbinds before the destructor does.
    if (!mListener) return;
    for (std::size_t id = 0; id < mParameters.size(); ++id) {
        if (!mRegistered[id]) continue;
        if (AUListenerRemoveParameter(mListener, nullptr, &mParameters[id]) != noErr) {
            mFailed("_removeListeners", "AUListenerRemoveParameter()");
            break; // disposing drops the rest
        }
        mRegistered[id] = false;
    }
    AUParameterListenerRef listener = mListener;
    // Cleared before disposal, so even a failed dispose leaves the object unbound.
    mListener = nullptr;
    mRegistered.assign(mRegistered.size(), false);
    if (AUListenerDispose(listener) != noErr) mFailed("_removeListeners", "AUListenerDispose()");
}

bool hushwell_PanelListener::set(AudioUnitParameterID id, float value, const char* operation) {
    if (id >= mParameters.size()) return false;
    if (AUParameterSet(mListener, nullptr, &mParameters[id], value, 0) == noErr) return true;
    mFailed(operation, "AUParameterSet()");
    return false;
}

void hushwell_PanelListener::announceGesture(AudioUnitEventType type, AudioUnitParameterID id) {
    AudioUnitEvent event{};
    event.mEventType = type;
    event.mArgument.mParameter = AudioUnitParameter{mUnit, id, kAudioUnitScope_Global, 0};
    AUEventListenerNotify(nullptr, this, &event);
}
