// The PipeWire side of `hushwell live`: a virtual sink made of two streams, as PipeWire's own
// loopback and filter-chain modules make theirs. A capture stream of class Audio/Sink is what
// players and volume controls see; a playback stream beside it carries the processed audio
// to the target. The playback stream is triggered by the capture stream in the same cycle
// (PW_STREAM_FLAG_TRIGGER), so the sink adds no quantum of its own, and the session manager
// links it, so it follows the default output. Both streams ask for F32 planar at the graph's
// rate, which the stream adapters pass through unconverted.
#include "SoundServer.h"

#include <session/CommandError.h>

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/latency-utils.h>
#include <spa/utils/json.h>

#include <sys/eventfd.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace hwlive {
namespace {

constexpr const char* kDefaultSinkKey = "default.audio.sink";
constexpr const char* kConfiguredSinkKey = "default.configured.audio.sink";
constexpr std::uint32_t kFallbackQuantumLimit = 8192;
constexpr int kReconnectMs = 500;
constexpr int kWatchMs = 100;
constexpr int kStartTimeoutMs = 5000;
constexpr int kSettlingCycles = 8;

// The name in a metadata value such as { "name": "alsa_output.pci" }.
std::string NameInJson(const char* value) {
    if (value == nullptr) return {};
    spa_json it[2];
    spa_json_init(&it[0], value, std::strlen(value));
    if (spa_json_enter_object(&it[0], &it[1]) <= 0) return {};
    char key[64];
    while (spa_json_get_string(&it[1], key, sizeof key) > 0) {
        char text[512];
        if (std::strcmp(key, "name") == 0) {
            if (spa_json_get_string(&it[1], text, sizeof text) > 0) return text;
            return {};
        }
        const char* skipped = nullptr;
        if (spa_json_next(&it[1], &skipped) <= 0) return {};
    }
    return {};
}

std::string Prop(const spa_dict* props, const char* key) {
    const char* v = props ? spa_dict_lookup(props, key) : nullptr;
    return v ? v : "";
}

struct NodeInfo {
    std::string name, description, mediaClass, linkGroup;
};

struct LinkInfo {
    std::uint32_t outputNode = 0, inputNode = 0;
};

class PipeWireServer final : public SoundServer {
public:
    PipeWireServer() {
        pw_init(nullptr, nullptr);
        mEventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~PipeWireServer() override {
        stop();
        // No pw_deinit(): others in the process may still use PipeWire.
        if (mEventFd >= 0) close(mEventFd);
    }

    void start(const ServerOptions& options, AudioProcessor& processor) override;
    void stop() override;
    std::vector<ServerEvent> events(int timeoutMs) override;
    int eventDescriptor() const override { return mEventFd; }
    std::vector<Target> targets() override;

private:
    // Connection: the loop thread's objects. Everything below is touched only with the
    // thread loop locked, or on the loop's thread.
    bool openLoop();
    void closeLoop();
    bool connectCore(std::string& error, bool wait);
    void disconnectCore();
    bool sync(int timeoutMs);
    bool createStreams(std::string& error);
    void destroyStreams();
    void applyDefault();
    void setDefault();
    void restoreDefault();
    std::vector<Target> targetsLocked() const;
    std::string linkedTarget() const;
    void post(ServerEvent::Kind kind, std::string text);
    void watch();
    void lostServer(const std::string& why);
    void tryReconnect();
    void formatArrived(const spa_pod* param);
    void latencyArrived(const spa_pod* param, spa_direction direction);
    void reportLatency();
    void setProcessing(bool on);
    void setForwarding(bool on);
    std::string shownTarget() const;
    std::string formatText() const;
    std::string statusLine() const;

    // Real-time thread.
    static void onCaptureProcess(void* data);
    static void onPlaybackProcess(void* data);
    void render() noexcept;

    int mEventFd = -1;
    std::mutex mEventsLock;
    std::vector<ServerEvent> mEvents;

    ServerOptions mOptions;
    AudioProcessor* mProcessor = nullptr;
    bool mStarted = false;

    pw_thread_loop* mLoop = nullptr;
    pw_context* mContext = nullptr;
    pw_core* mCore = nullptr;
    pw_registry* mRegistry = nullptr;
    pw_metadata* mMetadata = nullptr;
    std::uint32_t mMetadataId = SPA_ID_INVALID;
    pw_stream* mCapture = nullptr;
    pw_stream* mPlayback = nullptr;
    spa_hook mCoreHook{}, mRegistryHook{}, mMetadataHook{}, mCaptureHook{}, mPlaybackHook{};
    spa_source* mWatchTimer = nullptr;
    spa_source* mReconnectTimer = nullptr;
    int mPendingSeq = -1;
    bool mSynced = false;
    bool mConnected = false; // the core answers
    bool mEverConnected = false;
    bool mAnnounced = false; // Connected or Reconnected said for this connection
    std::string mStreamError;

    std::map<std::uint32_t, NodeInfo> mNodes;
    std::map<std::uint32_t, LinkInfo> mLinks;
    std::string mDefaultSink;
    std::string mConfiguredSink;
    bool mConfiguredSinkSeen = false;
    bool mReapplyDefault = false;
    bool mDefaultChanged = false; // we set the configured default
    bool mHavePrevious = false;   // what to give back on stop
    std::string mPreviousValue;   // the metadata value; empty: there was none
    std::string mLastTarget;
    std::string mLastFormat; // as said last
    std::uint32_t mQuantumLimit = kFallbackQuantumLimit;
    double mDefaultRate = 0; // what the graph runs at unless something asks for another
    std::uint32_t mDefaultQuantum = 1024; // the same of the quantum: PipeWire's own unless set
    StreamFormat mFormat;
    bool mFormatOk = false;
    std::uint32_t mLastXruns = 0;
    // What the graph says lies before the sink (the players: PipeWire's output direction) and
    // after it (the target: its input direction).
    spa_latency_info mUpstream{SPA_LATENCY_INFO(SPA_DIRECTION_OUTPUT)};
    spa_latency_info mDownstream{SPA_LATENCY_INFO(SPA_DIRECTION_INPUT)};

    // Shared with the real-time thread.
    std::atomic<bool> mProcessing{false};
    std::atomic<bool> mInRender{false};
    std::atomic<std::uint32_t> mSliceFrames{0};
    std::atomic<std::uint64_t> mCycles{0};
    std::atomic<std::uint32_t> mXruns{0};
    std::atomic<std::uint32_t> mQuantum{0};
    std::atomic<bool> mClockRestarts{true};
    std::atomic<bool> mPlaybackStreaming{false}; // set on the loop, read on the real-time thread
    // While the graph joins the target to the sink, its first cycles may skip one: no xrun.
    std::atomic<int> mSettlingCycles{0};
    bool mForwarding = false;             // the playback stream active
    spa_io_position* mPosition = nullptr; // written before the streams run
    std::uint64_t mNextPosition = 0;      // real-time thread only
    float mSilence[2][kFallbackQuantumLimit] = {};
};

// ---- events

void PipeWireServer::post(ServerEvent::Kind kind, std::string text) {
    {
        std::lock_guard<std::mutex> hold(mEventsLock);
        mEvents.push_back(ServerEvent{kind, std::move(text)});
    }
    std::uint64_t one = 1;
    (void)!write(mEventFd, &one, sizeof one);
}

std::vector<ServerEvent> PipeWireServer::events(int timeoutMs) {
    pollfd p{mEventFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0) {
        std::uint64_t count;
        (void)!read(mEventFd, &count, sizeof count);
    }
    std::lock_guard<std::mutex> hold(mEventsLock);
    std::vector<ServerEvent> out;
    out.swap(mEvents);
    return out;
}

// ---- the loop and the core

bool PipeWireServer::openLoop() {
    mLoop = pw_thread_loop_new("hushwell-pipewire", nullptr);
    if (mLoop == nullptr) return false;
    // client-rt.conf, as every audio client's: the data thread asks for real-time priority.
    mContext = pw_context_new(pw_thread_loop_get_loop(mLoop),
                              pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (mContext == nullptr || pw_thread_loop_start(mLoop) < 0) {
        closeLoop();
        return false;
    }
    return true;
}

void PipeWireServer::closeLoop() {
    if (mLoop != nullptr) pw_thread_loop_stop(mLoop);
    if (mContext != nullptr) pw_context_destroy(mContext);
    if (mLoop != nullptr) pw_thread_loop_destroy(mLoop);
    mContext = nullptr;
    mLoop = nullptr;
}

bool PipeWireServer::connectCore(std::string& error, bool wait) {
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.info = [](void* data, const pw_core_info* info) {
            auto* self = static_cast<PipeWireServer*>(data);
            std::string limit = Prop(info->props, "default.clock.quantum-limit");
            if (!limit.empty())
                self->mQuantumLimit = std::clamp<std::uint32_t>(
                    static_cast<std::uint32_t>(std::strtoul(limit.c_str(), nullptr, 10)), 1,
                    kFallbackQuantumLimit);
            std::string quantum = Prop(info->props, "default.clock.quantum");
            if (!quantum.empty())
                self->mDefaultQuantum =
                    static_cast<std::uint32_t>(std::strtoul(quantum.c_str(), nullptr, 10));
            std::string rate = Prop(info->props, "default.clock.rate");
            if (!rate.empty()) self->mDefaultRate = std::strtod(rate.c_str(), nullptr);
        };
        e.done = [](void* data, std::uint32_t id, int seq) {
            auto* self = static_cast<PipeWireServer*>(data);
            if (id == PW_ID_CORE && seq == self->mPendingSeq) {
                self->mSynced = true;
                pw_thread_loop_signal(self->mLoop, false);
            }
        };
        e.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
            auto* self = static_cast<PipeWireServer*>(data);
            if (id == PW_ID_CORE && res == -EPIPE)
                self->lostServer(message ? message : "the server went away");
        };
        return e;
    }();
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                      const spa_dict* props) {
            auto* self = static_cast<PipeWireServer*>(data);
            if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
                self->mNodes[id] =
                    NodeInfo{Prop(props, PW_KEY_NODE_NAME), Prop(props, PW_KEY_NODE_DESCRIPTION),
                             Prop(props, PW_KEY_MEDIA_CLASS), Prop(props, PW_KEY_NODE_LINK_GROUP)};
            } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
                LinkInfo link;
                link.outputNode = static_cast<std::uint32_t>(
                    std::strtoul(Prop(props, PW_KEY_LINK_OUTPUT_NODE).c_str(), nullptr, 10));
                link.inputNode = static_cast<std::uint32_t>(
                    std::strtoul(Prop(props, PW_KEY_LINK_INPUT_NODE).c_str(), nullptr, 10));
                self->mLinks[id] = link;
            } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 &&
                       Prop(props, PW_KEY_METADATA_NAME) == "default" &&
                       self->mMetadata == nullptr) {
                self->mMetadata = static_cast<pw_metadata*>(pw_registry_bind(
                    self->mRegistry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
                self->mMetadataId = id;
                static const pw_metadata_events metadataEvents = [] {
                    pw_metadata_events m{};
                    m.version = PW_VERSION_METADATA_EVENTS;
                    m.property = [](void* data, std::uint32_t subject, const char* key, const char*,
                                    const char* value) {
                        auto* self = static_cast<PipeWireServer*>(data);
                        if (subject != PW_ID_CORE) return 0;
                        bool all = key == nullptr;
                        if (all || std::strcmp(key, kDefaultSinkKey) == 0)
                            self->mDefaultSink = all ? "" : NameInJson(value);
                        if (all || std::strcmp(key, kConfiguredSinkKey) == 0) {
                            self->mConfiguredSink = all ? "" : NameInJson(value);
                            self->mConfiguredSinkSeen = true;
                            if (!self->mHavePrevious && !all && value != nullptr)
                                self->mPreviousValue = value;
                        }
                        return 0;
                    };
                    return m;
                }();
                pw_metadata_add_listener(self->mMetadata, &self->mMetadataHook, &metadataEvents,
                                         self);
                if (self->mReapplyDefault) {
                    self->mReapplyDefault = false;
                    self->setDefault();
                }
            }
        };
        e.global_remove = [](void* data, std::uint32_t id) {
            auto* self = static_cast<PipeWireServer*>(data);
            self->mNodes.erase(id);
            self->mLinks.erase(id);
            if (id == self->mMetadataId && self->mMetadata != nullptr) {
                spa_hook_remove(&self->mMetadataHook);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(self->mMetadata));
                self->mMetadata = nullptr;
                self->mMetadataId = SPA_ID_INVALID;
            }
        };
        return e;
    }();

    mCore = pw_context_connect(mContext, nullptr, 0);
    if (mCore == nullptr) {
        error = std::string("cannot connect to PipeWire: ") + std::strerror(errno);
        return false;
    }
    mConnected = true;
    pw_core_add_listener(mCore, &mCoreHook, &coreEvents, this);
    mRegistry = pw_core_get_registry(mCore, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(mRegistry, &mRegistryHook, &registryEvents, this);
    // Two round trips: the globals, then the metadata bound among them. The loop's own thread
    // cannot wait for them (a reconnection): it learns of them as they come.
    if (wait && (!sync(kStartTimeoutMs) || !sync(kStartTimeoutMs))) {
        error = "PipeWire does not answer";
        disconnectCore();
        return false;
    }
    return true;
}

