#include "Live.h"

#include "LiveOptions.h"
#include "LiveProcessor.h"
#include "LiveState.h"
#include "LiveWindow.h"

#include "session/CommandError.h"
#include "session/Configuration.h"
#include "session/EditorOptions.h"
#include "session/EndingSignals.h"
#include "session/Instance.h"
#include "session/Numbers.h"

#include <CoreFoundation/CFFileDescriptor.h>
#include <CoreFoundation/CoreFoundation.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <unistd.h>

namespace hwlive {
using namespace hwsession;

namespace {

// A descriptor watched by the current run loop in every mode, for as long as it lives.
class Watch {
public:
    Watch(int fd, CFFileDescriptorCallBack callback, void* info) {
        CFFileDescriptorContext context{0, info, nullptr, nullptr, nullptr};
        mFd = CFFileDescriptorCreate(nullptr, fd, false, callback, &context);
        mSource = CFFileDescriptorCreateRunLoopSource(nullptr, mFd, 0);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), mSource, kCFRunLoopCommonModes);
        CFFileDescriptorEnableCallBacks(mFd, kCFFileDescriptorReadCallBack);
    }
    ~Watch() {
        CFFileDescriptorInvalidate(mFd);
        CFRelease(mSource);
        CFRelease(mFd);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    CFFileDescriptorRef mFd = nullptr;
    CFRunLoopSourceRef mSource = nullptr;
};

// The window library, loaded for the editor only.
OpenLiveWindowFunction LoadWindowLibrary(const std::string& path) {
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) throw Failure(path + ": cannot load the editor window: " + ::dlerror());
    auto open = reinterpret_cast<OpenLiveWindowFunction>(::dlsym(library, kOpenLiveWindowSymbol));
    if (!open) throw Failure(path + ": not the editor window library");
    return open; // kept loaded for the life of the process
}

// One run of live: what runs on the main thread, and how it ends.
class Session {
public:
    Session(const LiveOptions& o, SoundServer& server) : mOptions(o), mServer(server) {}

    // Ends the run after the current pass; `status` is kept if one is already set.
    void end(int status) {
        if (!mStatus) mStatus = status;
        mEnding = true;
        if (mWindow) mWindow->stop();
        CFRunLoopStop(CFRunLoopGetCurrent());
    }
    bool ending() const { return mEnding; }
    int status() const { return mStatus.value_or(kExitOk); }
    void setWindow(LiveWindow* window) { mWindow = window; }

    void handle(const ServerEvent& e) {
        switch (e.kind) {
        case ServerEvent::Connected:
            std::printf("hushwell live: %s\n", e.text.c_str());
            break;
        case ServerEvent::Reconnected:
            std::printf("hushwell live: reconnected: %s\n", e.text.c_str());
            break;
        case ServerEvent::Disconnected:
            std::printf("hushwell live: disconnected: %s\n", e.text.c_str());
            break;
        case ServerEvent::TargetChanged:
            if (mOptions.verbose) std::printf("target: %s\n", e.text.c_str());
            break;
        case ServerEvent::FormatChanged:
            if (mOptions.verbose) std::printf("format: %s\n", e.text.c_str());
            break;
        case ServerEvent::Xrun:
            if (mOptions.verbose) std::printf("xrun: %s\n", e.text.c_str());
            break;
        case ServerEvent::Error:
            Report(e.text);
            end(kExitFailure);
            break;
        }
    }
    void pollServer() {
        for (const ServerEvent& e : mServer.events(0))
            handle(e);
    }

    static void OnSignal(CFFileDescriptorRef, CFOptionFlags, void* self) {
        const int sig = ReadEndingSignal();
        static_cast<Session*>(self)->end(128 + (sig ? sig : SIGTERM));
    }
    static void OnServer(CFFileDescriptorRef f, CFOptionFlags, void* self) {
        static_cast<Session*>(self)->pollServer();
        CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    }
    static void OnServerTimer(CFRunLoopTimerRef, void* self) {
        static_cast<Session*>(self)->pollServer();
    }

private:
    const LiveOptions& mOptions;
    SoundServer& mServer;
    LiveWindow* mWindow = nullptr;
    std::optional<int> mStatus;
    bool mEnding = false;
};

// The server's events through the run loop: its descriptor, or a timer when it has none.
class ServerEvents {
public:
    ServerEvents(SoundServer& server, Session& session) {
        const int fd = server.eventDescriptor();
        if (fd >= 0) {
            mWatch = std::make_unique<Watch>(fd, Session::OnServer, &session);
            return;
        }
        CFRunLoopTimerContext context{0, &session, nullptr, nullptr, nullptr};
        constexpr double kPoll = 0.05;
        mTimer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + kPoll, kPoll, 0, 0,
                                      Session::OnServerTimer, &context);
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), mTimer, kCFRunLoopCommonModes);
    }
    ~ServerEvents() {
        if (!mTimer) return;
        CFRunLoopTimerInvalidate(mTimer);
        CFRelease(mTimer);
    }
    ServerEvents(const ServerEvents&) = delete;
    ServerEvents& operator=(const ServerEvents&) = delete;

