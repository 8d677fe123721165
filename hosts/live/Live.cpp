#include "Live.h"

#include "LiveOptions.h"
#include "LiveProcessor.h"
#include "LiveState.h"
#include "LiveWindow.h"

#include "hushwell_ParameterIds.h"

#include "session/CommandError.h"
#include "session/Configuration.h"
#include "session/EditorOptions.h"
#include "session/EndingSignals.h"
#include "session/Instance.h"
#include "session/Numbers.h"

#include <CoreFoundation/CFFileDescriptor.h>
#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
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
    // The commonest rate of a sound server, until the server says its own (FollowsRate).
    constexpr int kRate = 48000;
    Configure(*instance, configuration, kRate);
    return instance;
}

// Keeps the user's instance at the rate the server runs, so that the ranges it reports (the
// editor's, the notes on values outside them) are those of what is heard. The processor hears
// of a new rate on a server thread; the instance changes on the main one, through a pipe.
class FollowsRate {
public:
    FollowsRate(Instance& user, const Configuration& configuration, LiveProcessor& processor)
        : mUser(user), mConfiguration(configuration), mProcessor(processor) {
        if (::pipe2(mPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
        mProcessor.onFormatChanged([fd = mPipe[1]] { (void)!::write(fd, "r", 1); });
    }
    ~FollowsRate() {
        mWatch.reset();
        mProcessor.onFormatChanged(nullptr);
        ::close(mPipe[0]);
        ::close(mPipe[1]);
    }
    FollowsRate(const FollowsRate&) = delete;
    FollowsRate& operator=(const FollowsRate&) = delete;

    // Once the server has started: its rate now, and each new one from then on.
    void start() {
        follow();
        mWatch = std::make_unique<Watch>(mPipe[0], OnTold, this);
    }

private:
    static void OnTold(CFFileDescriptorRef f, CFOptionFlags, void* self) {
        auto* me = static_cast<FollowsRate*>(self);
        char bytes[64];
        while (::read(me->mPipe[0], bytes, sizeof bytes) > 0) {
        }
        me->follow();
        CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    }
    void follow() {
        const double rate = mProcessor.sampleRate();
        if (!(rate > 0) || rate == mRate) return;
        try {
            mUser.setSampleRate(rate);
            // The first rate is where live runs; a later one is said with the note.
            const std::string at = mRate > 0 ? " at " + std::to_string(long(rate)) + " Hz" : "";
            mRate = rate;
            const std::vector<std::string> values = OutOfRangeValues(mUser, mConfiguration);
            for (auto v = values.begin(); v != values.end(); ++v)
                if (std::find(values.begin(), v, *v) == v) NoteOutOfRangeValue(*v, at);
        } catch (const std::exception& e) {
            Report(e.what());
        }
    }

    Instance& mUser;
    const Configuration& mConfiguration;
    LiveProcessor& mProcessor;
    int mPipe[2] = {-1, -1};
    std::unique_ptr<Watch> mWatch;
    double mRate = 0;
};

int RunLive(const LiveOptions& o, const std::string& component, const ServerFactory& servers,
            const std::string& windowLibrary) {
    // First of all: a signal that comes while live starts waits in the pipe, and the first
    // pass of the run loop ends the run it finds there. Ctrl-C, SIGTERM and SIGHUP end live
    // as closing the window does, with the server stopped and the state saved.
    const int signalPipe = WatchEndingSignals();
    if (o.list) return ListTargets(*servers(o.jack));

    // What the user typed and the saved state are checked before any server is asked.
    Configuration configuration = LoadConfiguration(o.common, component);
    // Each effect its own, so that neither starts from the other's.
    const std::string defaultState = DefaultStatePath(o.common.effect);
    const std::string statePath = o.saveState.empty() ? defaultState : o.saveState;
    std::unique_ptr<Instance> user = UserInstance(o, configuration, defaultState);
    std::unique_ptr<SoundServer> server = servers(o.jack);

    Session session(o, *server);
    StateKeeper keeper(*user, statePath, [&](AudioUnitParameterID id, AudioUnitParameterValue v) {
        if (o.verbose) std::printf("parameter %u = %s\n", unsigned(id), ShortestFloat(v).c_str());
    });
    // The second effect has no switch among its parameters: only its bypass turns it off.
    const std::optional<AudioUnitParameterID> processingSwitch =
        EffectSubtype(o.common.effect) == 0
            ? std::optional<AudioUnitParameterID>(kParam_VocalReduction)
            : std::nullopt;
    LiveProcessor processor(configuration.component, *user, processingSwitch);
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
        FollowsRate rate(*user, configuration, processor);
        server->start(serverOptions, processor);
        StopsServer stops{*server};
        rate.start();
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
    app.add_option("--effect", o.common.effect);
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