void PipeWireServer::disconnectCore() {
    destroyStreams();
    if (mMetadata != nullptr) {
        spa_hook_remove(&mMetadataHook);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(mMetadata));
        mMetadata = nullptr;
        mMetadataId = SPA_ID_INVALID;
    }
    if (mRegistry != nullptr) {
        spa_hook_remove(&mRegistryHook);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(mRegistry));
        mRegistry = nullptr;
    }
    if (mCore != nullptr) {
        spa_hook_remove(&mCoreHook);
        pw_core_disconnect(mCore);
        mCore = nullptr;
    }
    mConnected = false;
    mNodes.clear();
    mLinks.clear();
    mDefaultSink.clear();
    mConfiguredSink.clear();
    mConfiguredSinkSeen = false;
}

// With the loop locked: waits for the server to have handled everything sent so far.
bool PipeWireServer::sync(int timeoutMs) {
    if (mCore == nullptr || !mConnected) return false;
    mSynced = false;
    mPendingSeq = pw_core_sync(mCore, PW_ID_CORE, 0);
    int waited = 0;
    while (!mSynced && mConnected && waited < timeoutMs) {
        pw_thread_loop_timed_wait(mLoop, 1);
        waited += 1000;
    }
    return mSynced;
}

// ---- the streams

bool PipeWireServer::createStreams(std::string& error) {
    static const pw_stream_events captureEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                             const char* message) {
            auto* self = static_cast<PipeWireServer*>(data);
            // A graph that stops and starts again moves its clock on: no xrun.
            if (state != PW_STREAM_STATE_STREAMING) self->mClockRestarts.store(true);
            if (state == PW_STREAM_STATE_ERROR)
                self->mStreamError = message ? message : "stream error";
            if (state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_PAUSED)
                self->setForwarding(state == PW_STREAM_STATE_STREAMING);
            pw_thread_loop_signal(self->mLoop, false);
        };
        e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
            auto* self = static_cast<PipeWireServer*>(data);
            if (id == SPA_PARAM_Format) self->formatArrived(param);
            if (id == SPA_PARAM_Latency) self->latencyArrived(param, SPA_DIRECTION_OUTPUT);
        };
        e.process = &PipeWireServer::onCaptureProcess;
        return e;
    }();
    static const pw_stream_events playbackEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                             const char* message) {
            auto* self = static_cast<PipeWireServer*>(data);
            // A graph that stops and starts again moves its clock on: no xrun.
            if (state != PW_STREAM_STATE_STREAMING) self->mClockRestarts.store(true);
            if (state == PW_STREAM_STATE_ERROR)
                self->mStreamError = message ? message : "stream error";
            self->mPlaybackStreaming.store(state == PW_STREAM_STATE_STREAMING);
            pw_thread_loop_signal(self->mLoop, false);
        };
        e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
            if (id == SPA_PARAM_Latency)
                static_cast<PipeWireServer*>(data)->latencyArrived(param, SPA_DIRECTION_INPUT);
        };
        e.io_changed = [](void* data, std::uint32_t id, void* area, std::uint32_t) {
            if (id != SPA_IO_Position) return;
            auto* self = static_cast<PipeWireServer*>(data);
            // Another driver, another clock.
            self->mClockRestarts.store(true);
            self->mPosition = static_cast<spa_io_position*>(area);
        };
        e.process = &PipeWireServer::onPlaybackProcess;
        return e;
    }();

    std::string group = mOptions.nodeName + "-" + std::to_string(getpid());
    pw_properties* captureProps =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Sink",
                          PW_KEY_NODE_NAME, mOptions.nodeName.c_str(), PW_KEY_NODE_DESCRIPTION,
                          mOptions.description.c_str(), PW_KEY_NODE_LINK_GROUP, group.c_str(),
                          PW_KEY_NODE_VIRTUAL, "true", SPA_KEY_AUDIO_POSITION, "FL,FR", nullptr);
    std::string playbackName = mOptions.nodeName + ".output";
    pw_properties* playbackProps = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_NODE_NAME, playbackName.c_str(), PW_KEY_NODE_DESCRIPTION,
        mOptions.description.c_str(), PW_KEY_NODE_LINK_GROUP, group.c_str(), SPA_KEY_AUDIO_POSITION,
        "FL,FR", nullptr);
    if (!mOptions.target.empty())
        pw_properties_set(playbackProps, PW_KEY_TARGET_OBJECT, mOptions.target.c_str());

    mCapture = pw_stream_new(mCore, mOptions.nodeName.c_str(), captureProps);
    mPlayback = pw_stream_new(mCore, playbackName.c_str(), playbackProps);
    if (mCapture == nullptr || mPlayback == nullptr) {
        error = "cannot make the PipeWire streams";
        destroyStreams();
        return false;
    }
    pw_stream_add_listener(mCapture, &mCaptureHook, &captureEvents, this);
    pw_stream_add_listener(mPlayback, &mPlaybackHook, &playbackEvents, this);

    // F32 planar, two channels, no rate: the streams take the graph's.
    std::uint8_t buffer[1024];
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32P;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
    mStreamError.clear();
    mNextPosition = 0;
    int res = pw_stream_connect(mCapture, PW_DIRECTION_INPUT, PW_ID_ANY,
                                static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                             PW_STREAM_FLAG_MAP_BUFFERS |
                                                             PW_STREAM_FLAG_RT_PROCESS),
                                params, 1);
    if (res >= 0)
        res = pw_stream_connect(
            mPlayback, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                         PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_TRIGGER |
                                         PW_STREAM_FLAG_INACTIVE),
            params, 1);
    if (res >= 0 && mFormatOk) reportLatency();
    if (res < 0) {
        error = std::string("cannot connect the PipeWire streams: ") + std::strerror(-res);
        destroyStreams();
        return false;
    }
    return true;
}

