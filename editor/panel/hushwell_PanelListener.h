// One panel's link to the parameters of its instance: a listener on the binding thread's run
// loop registered for each parameter, the current values announced once at binding so that
// the callbacks fill the controls, writes through the parameter-set service and gesture events
// for the host. A panel keeps its controls; this keeps the records and the registrations.
#pragma once
#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <cstdint>
#include <functional>
#include <vector>

class hushwell_PanelListener {
public:
    // A parameter's new value, on the run loop of the thread that bound.
    using Changed = std::function<void(AudioUnitParameterID id, float value)>;
    // A platform call that failed: the operation (as the panel names it) and the call.
    using Failed = std::function<void(const char* operation, const char* call)>;

    hushwell_PanelListener(Changed changed, Failed failed);
    ~hushwell_PanelListener();
    hushwell_PanelListener(const hushwell_PanelListener&) = delete;
    hushwell_PanelListener& operator=(const hushwell_PanelListener&) = delete;

    // Listens to parameters 0 to count - 1 of unit (global scope, element 0), in place of any
    // earlier binding, and announces their values. On a failure it reports and stops there:
    // without a listener nothing is announced.
    void bind(AudioUnit unit, std::uint32_t count);
    void unbind();
    bool isBound() const { return mListener != nullptr; }

    // Writes the value through the service, as this panel's listener; false (reported under
    // operation) on failure.
    bool set(AudioUnitParameterID id, float value, const char* operation);
    // Tells the host a gesture on id begins or ends.
    void announceGesture(AudioUnitEventType type, AudioUnitParameterID id);

private:
    static void dispatch(void* self, void* object, const AudioUnitParameter* parameter,
                         AudioUnitParameterValue value);

    Changed mChanged;
    Failed mFailed;
    AudioUnit mUnit = nullptr;
    AUParameterListenerRef mListener = nullptr;
    std::vector<AudioUnitParameter> mParameters;
    std::vector<bool> mRegistered;
};
