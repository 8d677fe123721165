// The editor window of `hushwell live`, in a library of its own that the live program loads
// only when the editor is wanted: with --no-editor no display library enters the process.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

#include <string>

namespace hwlive {

class LiveWindow {
public:
    virtual ~LiveWindow() = default;
    // Runs the main thread's run loop until the window is closed or stop() is called.
    virtual void run() = 0;
    // On the run loop's thread: run() returns after the current pass.
    virtual void stop() = 0;
};

// The library's one export: the panel of `unit` in a window at `scale` pixels per unit, or null
// with why set. `verbose` lets the panel's log through to standard error.
using OpenLiveWindowFunction = LiveWindow* (*)(AudioUnit unit, double scale, bool verbose,
                                               std::string* why);
inline constexpr const char* kOpenLiveWindowSymbol = "HWOpenLiveWindow";

} // namespace hwlive