void PipeWireServer::destroyStreams() {
    setProcessing(false);
    for (auto* s : {&mCapture, &mPlayback}) {
        if (*s != nullptr) {
            pw_stream_disconnect(*s);
            pw_stream_destroy(*s);
            *s = nullptr;
        }
    }
    mPosition = nullptr;
    mForwarding = false;
    mFormatOk = false;
    mFormat = StreamFormat{};
    mUpstream = SPA_LATENCY_INFO(SPA_DIRECTION_OUTPUT);
    mDownstream = SPA_LATENCY_INFO(SPA_DIRECTION_INPUT);
}

// Off the real-time thread: turns process() off and waits for a running one to end, or
// turns it back on.
void PipeWireServer::setProcessing(bool on) {
    mProcessing.store(on, std::memory_order_seq_cst);
    if (!on)
        while (mInRender.load(std::memory_order_seq_cst))
            std::this_thread::yield();
}

// An active stream keeps what it is linked to running, and the target with it the graph's
// driver: the playback stream is active only while something plays into the sink, so that an
// idle desktop's graph can suspend. (A passive one is not run at all by this PipeWire, the
// capture stream's link group notwithstanding.) The graph joins the target after the first
// cycle of the capture stream, whose input is lost then: at most one quantum after each idle
// spell.
void PipeWireServer::setForwarding(bool on) {
    if (mPlayback == nullptr || on == mForwarding) return;
    mForwarding = on;
    if (on) mSettlingCycles.store(kSettlingCycles);
    pw_stream_set_active(mPlayback, on);
}

