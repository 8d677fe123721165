// `hushwell live --jack`: the live host as a JACK client with two inputs (in_1, in_2) and two
// outputs (out_1, out_2). The outputs go to the physical playback ports (or to the client
// named by the target); the inputs are left to whoever routes the desktop's sound to us,
// since the capture ports are a microphone, not what the desktop plays.
//
// Threads: the main thread opens, closes and reconnects the client and reads events; JACK's
// process thread only runs the processor (or silence while it re-initialises); a format
// change runs where JACK reports it unless that is the process thread, in which case a
// thread of ours takes it.
#include "ProcessGate.h"
#include "SoundServer.h"

#include "session/CommandError.h"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/uuid.h>
#include <jack/statistics.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace hwlive {
namespace {

constexpr long kReconnectNs = 500'000'000; // between attempts while the server is away
constexpr const char* kInputNames[2] = {"in_1", "in_2"};
constexpr const char* kOutputNames[2] = {"out_1", "out_2"};

// libjack reports every failed attempt on stderr; our events say what matters.
void QuietJack(const char*) {}

std::string ServerName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? std::string(name) : std::string("default");
}

// What jack_client_open's status says, for a user.
std::string Why(jack_status_t status) {
    if (status & JackVersionError) return "its protocol version differs from this libjack's";
    if (status & JackShmFailure) return "its shared memory cannot be reached";
    if (status & JackServerFailed) return "it is not running";
    if (status & JackInitFailure) return "it could not set the client up";
    return "status " + std::to_string(int(status));
}

std::vector<std::string> TakePorts(const char** ports) {
    std::vector<std::string> names;
    for (const char** p = ports; p && *p; ++p)
        names.emplace_back(*p);
    jack_free(ports);
    return names;
}

std::string ClientOf(const std::string& port) {
    return port.substr(0, port.find(':'));
}

// The audio inputs of one client, by its exact name (jack_get_ports would take a pattern).
std::vector<std::string> InputsOf(jack_client_t* client, const std::string& name) {
    std::vector<std::string> ports =
        TakePorts(jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput));
    std::erase_if(ports, [&](const std::string& port) { return ClientOf(port) != name; });
    return ports;
}

