/*
 * Finds, checks and writes the file that holds an effect's settings. Loading tries the bytes on a
 * throwaway instance and hands them back; applying them to the live instance is left to the
 * caller. StateKeeper joins a parameter listener and a timer on one run loop: each change moves
 * the timer's date, and when it fires the same save path runs as for a direct save(). The keeper
 * borrows the instance, which must outlive it, and the thread that constructs it must run its run
 * loop for either callback to come.
 */
#include "LiveState.h"

#include "session/CommandError.h"
#include "session/Configuration.h"
#include "session/SafeOutput.h"

#include <CoreFoundation/CFPropertyList.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace hwlive {
using namespace hwsession;

namespace {

// A date the save timer waits for when nothing has changed.
constexpr double kParked = 1e9;

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", the last two being where
// MakeFolders ends its recursion.
std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, for the state's folder; existing folders are fine.
void MakeFolders(const std::string& folder) {
    if (folder.empty() || folder == "/" || folder == ".") return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        throw Failure(folder + ": not a folder");
    }
    MakeFolders(ParentOf(folder));
    // EEXIST is accepted because another process may make the folder between the stat and this
    // call.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        throw Failure(folder + ": cannot make the folder: " + std::strerror(errno));
}

// UTC without colons, such as 20300102T030405Z, so it can go straight into a file name.
std::string TimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

} // namespace

std::string StateFileName(const std::string& effect) {
    return EffectSubtype(effect) == 0 ? "live.plist" : "live-" + effect + ".plist";
}

std::string DefaultStatePath(const std::string& effect) {
    const std::string file = StateFileName(effect);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    if (config && config[0] == '/') return std::string(config) + "/hushwell/" + file;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        throw Failure("neither XDG_CONFIG_HOME nor HOME names a folder for the saved state; "
                      "give --state and --save-state");
    return std::string(home) + "/.config/hushwell/" + file;
}

std::string LoadStateOrSetAside(AudioComponent component, const std::string& path) {
    struct stat st {};
    // Only ENOENT means there is no state; after another stat error the read is still tried.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    std::string bytes;
    try {
        bytes = ReadSavedState(path);
        Instance probe(component);
        probe.restoreState(bytes, path);
        return bytes;
    } catch (const CommandError& e) {
        const std::string aside = path + ".damaged-" + TimeStamp();
        // The new name is in the same folder, so the rename stays on one file system. If it fails,
        // the throw keeps live from starting on defaults with the old file still in place.
        if (::rename(path.c_str(), aside.c_str()) != 0)
            throw Failure(std::string(e.what()) + "; cannot set it aside as " + aside + ": " +
                          std::strerror(errno));
        Report(std::string(e.what()) + "; set aside as " + aside + ", starting from the defaults");
        return {};
    }
}

void SaveStateFile(const Instance& instance, const std::string& path) {
    MakeFolders(ParentOf(path));
    PendingFile out(path);
    SaveState(instance, out);
}

StateKeeper::StateKeeper(const Instance& instance, std::string path, ChangeHandler onChange)
    : mInstance(instance), mPath(std::move(path)), mOnChange(std::move(onChange)) {
    if (AUEventListenerCreate(Changed, this, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.05f,
                              0.0f, &mListener) != noErr)
        throw Failure("cannot listen to the instance's parameters");
    for (const ParameterRow& row : instance.parameters()) {
        AudioUnitEvent e{};
        e.mEventType = kAUEventType_ParameterValueChange;
        e.mArgument.mParameter = {instance.unit(), row.id, kAudioUnitScope_Global, 0};
        AUEventListenerAddEventType(mListener, nullptr, &e);
    }
    // The context holds a bare `this` with no retain or release, so the destructor must end the
    // timer.
    CFRunLoopTimerContext context{0, this, nullptr, nullptr, nullptr};
    // The timer repeats because a one-shot timer becomes invalid once it fires and could not be
    // set again; the interval of 1e9 seconds is about 31 years.
    mTimer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + kParked, kParked, 0, 0, Due,
                                  &context);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), mTimer, kCFRunLoopCommonModes);
}

StateKeeper::~StateKeeper() {
    // The listener goes first, so that no change can set a released timer. Nothing is saved here:
    // a change still waiting for the timer is lost unless the owner calls save().
    AUListenerDispose(mListener);
    CFRunLoopTimerInvalidate(mTimer);
    CFRelease(mTimer);
}

bool StateKeeper::save() noexcept {
    try {
        SaveStateFile(mInstance, mPath);
        return true;
    } catch (const std::exception& e) {
        Report(std::string("cannot save the state: ") + e.what());
        return false;
    }
}

void StateKeeper::Changed(void* self, void*, const AudioUnitEvent* event, UInt64,
                          AudioUnitParameterValue value) {
    auto* k = static_cast<StateKeeper*>(self);
    if (k->mOnChange) k->mOnChange(event->mArgument.mParameter.mParameterID, value);
    // Each change restarts the wait: changes at 0 s and 1.5 s give one save at about 3.5 s.
    CFRunLoopTimerSetNextFireDate(k->mTimer, CFAbsoluteTimeGetCurrent() + kSaveDelaySeconds);
}

void StateKeeper::Due(CFRunLoopTimerRef, void* self) {
    auto* k = static_cast<StateKeeper*>(self);
    k->save();
    // Parked even when the save failed, so the next timed try comes only after another change.
    CFRunLoopTimerSetNextFireDate(k->mTimer, CFAbsoluteTimeGetCurrent() + kParked);
}

} // namespace hwlive