// The graph sums latencies node by node, and the sink is two nodes to it: what lies beyond
// one stream is passed on to the other, with what the effect delays by added, as PipeWire's
// loopback passes it on between its own two streams.
void PipeWireServer::latencyArrived(const spa_pod* param, spa_direction direction) {
    spa_latency_info info{};
    if (param == nullptr || spa_latency_parse(param, &info) < 0 || info.direction != direction)
        return;
    (direction == SPA_DIRECTION_OUTPUT ? mUpstream : mDownstream) = info;
    reportLatency();
}

void PipeWireServer::reportLatency() {
    if (mCapture == nullptr || mPlayback == nullptr) return;
    const std::uint32_t frames = mProcessor->latencyFrames();
    for (auto [beyond, stream] :
         {std::pair{mUpstream, mPlayback}, std::pair{mDownstream, mCapture}}) {
        beyond.min_rate += frames;
        beyond.max_rate += frames;
        std::uint8_t buffer[256];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {spa_latency_build(&b, SPA_PARAM_Latency, &beyond)};
        pw_stream_update_params(stream, params, 1);
    }
}

void PipeWireServer::formatArrived(const spa_pod* param) {
    if (param == nullptr) return;
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(param, &info) < 0 || info.rate == 0) return;
    StreamFormat format;
    format.sampleRate = info.rate;
    format.maxQuantum = mQuantumLimit;
    if (mFormatOk && format.sampleRate == mFormat.sampleRate &&
        format.maxQuantum == mFormat.maxQuantum)
        return;
    setProcessing(false);
    std::string error;
    mFormatOk = mProcessor->formatChanged(format, error);
    mFormat = format;
    if (!mFormatOk) {
        post(ServerEvent::Error, "cannot run at " + std::to_string(info.rate) + " Hz: " + error);
        return;
    }
    reportLatency();
    mSliceFrames.store(std::min(format.maxQuantum, kFallbackQuantumLimit));
    setProcessing(true);
}

