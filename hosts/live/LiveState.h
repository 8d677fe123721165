// Where `hushwell live` keeps its settings between runs, and how it keeps them: loaded at
// start, saved atomically at the end and a little after the last change.
#pragma once
#include "session/Instance.h"

#include <AudioToolbox/AudioUnitUtilities.h>
#include <CoreFoundation/CoreFoundation.h>

#include <functional>
#include <string>

namespace hwlive {

// How long after the last parameter change the state is saved.
constexpr double kSaveDelaySeconds = 2.0;

// The file each effect keeps its state in, beside the other's: live.plist for the first
// (hushwell), live-stereo.plist for the second (stereo); a state of one is no use to the other.
std::string StateFileName(const std::string& effect);

// $XDG_CONFIG_HOME/hushwell/FILE, ~/.config/hushwell/FILE without it, FILE the effect's
// StateFileName; throws Failure when neither variable names a folder.
std::string DefaultStatePath(const std::string& effect = "hushwell");

// The saved state at path, checked on an instance of its own: empty when there is none. A
// file that is not a state the component takes is reported, renamed aside (PATH.damaged-TIME)
// and empty is returned, so that live starts from the defaults.
std::string LoadStateOrSetAside(AudioComponent component, const std::string& path);

// Writes the state to path atomically, making its folder first; throws Failure.
void SaveStateFile(const hwsession::Instance& instance, const std::string& path);

// Watches every parameter of the instance on the current run loop and saves the state
// kSaveDelaySeconds after the last change; `onChange` hears each change first (for -v).
class StateKeeper {
public:
    using ChangeHandler = std::function<void(AudioUnitParameterID, AudioUnitParameterValue)>;
    StateKeeper(const hwsession::Instance& instance, std::string path, ChangeHandler onChange);
    ~StateKeeper();
    StateKeeper(const StateKeeper&) = delete;
    StateKeeper& operator=(const StateKeeper&) = delete;
    // Saves now (a failure is reported, not thrown); true when it was saved.
    bool save() noexcept;

private:
    static void Changed(void* self, void*, const AudioUnitEvent* event, UInt64,
                        AudioUnitParameterValue value);
    static void Due(CFRunLoopTimerRef, void* self);
    const hwsession::Instance& mInstance;
    std::string mPath;
    ChangeHandler mOnChange;
    AUEventListenerRef mListener = nullptr;
    CFRunLoopTimerRef mTimer = nullptr;
};

} // namespace hwlive