void Signal(int fd) {
    const std::uint64_t one = 1;
    // A full counter still wakes the reader; nothing to do about a failure here.
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void Drain(int fd) {
    std::uint64_t count;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

class JackServer final : public SoundServer {
public:
    JackServer() {
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
        mEventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        mFormatFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        mTimerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        mEpoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (mEventFd < 0 || mFormatFd < 0 || mTimerFd < 0 || mEpoll < 0) {
            const std::string why = std::strerror(errno);
            closeDescriptors();
            throw hwsession::CommandError(1, "JACK: cannot make descriptors: " + why);
        }
        for (int fd : {mEventFd, mTimerFd}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            ::epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &ev);
        }
    }

    ~JackServer() override {
        stop();
        closeDescriptors();
    }

    void start(const ServerOptions& options, AudioProcessor& processor) override {
        if (mStarted) throw hwsession::CommandError(1, "JACK: the client is already running");
        mOptions = options;
        mProcessor = &processor;
        mGate.close();
        mShutdown = false;
        mXruns = 0;
        std::string error;
        if (!open(error)) {
            mProcessor = nullptr;
            throw hwsession::CommandError(1, "JACK: " + error);
        }
        mStarted = true;
        mStopFormats = false;
        mFormatThread = std::thread([this] { runFormats(); });
        queue({ServerEvent::Connected, status()});
    }

    void stop() override {
        if (!mStarted) return;
        mStarted = false;
        mStopFormats = true;
        Signal(mFormatFd);
        if (mFormatThread.joinable()) mFormatThread.join();
        close();
        setReconnecting(false);
        mAway = false;
        std::lock_guard lock(mQueueMutex);
        mQueue.clear();
    }

    std::vector<ServerEvent> events(int timeoutMs) override {
        epoll_event ready[2];
        int n = ::epoll_wait(mEpoll, ready, 2, timeoutMs);
        bool retry = false;
        for (int i = 0; i < n; ++i) {
            if (ready[i].data.fd == mTimerFd) retry = true;
            Drain(ready[i].data.fd);
        }
        std::vector<ServerEvent> out;
        {
            std::lock_guard lock(mQueueMutex);
            out.swap(mQueue);
        }
        if (!mStarted) return out;
        const std::uint32_t xruns = mXruns.exchange(0, std::memory_order_acq_rel);
        for (std::uint32_t i = 0; i < xruns; ++i) {
            // The dummy driver, for one, never says how late a cycle was.
            const float us = mXrunDelayUs.load(std::memory_order_relaxed);
            char text[64] = "JACK xrun";
            if (us > 0)
                std::snprintf(text, sizeof text, "JACK xrun (delayed %.1f ms)", us / 1000.0f);
            out.push_back({ServerEvent::Xrun, text});
        }
        if (mShutdown.exchange(false, std::memory_order_acquire)) {
            std::string why = mShutdownReason;
            close();
            mAway = true;
            setReconnecting(true);
            out.push_back({ServerEvent::Disconnected,
                           "the JACK server went away" + (why.empty() ? "" : ": " + why)});
        }
        if (retry && mAway) {
            // Until the server (and the target) is back, attempts fail quietly.
            std::string error;
            bool refused = false;
            if (open(error, &refused)) {
                mAway = false;
                setReconnecting(false);
                out.push_back({ServerEvent::Reconnected, status()});
            } else if (refused) {
                mAway = false;
                setReconnecting(false);
                out.push_back({ServerEvent::Error, "JACK: " + error});
            }
        }
        return out;
    }

    int eventDescriptor() const override { return mEpoll; }

    std::vector<Target> targets() override {
        jack_client_t* client = mClient;
        bool own = false;
        if (!client) {
            jack_status_t status{};
            client =
                jack_client_open((mOptions.nodeName + "-list").c_str(), JackNoStartServer, &status);
            if (!client)
                throw hwsession::CommandError(1, "JACK: cannot connect to the JACK server '" +
                                                     ServerName() + "': " + Why(status));
            own = true;
        }
        const std::string self = jack_get_client_name(client);
        const std::vector<std::string> physical = TakePorts(jack_get_ports(
            client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical));
        const std::vector<std::string> all =
            TakePorts(jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput));
        if (own) jack_client_close(client);

        std::vector<Target> found;
        std::vector<std::string> seen;
        auto add = [&](const std::string& port) {
            const std::string name = ClientOf(port);
            if (name == self || std::find(seen.begin(), seen.end(), port) != seen.end()) return;
            seen.push_back(port);
            for (Target& t : found)
                if (t.name == name) {
                    t.description += ", " + port;
                    return;
                }
            found.push_back({name, port, !physical.empty() && ClientOf(physical[0]) == name});
        };
        for (const std::string& port : physical)
            add(port);
        for (const std::string& port : all)
            add(port);
        return found;
    }

private:
    void closeDescriptors() {
        for (int fd : {mEventFd, mFormatFd, mTimerFd, mEpoll})
            if (fd >= 0) ::close(fd);
    }

    // Main thread. Opens the client, brings the processor to its format, activates, connects.
    // `refused` tells a format the effect cannot run at (no use trying again) from the rest.
    bool open(std::string& error, bool* refused = nullptr) {
        jack_status_t status{};
        mClient = jack_client_open(mOptions.nodeName.c_str(), JackNoStartServer, &status);
        if (!mClient) {
            error = "cannot connect to the JACK server '" + ServerName() + "': " + Why(status);
            return false;
        }
        for (int c = 0; c < 2; ++c) {
            mIn[c] = jack_port_register(mClient, kInputNames[c], JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsInput, 0);
            mOut[c] = jack_port_register(mClient, kOutputNames[c], JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsOutput, 0);
            if (!mIn[c] || !mOut[c]) {
                error = "cannot register the client's ports";
                close();
                return false;
            }
        }
        mRate.store(jack_get_sample_rate(mClient));
        mQuantum.store(jack_get_buffer_size(mClient));
        if (!applyFormat(error)) {
            if (refused) *refused = true;
            close();
            return false;
        }
        jack_set_process_callback(mClient, OnProcess, this);
        jack_set_buffer_size_callback(mClient, OnBufferSize, this);
        jack_set_sample_rate_callback(mClient, OnSampleRate, this);
        jack_set_xrun_callback(mClient, OnXrun, this);
        jack_on_info_shutdown(mClient, OnShutdown, this);
        jack_set_latency_callback(mClient, OnLatency, this);
        if (jack_activate(mClient) != 0) {
            error = "cannot activate the client";
            close();
            return false;
        }
        if (!connect(error)) {
            close();
            return false;
        }
        describe();
        return true;
    }

    // What patchbays show instead of the client's name; a server without metadata shows the
    // name, which is no reason to fail.
    void describe() {
        char* uuid = jack_get_uuid_for_client_name(mClient, jack_get_client_name(mClient));
        jack_uuid_t subject;
        if (uuid && jack_uuid_parse(uuid, &subject) == 0)
            jack_set_property(mClient, subject, JACK_METADATA_PRETTY_NAME,
                              mOptions.description.c_str(), "text/plain");
        jack_free(uuid);
    }

    bool connect(std::string& error) {
        mConnectedTo.clear();
        if (!mOptions.connect) return true;
        const std::vector<std::string> ports =
            mOptions.target.empty()
                ? TakePorts(jack_get_ports(mClient, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsInput | JackPortIsPhysical))
                : InputsOf(mClient, mOptions.target);
        if (ports.empty()) {
            if (mOptions.target.empty())
                return true; // a server without playback ports: the user routes us
            error = "no client '" + mOptions.target + "' with audio inputs";
            return false;
        }
        for (int c = 0; c < 2; ++c) {
            // A single playback port takes both sides.
            const std::string& to = ports[std::min<std::size_t>(c, ports.size() - 1)];
            const int result = jack_connect(mClient, jack_port_name(mOut[c]), to.c_str());
            if (result != 0 && result != EEXIST) {
                error = std::string("cannot connect ") + jack_port_name(mOut[c]) + " to " + to;
                return false;
            }
        }
        mConnectedTo = ClientOf(ports[0]);
        return true;
    }

    void close() {
        if (!mClient) return;
        jack_client_t* client = mClient;
        jack_deactivate(client);
        jack_client_close(client);
        mClient = nullptr;
        mIn[0] = mIn[1] = mOut[0] = mOut[1] = nullptr;
    }

    std::string status() {
        std::lock_guard lock(mFormatMutex);
        std::string text = "client '" + std::string(mClient ? jack_get_client_name(mClient) : "") +
                           "' -> " + (mConnectedTo.empty() ? "(not connected)" : mConnectedTo);
        return text + ", " + std::to_string(unsigned(mGate.format().sampleRate)) + " Hz, quantum " +
               std::to_string(mGate.format().maxQuantum);
    }

    void queue(ServerEvent event) {
        {
            std::lock_guard lock(mQueueMutex);
            mQueue.push_back(std::move(event));
        }
        Signal(mEventFd);
    }

    void setReconnecting(bool on) {
        itimerspec spec{};
        if (on) {
            spec.it_value.tv_nsec = kReconnectNs;
            spec.it_interval.tv_nsec = kReconnectNs;
        }
        ::timerfd_settime(mTimerFd, 0, &spec, nullptr);
    }

    // Never on the process thread. Brings the processor to the format JACK last reported,
    // with process() held off meanwhile (the process thread plays silence).
    bool applyFormat(std::string& error) {
        std::lock_guard lock(mFormatMutex);
        const StreamFormat format{double(mRate.load()), mQuantum.load()};
        if (mGate.runsAt(format)) return true;
        if (!mGate.reinit(*mProcessor, format, error)) {
            error = "the effect cannot run at " + std::to_string(unsigned(format.sampleRate)) +
                    " Hz, quantum " + std::to_string(format.maxQuantum) + ": " + error;
            return false;
        }
        return true;
    }

    // Where JACK reports a change: at once, unless this is the process thread.
    int formatReported() {
        const bool onProcessThread =
            mClient && pthread_equal(pthread_self(), jack_client_thread_id(mClient));
        if (onProcessThread) {
            Signal(mFormatFd);
            return 0;
        }
        std::string error;
        if (!applyFormat(error)) queue({ServerEvent::Error, "JACK: " + error});
        return 0;
    }

    void runFormats() {
        pollfd fd{mFormatFd, POLLIN, 0};
        while (!mStopFormats) {
            ::poll(&fd, 1, -1);
            Drain(mFormatFd);
            if (mStopFormats) break;
            std::string error;
            if (!applyFormat(error)) queue({ServerEvent::Error, "JACK: " + error});
        }
    }

    // Process thread.
    int process(jack_nframes_t frames) {
        const float* in[2];
        float* out[2];
        for (int c = 0; c < 2; ++c) {
            in[c] = static_cast<const float*>(jack_port_get_buffer(mIn[c], frames));
            out[c] = static_cast<float*>(jack_port_get_buffer(mOut[c], frames));
        }
        mGate.run(*mProcessor, in, out, frames);
        return 0;
    }

    void latency(jack_latency_callback_mode_t mode) {
        const std::uint32_t delay = mProcessor->latencyFrames();
        for (int c = 0; c < 2; ++c) {
            jack_port_t* from = mode == JackCaptureLatency ? mIn[c] : mOut[c];
            jack_port_t* to = mode == JackCaptureLatency ? mOut[c] : mIn[c];
            jack_latency_range_t range;
            jack_port_get_latency_range(from, mode, &range);
            range.min += delay;
            range.max += delay;
            jack_port_set_latency_range(to, mode, &range);
        }
    }

    static int OnProcess(jack_nframes_t frames, void* self) {
        return static_cast<JackServer*>(self)->process(frames);
    }
    static int OnBufferSize(jack_nframes_t frames, void* self) {
        auto* server = static_cast<JackServer*>(self);
        server->mQuantum.store(frames);
        return server->formatReported();
    }
    static int OnSampleRate(jack_nframes_t rate, void* self) {
        auto* server = static_cast<JackServer*>(self);
        server->mRate.store(rate);
        return server->formatReported();
    }
    // Process thread or a JACK thread: counts, and wakes the main thread.
    static int OnXrun(void* self) {
        auto* server = static_cast<JackServer*>(self);
        server->mXrunDelayUs.store(jack_get_xrun_delayed_usecs(server->mClient),
                                   std::memory_order_relaxed);
        server->mXruns.fetch_add(1, std::memory_order_release);
        Signal(server->mEventFd);
        return 0;
    }
    // As in a signal handler: copies the reason and wakes the main thread, which closes.
    static void OnShutdown(jack_status_t, const char* reason, void* self) {
        auto* server = static_cast<JackServer*>(self);
        std::size_t n = reason ? ::strnlen(reason, sizeof server->mShutdownReason - 1) : 0;
        std::memcpy(server->mShutdownReason, reason ? reason : "", n);
        server->mShutdownReason[n] = '\0';
        server->mShutdown.store(true, std::memory_order_release);
        Signal(server->mEventFd);
    }
    static void OnLatency(jack_latency_callback_mode_t mode, void* self) {
        static_cast<JackServer*>(self)->latency(mode);
    }

    ServerOptions mOptions;
    AudioProcessor* mProcessor = nullptr;
    jack_client_t* mClient = nullptr;
    jack_port_t* mIn[2] = {};
    jack_port_t* mOut[2] = {};
    std::string mConnectedTo;
    bool mStarted = false;
    bool mAway = false; // the server went away; reconnecting

    // The format JACK reported, and the one the processor runs at (under mFormatMutex).
    std::atomic<std::uint32_t> mRate{0};
    std::atomic<std::uint32_t> mQuantum{0};
    std::mutex mFormatMutex;
    ProcessGate mGate;
    std::thread mFormatThread;
    std::atomic<bool> mStopFormats{false};

    std::atomic<std::uint32_t> mXruns{0};
    std::atomic<float> mXrunDelayUs{0};
    std::atomic<bool> mShutdown{false};
    char mShutdownReason[256] = {};

    std::mutex mQueueMutex;
    std::vector<ServerEvent> mQueue;
    int mEventFd = -1;  // written by JACK's threads and by ours
    int mFormatFd = -1; // a format change reported on the process thread
    int mTimerFd = -1;  // reconnect attempts
    int mEpoll = -1;    // the two above the main thread waits on
};

} // namespace

std::unique_ptr<SoundServer> MakeJackServer() {
    return std::make_unique<JackServer>();
}

} // namespace hwlive