// ---- the real-time thread

void PipeWireServer::onCaptureProcess(void* data) {
    auto* self = static_cast<PipeWireServer*>(data);
    // A paused playback stream may be having its format set (a new rate): triggering it then
    // runs its converter half made.
    if (!self->mPlaybackStreaming.load(std::memory_order_acquire) ||
        pw_stream_trigger_process(self->mPlayback) < 0) {
        // Nothing to play into yet: recycle what came in.
        while (pw_buffer* b = pw_stream_dequeue_buffer(self->mCapture))
            pw_stream_queue_buffer(self->mCapture, b);
    }
}

void PipeWireServer::onPlaybackProcess(void* data) {
    static_cast<PipeWireServer*>(data)->render();
}

void PipeWireServer::render() noexcept {
    // The newest input; older ones are late and go back.
    pw_buffer* in = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(mCapture)) {
        if (in != nullptr) pw_stream_queue_buffer(mCapture, in);
        in = b;
    }
    pw_buffer* out = pw_stream_dequeue_buffer(mPlayback);
    if (const spa_io_position* pos = mPosition) {
        std::uint64_t now = pos->clock.position;
        const bool settling = mSettlingCycles.load(std::memory_order_relaxed) > 0;
        if (settling) mSettlingCycles.fetch_sub(1, std::memory_order_relaxed);
        if (mClockRestarts.exchange(false, std::memory_order_relaxed) || settling)
            mNextPosition = 0;
        if (mNextPosition != 0 && now != mNextPosition)
            mXruns.fetch_add(1, std::memory_order_relaxed);
        mNextPosition = now + pos->clock.duration;
        mQuantum.store(static_cast<std::uint32_t>(pos->clock.duration), std::memory_order_relaxed);
    }
    if (out == nullptr || out->buffer->n_datas < 2) {
        if (in != nullptr) pw_stream_queue_buffer(mCapture, in);
        if (out != nullptr) pw_stream_queue_buffer(mPlayback, out);
        mXruns.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    spa_data* od = out->buffer->datas;
    std::uint32_t frames = std::min(od[0].maxsize, od[1].maxsize) / sizeof(float);
    if (out->requested != 0)
        frames = std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(out->requested));
    const float* inputs[2] = {mSilence[0], mSilence[1]};
    if (in != nullptr && in->buffer->n_datas >= 2) {
        spa_data* id = in->buffer->datas;
        for (int c = 0; c < 2; ++c) {
            std::uint32_t offset = std::min(id[c].chunk->offset, id[c].maxsize);
            std::uint32_t size = std::min(id[c].chunk->size, id[c].maxsize - offset);
            frames = std::min<std::uint32_t>(frames, size / sizeof(float));
            inputs[c] = reinterpret_cast<const float*>(
                static_cast<const std::uint8_t*>(id[c].data) + offset);
        }
    } else {
        frames = std::min<std::uint32_t>(frames, kFallbackQuantumLimit);
    }
    float* outputs[2] = {static_cast<float*>(od[0].data), static_cast<float*>(od[1].data)};

    mInRender.store(true, std::memory_order_seq_cst);
    if (mProcessing.load(std::memory_order_seq_cst)) {
        std::uint32_t slice =
            std::max<std::uint32_t>(mSliceFrames.load(std::memory_order_relaxed), 1);
        for (std::uint32_t done = 0; done < frames;) {
            std::uint32_t n = std::min(slice, frames - done);
            const float* i[2] = {inputs[0] + done, inputs[1] + done};
            float* o[2] = {outputs[0] + done, outputs[1] + done};
            mProcessor->process(i, o, n);
            done += n;
        }
    } else {
        std::memset(outputs[0], 0, frames * sizeof(float));
        std::memset(outputs[1], 0, frames * sizeof(float));
    }
    mInRender.store(false, std::memory_order_seq_cst);
    mCycles.fetch_add(1, std::memory_order_relaxed);

    for (int c = 0; c < 2; ++c) {
        od[c].chunk->offset = 0;
        od[c].chunk->size = frames * sizeof(float);
        od[c].chunk->stride = sizeof(float);
    }
    if (in != nullptr) pw_stream_queue_buffer(mCapture, in);
    pw_stream_queue_buffer(mPlayback, out);
}

