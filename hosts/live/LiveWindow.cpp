// The window library behind `hushwell live`: the panel on the live instance, through the same
// window host as `hushwell edit`.
#include "LiveWindow.h"

#include "session/CommandError.h"
#include "session/Instance.h"
#include "session/OpenEditor.h"

#include <AppKit/AppKit.h>
#include <AppKit/HWWindowHost.h>

#include <cstdio>
#include <memory>

namespace hwlive {
namespace {

class PanelWindow : public LiveWindow {
public:
    explicit PanelWindow(std::unique_ptr<NSView> panel) : mWindow(std::move(panel)) {}
    ~PanelWindow() override {
        mHost.reset();
        mWindow.takeContentView().reset(); // the panel lets go of its listener first
    }
    bool open(double scale, bool verbose, std::string& why) {
        mHost = HWWindowHost::open(mWindow, {"hushwell live", 0, "", scale}, why);
        if (!mHost) return false;
        // A server that goes away takes the window with it; live saves on its way out.
        mHost->setConnectionLostHandler([this] {
            hwsession::Report("lost the connection to the X server");
            mHost->stop();
        });
        // -v: which window is ours, once it shows, for whatever drives it.
        if (verbose)
            mHost->setFirstFrameHandler(
                [this] { std::printf("ready: window 0x%lx\n", mHost->windowID()); });
        return true;
    }
    void run() override { mHost->run(); }
    void stop() override { mHost->stop(); }

private:
    NSWindow mWindow;
    std::unique_ptr<HWWindowHost> mHost;
};

} // namespace
} // namespace hwlive

extern "C" __attribute__((visibility("default"))) hwlive::LiveWindow*
HWOpenLiveWindow(AudioUnit unit, double scale, bool verbose, std::string* why) {
    try {
        if (!verbose) NSLogSetSink([](const std::string&) {});
        OSStatus status = noErr;
        std::unique_ptr<NSView> view = hwsession::OpenEditor(unit, *why, status);
        if (!view) {
            if (status != noErr) *why += " (" + hwsession::StatusText(status) + ")";
            return nullptr;
        }
        auto window = std::make_unique<hwlive::PanelWindow>(std::move(view));
        if (!window->open(scale, verbose, *why)) return nullptr;
        return window.release();
    } catch (const std::exception& e) {
        *why = e.what();
        return nullptr;
    }
}
