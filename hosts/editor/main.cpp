// hushwell-editor, run by `hushwell edit`: opens the component as a host does, loads its editor
// from the location the component names and shows the panel in a window until it is closed.
#include "session/CommandError.h"
#include "session/Configuration.h"
#include "session/EditorOptions.h"
#include "session/EndingSignals.h"
#include "session/Instance.h"
#include "session/Numbers.h"
#include "session/OpenEditor.h"
#include "session/ParameterEvents.h"
#include "session/SafeOutput.h"

#include <AppKit/AppKit.h>
#include <AppKit/HWWindowHost.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <CoreFoundation/CFFileDescriptor.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace hwsession;

namespace {

// Ctrl-C, SIGTERM and SIGHUP end the window as its close button does (EndingSignals.h).
// The signal that ended the window, if one did: the exit status is then 128 + it.
int gEndingSignal = 0;

std::string ShortestText(float v) {
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// -v: what the editor sends the host, as a host's own listener hears it.
void PrintEvent(void*, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
    const UInt32 id = event->mArgument.mParameter.mParameterID;
    switch (event->mEventType) {
    case kAUEventType_ParameterValueChange:
        std::printf("parameter %u = %s\n", unsigned(id), ShortestText(value).c_str());
        break;
    case kAUEventType_BeginParameterChangeGesture:
        std::printf("begin gesture %u\n", unsigned(id));
        break;
    case kAUEventType_EndParameterChangeGesture:
        std::printf("end gesture %u\n", unsigned(id));
        break;
    default:
        break;
    }
}

class EventPrinter {
public:
    // Every parameter the instance lists, as a host knows them.
    explicit EventPrinter(const Instance& instance) {
        if (AUEventListenerCreate(PrintEvent, nullptr, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode,
                                  0.0f, 0.0f, &mListener) != noErr)
            throw Failure("cannot listen to the instance's parameters");
        for (const ParameterRow& row : instance.parameters())
            AddParameterEvents(mListener, instance.unit(), row.id);
    }
    ~EventPrinter() { AUListenerDispose(mListener); }
    EventPrinter(const EventPrinter&) = delete;
    EventPrinter& operator=(const EventPrinter&) = delete;

private:
    AUEventListenerRef mListener = nullptr;
};

// The panel, or the reason there is none as a failure of the command.
std::unique_ptr<NSView> OpenEditor(AudioUnit unit) {
    std::string why;
    OSStatus status = noErr;
    std::unique_ptr<NSView> view = hwsession::OpenEditor(unit, why, status);
    if (!view) throw Failure(status != noErr ? why + " (" + StatusText(status) + ")" : why);
    return view;
}

// The window's title: the effect's product name.
std::string WindowTitle(const std::string& effect) {
    return EffectSubtype(effect) != 0 ? "hushwell Stereo" : "hushwell";
}

// The command line's limits are the window's.
static_assert(kMinScale == HWWindowHost::kMinScale && kMaxScale == HWWindowHost::kMaxScale);

void StopOnSignal(CFFileDescriptorRef, CFOptionFlags, void* info) {
    if (gEndingSignal == 0) gEndingSignal = ReadEndingSignal();
    static_cast<HWWindowHost*>(info)->stop();
}

int RunEditor(const EditOptions& o) {
    // First of all: a signal that comes while the editor loads waits in the pipe, and the
    // first pass of the run loop ends the window it finds there.
    const int signalPipe = WatchEndingSignals();
    const double scale = WindowScale(o.scale);
    Configuration configuration = LoadConfiguration(o.common, o.common.component);
    if (!o.state.empty()) {
        configuration.stateFile = o.state;
        configuration.stateBytes = ReadSavedState(o.state);
    }
    // Made now, so that a state file that cannot be written is known before the window opens.
    std::optional<PendingFile> stateOut;
    if (!o.saveState.empty()) stateOut.emplace(o.saveState, PendingOptions{o.force, true});

    Instance instance(configuration.component);
    // The instance never renders: the ranges are those at the commonest rate of a file.
    constexpr int kRate = 44100;
    Configure(instance, configuration, kRate);
    // The notes process gives on values outside their ranges.
    NoteValuesOutOfRange(instance, configuration);
    std::optional<EventPrinter> printer;
    if (o.verbose) printer.emplace(instance);
    // The view log is the system's, which a terminal user never sees on the platform either;
    // with -v it goes to standard error, failure reports included.
    if (!o.verbose) NSLogSetSink([](const std::string&) {});

    NSWindow panelWindow(OpenEditor(instance.unit()));
    std::string error;
    std::unique_ptr<HWWindowHost> window =
        HWWindowHost::open(panelWindow, {WindowTitle(o.common.effect), 0, "", scale}, error);
    if (!window) throw Failure(error);
    // A server that goes away takes the window with it, but not the user's settings.
    window->setConnectionLostHandler([&] {
        try {
            if (stateOut) SaveState(instance, *stateOut);
            Report("lost the connection to the X server" +
                   (stateOut ? "; the state is saved in " + o.saveState : std::string()));
        } catch (const std::exception& e) {
            Report("lost the connection to the X server; " + std::string(e.what()));
        }
    });
    window->setFirstFrameHandler([&] {
        std::printf("ready: window 0x%lx\n", window->windowID());
        std::fflush(stdout);
    });

    CFFileDescriptorContext context{0, window.get(), nullptr, nullptr, nullptr};
    CFFileDescriptorRef signals =
        CFFileDescriptorCreate(nullptr, signalPipe, false, StopOnSignal, &context);
    CFRunLoopSourceRef source = CFFileDescriptorCreateRunLoopSource(nullptr, signals, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
    CFFileDescriptorEnableCallBacks(signals, kCFFileDescriptorReadCallBack);

    window->run();

    CFFileDescriptorInvalidate(signals);
    CFRelease(source);
    CFRelease(signals);
    window.reset();
    panelWindow.takeContentView().reset(); // the panel lets go of its listener first
    printer.reset();
    if (stateOut) SaveState(instance, *stateOut);
    // As process ends when interrupted: 130 for Ctrl-C, 143 for SIGTERM.
    return gEndingSignal ? 128 + gEndingSignal : kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The web page's opener, started from here, gets the default SIGPIPE back.
    OutliveBrokenPipes();
    CLI::App app{"hushwell edit: the component's editor in a window"};
    app.name("hushwell edit");
    EditOptions o;
    app.add_option("--component", o.common.component)->required();
    app.add_option("--effect", o.common.effect);
    app.add_option("--preset", o.common.preset);
    app.add_option("--set", o.common.sets)->take_all();
    app.add_option("--state", o.state);
    app.add_option("--save-state", o.saveState);
    app.add_option("--scale", o.scale);
    app.add_flag("--force", o.force);
    app.add_flag("-v", o.verbose);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return ReportingFailures([&] { return RunEditor(o); });
}