// ---- the main loop's watch: what the real-time thread counted, links, the server

std::string PipeWireServer::linkedTarget() const {
    if (mPlayback == nullptr) return {};
    std::uint32_t self = pw_stream_get_node_id(mPlayback);
    for (const auto& [id, link] : mLinks) {
        if (link.outputNode != self) continue;
        auto node = mNodes.find(link.inputNode);
        if (node != mNodes.end()) return node->second.name;
    }
    return {};
}

std::string PipeWireServer::shownTarget() const {
    std::string target = linkedTarget();
    if (target.empty())
        target = mOptions.target.empty() ? (mDefaultSink.empty() ? "default" : mDefaultSink)
                                         : mOptions.target;
    return target;
}

// The rate, and the quantum of the last cycle; before the first one (nothing plays into the
// sink yet) the one the graph runs at unless asked for another.
std::string PipeWireServer::formatText() const {
    std::uint32_t quantum = mQuantum.load();
    if (quantum == 0) quantum = mDefaultQuantum;
    return std::to_string(static_cast<long>(mFormat.sampleRate)) + " Hz, quantum " +
           std::to_string(quantum);
}

std::string PipeWireServer::statusLine() const {
    return "sink '" + mOptions.nodeName + "' -> " + shownTarget() + ", " + formatText();
}