private:
    std::unique_ptr<Watch> mWatch;
    CFRunLoopTimerRef mTimer = nullptr;
};

// Stops the server however the run ends.
struct StopsServer {
    SoundServer& server;
    ~StopsServer() { server.stop(); }
};

int ListTargets(SoundServer& server) {
    for (const Target& t : server.targets())
        std::printf("%s%s\t%s\n", t.isDefault ? "* " : "  ", t.name.c_str(), t.description.c_str());
    return kExitOk;
}

// The instance the user works on, brought to the saved state, the preset and --set.
std::unique_ptr<Instance> UserInstance(const LiveOptions& o, Configuration& configuration,
                                       const std::string& defaultState) {
    if (!o.state.empty()) {
        configuration.stateFile = o.state;
        configuration.stateBytes = ReadSavedState(o.state);
    } else {
        configuration.stateBytes = LoadStateOrSetAside(configuration.component, defaultState);
        if (!configuration.stateBytes.empty()) configuration.stateFile = defaultState;
    }
    auto instance = std::make_unique<Instance>(configuration.component);
    // The editor's ranges at the commonest rate of a sound server; the rendering instance
    // runs at the server's own.
    constexpr int kRate = 48000;
    Configure(*instance, configuration, kRate);
    NoteValuesOutOfRange(*instance, configuration);
    return instance;
}

int RunLive(const LiveOptions& o, const std::string& component, const ServerFactory& servers,
            const std::string& windowLibrary) {
    // First of all: a signal that comes while live starts waits in the pipe, and the first
    // pass of the run loop ends the run it finds there. Ctrl-C, SIGTERM and SIGHUP end live
    // as closing the window does, with the server stopped and the state saved.
    const int signalPipe = WatchEndingSignals();
    if (o.list) return ListTargets(*servers(o.jack));

    // What the user typed and the saved state are checked before any server is asked.
    Configuration configuration = LoadConfiguration(o.common, component);
    const std::string defaultState = DefaultStatePath();
    const std::string statePath = o.saveState.empty() ? defaultState : o.saveState;
    std::unique_ptr<Instance> user = UserInstance(o, configuration, defaultState);
    std::unique_ptr<SoundServer> server = servers(o.jack);

    Session session(o, *server);
    StateKeeper keeper(*user, statePath, [&](AudioUnitParameterID id, AudioUnitParameterValue v) {
        if (o.verbose) std::printf("parameter %u = %s\n", unsigned(id), ShortestFloat(v).c_str());
    });
    LiveProcessor processor(configuration.component, *user);
    std::unique_ptr<LiveWindow> window;
    int status = kExitOk;
    try {
        // Opened before the server starts, so that a missing display ends live before it is
        // heard.
        if (!o.noEditor) {
            std::string why;
            // As the editor window: GDK_SCALE, else 1.
            const double scale = WindowScale(std::nullopt);
            window.reset(LoadWindowLibrary(windowLibrary)(user->unit(), scale, o.verbose, &why));
            if (!window) throw Failure(why);
        }
        Watch signals(signalPipe, Session::OnSignal, &session);
        ServerOptions serverOptions;
        serverOptions.target = o.target;
        serverOptions.makeDefault = o.makeDefault;
        serverOptions.connect = !o.noConnect;
        server->start(serverOptions, processor);
        StopsServer stops{*server};
        ServerEvents events(*server, session);
        if (window) {
            session.setWindow(window.get());
            window->run();
            session.setWindow(nullptr);
            window.reset();
            if (o.verbose && o.keepRunning && !session.ending())
                std::printf("window closed; live keeps running\n");
        }
        // Without a window, or kept running after it: until a signal or an error.
        if (!session.ending() && (o.noEditor || o.keepRunning)) CFRunLoopRun();
        status = session.status();
    } catch (...) {
        keeper.save();
        throw;
    }
    // The server has stopped: the state is the one last heard.
    if (!keeper.save()) return status == kExitOk ? kExitFailure : status;
    return status;
}

} // namespace

int LiveMain(int argc, char** argv, const ServerFactory& servers,
             const std::string& windowLibrary) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    OutliveBrokenPipes();
    CLI::App app{"hushwell live: vocal reduction on what the desktop plays"};
    app.name("hushwell live");
    LiveOptions o;
    app.add_option("--component", o.common.component)->required();
    AddLiveOptions(&app, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return ReportingFailures(
        [&] { return RunLive(o, o.common.component, servers, windowLibrary); });
}

} // namespace hwlive