void PipeWireServer::watch() {
    if (!mConnected) return;
    if (!mStreamError.empty()) {
        post(ServerEvent::Error, "PipeWire: " + mStreamError);
        mStreamError.clear();
    }
    // Said as soon as the sink is there: it runs only while something plays into it.
    if (!mAnnounced && mFormatOk && mCapture != nullptr &&
        pw_stream_get_state(mCapture, nullptr) >= PW_STREAM_STATE_PAUSED) {
        mAnnounced = true;
        mLastTarget = shownTarget();
        mLastFormat = formatText();
        post(mEverConnected ? ServerEvent::Reconnected : ServerEvent::Connected, statusLine());
        mEverConnected = true;
        mLastXruns = mXruns.load();
    }
    if (!mAnnounced) return;
    std::string target = linkedTarget();
    if (!target.empty() && target != mLastTarget) {
        mLastTarget = target;
        post(ServerEvent::TargetChanged, target);
    }
    if (mFormatOk) {
        std::string format = formatText();
        if (format != mLastFormat) {
            mLastFormat = format;
            post(ServerEvent::FormatChanged, format);
        }
    }
    std::uint32_t xruns = mXruns.load();
    if (xruns != mLastXruns) {
        post(ServerEvent::Xrun, std::to_string(xruns - mLastXruns) + " xrun(s), quantum " +
                                    std::to_string(mQuantum.load()));
        mLastXruns = xruns;
    }
}

void PipeWireServer::lostServer(const std::string& why) {
    if (!mConnected) return;
    mConnected = false;
    setProcessing(false);
    post(ServerEvent::Disconnected, "PipeWire: " + why);
    // Tearing down inside the core's own callback is not allowed: the timer does it.
    timespec soon{0, kReconnectMs * 1000000L};
    pw_loop_update_timer(pw_thread_loop_get_loop(mLoop), mReconnectTimer, &soon, &soon, false);
}

void PipeWireServer::tryReconnect() {
    if (mConnected) {
        pw_loop_update_timer(pw_thread_loop_get_loop(mLoop), mReconnectTimer, nullptr, nullptr,
                             false);
        return;
    }
    disconnectCore();
    std::string error;
    if (!connectCore(error, false)) return; // the timer tries again
    mAnnounced = false;
    mCycles.store(0);
    if (!createStreams(error)) {
        post(ServerEvent::Error, error);
        disconnectCore();
        return;
    }
    // The default goes back to us once the metadata is there again.
    mReapplyDefault = mOptions.makeDefault;
    pw_loop_update_timer(pw_thread_loop_get_loop(mLoop), mReconnectTimer, nullptr, nullptr, false);
}

// ---- the default output

void PipeWireServer::applyDefault() {
    if (mMetadata == nullptr) return;
    if (!mHavePrevious) {
        // mPreviousValue holds what the metadata said, if it said anything.
        if (!mConfiguredSinkSeen || mConfiguredSink.empty()) mPreviousValue.clear();
        mHavePrevious = true;
    }
    setDefault();
    sync(kStartTimeoutMs);
}

void PipeWireServer::setDefault() {
    std::string value = "{ \"name\": \"" + mOptions.nodeName + "\" }";
    pw_metadata_set_property(mMetadata, PW_ID_CORE, kConfiguredSinkKey, "Spa:String:JSON",
                             value.c_str());
    mDefaultChanged = true;
}

void PipeWireServer::restoreDefault() {
    if (!mDefaultChanged || mMetadata == nullptr || !mConnected) return;
    pw_metadata_set_property(mMetadata, PW_ID_CORE, kConfiguredSinkKey,
                             mPreviousValue.empty() ? nullptr : "Spa:String:JSON",
                             mPreviousValue.empty() ? nullptr : mPreviousValue.c_str());
    sync(kStartTimeoutMs);
    mDefaultChanged = false;
}

// ---- the seam

void PipeWireServer::start(const ServerOptions& options, AudioProcessor& processor) {
    if (mStarted) return;
    mOptions = options;
    mProcessor = &processor;
    if (!openLoop()) throw hwsession::Failure("cannot start a PipeWire loop");
    std::string error;
    pw_thread_loop_lock(mLoop);
    pw_loop* loop = pw_thread_loop_get_loop(mLoop);
    mWatchTimer = pw_loop_add_timer(
        loop, [](void* data, std::uint64_t) { static_cast<PipeWireServer*>(data)->watch(); }, this);
    mReconnectTimer = pw_loop_add_timer(
        loop, [](void* data, std::uint64_t) { static_cast<PipeWireServer*>(data)->tryReconnect(); },
        this);
    bool ok = connectCore(error, true);
    // Ready for the graph's usual rate before the first cycle, so that audio runs from the
    // first quantum; the negotiated format re-initialises only when it differs.
    if (ok && mDefaultRate > 0) {
        mFormat.sampleRate = mDefaultRate;
        mFormat.maxQuantum = mQuantumLimit;
        mFormatOk = mProcessor->formatChanged(mFormat, error);
        if (!mFormatOk)
            error = "cannot run at " + std::to_string(long(mDefaultRate)) + " Hz: " + error;
        ok = mFormatOk;
        mSliceFrames.store(std::min(mQuantumLimit, kFallbackQuantumLimit));
        setProcessing(ok);
    }
    ok = ok && createStreams(error);
    if (ok) {
        // Wait for the sink to be there before anything is said about it.
        int waited = 0;
        while (mStreamError.empty() && waited < kStartTimeoutMs &&
               (pw_stream_get_state(mCapture, nullptr) < PW_STREAM_STATE_PAUSED)) {
            pw_thread_loop_timed_wait(mLoop, 1);
            waited += 1000;
        }
        if (!mStreamError.empty() ||
            pw_stream_get_state(mCapture, nullptr) < PW_STREAM_STATE_PAUSED) {
            error = "PipeWire refused the sink: " +
                    (mStreamError.empty() ? std::string("no answer") : mStreamError);
            mStreamError.clear();
            ok = false;
        }
    }
    if (ok && options.makeDefault) applyDefault();
    if (ok) {
        timespec period{0, kWatchMs * 1000000L};
        pw_loop_update_timer(loop, mWatchTimer, &period, &period, false);
    } else {
        disconnectCore();
    }
    pw_thread_loop_unlock(mLoop);
    if (!ok) {
        stop();
        throw hwsession::Failure(error);
    }
    mStarted = true;
}

void PipeWireServer::stop() {
    if (mLoop == nullptr) return;
    pw_thread_loop_lock(mLoop);
    restoreDefault();
    disconnectCore();
    pw_loop* loop = pw_thread_loop_get_loop(mLoop);
    if (mWatchTimer != nullptr) pw_loop_destroy_source(loop, mWatchTimer);
    if (mReconnectTimer != nullptr) pw_loop_destroy_source(loop, mReconnectTimer);
    mWatchTimer = mReconnectTimer = nullptr;
    pw_thread_loop_unlock(mLoop);
    closeLoop();
    mStarted = false;
    mHavePrevious = false;
    mEverConnected = false;
}

std::vector<Target> PipeWireServer::targetsLocked() const {
    std::vector<Target> out;
    for (const auto& [id, node] : mNodes) {
        if (node.mediaClass != "Audio/Sink" || node.name == mOptions.nodeName) continue;
        out.push_back(Target{node.name, node.description.empty() ? node.name : node.description,
                             node.name == mDefaultSink});
    }
    return out;
}

std::vector<Target> PipeWireServer::targets() {
    if (mStarted) {
        pw_thread_loop_lock(mLoop);
        std::vector<Target> out = targetsLocked();
        pw_thread_loop_unlock(mLoop);
        return out;
    }
    if (!openLoop()) throw hwsession::Failure("cannot start a PipeWire loop");
    std::string error;
    pw_thread_loop_lock(mLoop);
    bool ok = connectCore(error, true);
    std::vector<Target> out;
    if (ok) out = targetsLocked();
    disconnectCore();
    pw_thread_loop_unlock(mLoop);
    closeLoop();
    if (!ok) throw hwsession::Failure(error);
    return out;
}

} // namespace

std::unique_ptr<SoundServer> MakePipeWireServer() {
    return std::make_unique<PipeWireServer>();
}

} // namespace hwlive
