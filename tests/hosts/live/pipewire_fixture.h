// A private PipeWire per test: its own runtime folder, a daemon on a small config (a dummy
// driver and two null sinks, the first the default output) and WirePlumber with no device
// monitor, its state in the test's folder, every one of them with a name of its own and
// stopped by pid; and a processor whose output no stage of the server could make by accident.
#pragma once
#include "SoundServer.h"

#include <session/CommandError.h>
#include <temp_dir.h>
#include <x_session.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hwlivetest {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr const char* kNull = "hwtest-null";   // the default output
constexpr const char* kOther = "hwtest-other"; // another one

// Halves every sample: an output no stage of the server could make by accident.
class HalfProcessor final : public hwlive::AudioProcessor {
public:
    bool formatChanged(const hwlive::StreamFormat& format, std::string&) override {
        changing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(changeMs.load()));
        rate = format.sampleRate;
        maxQuantum = format.maxQuantum;
        ++changes;
        changing = false;
        return true;
    }
    void process(const float* const in[2], float* const out[2],
                 std::uint32_t frames) noexcept override {
        if (changing) besideChange = true;
        std::uint64_t call = calls.fetch_add(1, std::memory_order_relaxed);
        if (observer != nullptr) observer(call);
        if (frames > maxQuantum) tooLong = true;
        lastFrames.store(frames, std::memory_order_relaxed);
        for (int c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
                out[c][i] = in[c][i] * 0.5f;
    }
    std::uint32_t latencyFrames() const override {
        const double seconds = latencySeconds.load();
        return seconds > 0 ? std::uint32_t(std::lround(seconds * rate.load())) : latency.load();
    }

    std::atomic<std::uint32_t> latency{0}; // what it says it delays by
    std::atomic<double> latencySeconds{0}; // or, when set, that long at the rate it runs at
    // How long a format change takes: long enough for a process() beside it to be seen.
    std::atomic<int> changeMs{50};
    std::atomic<double> rate{0};
    std::atomic<std::uint32_t> maxQuantum{0};
    std::atomic<int> changes{0};
    std::atomic<bool> tooLong{false};
    std::atomic<std::uint32_t> lastFrames{0};
    std::atomic<bool> changing{false}, besideChange{false};
    // Told of every process() call, numbered from 0, on the thread it runs on.
    void (*observer)(std::uint64_t call) = nullptr;
    std::atomic<std::uint64_t> calls{0};
};

inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

inline std::vector<float> ReadInterleaved(const std::string& path, int& channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    channels = info.channels;
    return data;
}

// A recording of one impulse played through a sink and, on the left only, straight into the
// target as well: the right channel holds the sink's impulse, `through`, once; the left holds
// it and the direct one, `direct`, summed on one frame when the sink adds no delay.
inline void ExpectNoDelay(const std::vector<float>& out, float through, float direct) {
    std::vector<std::pair<size_t, float>> left, right;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        if (out[i] != 0) left.emplace_back(i / 2, out[i]);
        if (out[i + 1] != 0) right.emplace_back(i / 2, out[i + 1]);
    }
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].second, through);
    ASSERT_EQ(left.size(), 1u) << "the sink's impulse and the direct one apart";
    EXPECT_EQ(left[0].first, right[0].first);
    EXPECT_EQ(left[0].second, through + direct);
}

// The objects of a type as `pw-cli ls` lists them: id, then their properties.
struct ListedObject {
    std::uint32_t id = 0;
    std::map<std::string, std::string> props;
};
inline std::vector<ListedObject> ListObjects(const std::string& type) {
    std::vector<ListedObject> out;
    std::istringstream lines(Output("timeout 10 pw-cli ls " + type + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("id ");
        if (at != std::string::npos && line.find(", type ") != std::string::npos) {
            out.push_back({static_cast<std::uint32_t>(std::stoul(line.substr(at + 3))), {}});
            continue;
        }
        const std::size_t eq = line.find(" = \"");
        if (out.empty() || eq == std::string::npos) continue;
        const std::size_t key = line.find_first_not_of(" \t*");
        out.back().props[line.substr(key, eq - key)] =
            line.substr(eq + 4, line.size() - eq - 5); // without the quotes
    }
    return out;
}

// Whether the graph runs a node now.
inline bool Running(const std::string& node) {
    for (ListedObject& n : ListObjects("Node"))
        if (n.props["node.name"] == node)
            return Output("timeout 10 pw-cli info " + std::to_string(n.id) + " 2>/dev/null")
                       .find("state: \"running\"") != std::string::npos;
    return false;
}

// The id of a node's port by their names; 0 when there is none.
inline std::uint32_t PortId(const std::string& node, const std::string& port) {
    std::string nodeId;
    for (ListedObject& n : ListObjects("Node"))
        if (n.props["node.name"] == node) nodeId = std::to_string(n.id);
    for (ListedObject& p : ListObjects("Port"))
        if (!nodeId.empty() && p.props["node.id"] == nodeId && p.props["port.name"] == port)
            return p.id;
    return 0;
}

// A port's latency in frames, as the graph reads it back: towards the sinks (downstream,
// PipeWire's input direction) or from the sources (upstream, its output direction); -1 when it
// has none.
struct RateLatency {
    long min = -1, max = -1;
    bool operator==(const RateLatency& o) const { return min == o.min && max == o.max; }
};
inline RateLatency PortLatency(std::uint32_t port, bool downstream) {
    RateLatency out;
    std::istringstream lines(
        Output("timeout 10 pw-cli enum-params " + std::to_string(port) + " Latency 2>/dev/null"));
    bool wanted = false;
    long* next = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Latency:direction") != std::string::npos) {
            std::getline(lines, line);
            wanted =
                line.find(downstream ? "Direction:Input" : "Direction:Output") != std::string::npos;
        } else if (wanted && line.find("Latency:minRate") != std::string::npos) {
            next = &out.min;
        } else if (wanted && line.find("Latency:maxRate") != std::string::npos) {
            next = &out.max;
        } else if (next != nullptr && line.find("Int ") != std::string::npos) {
            *next = std::stol(line.substr(line.find("Int ") + 4));
            next = nullptr;
        }
    }
    return out;
}
inline std::ostream& operator<<(std::ostream& o, const RateLatency& l) {
    return o << l.min << ".." << l.max;
}

// The sink's ports, as the graph reads them back, report `frames` of latency: its playback
// ports towards the sinks, its output's ports from the sources.
inline void ExpectSinkLatency(long frames) {
    const RateLatency effect{frames, frames};
    struct Case {
        const char *node, *port;
        bool downstream;
    };
    for (const Case& c :
         {Case{"hushwell", "playback_FL", true}, Case{"hushwell", "playback_FR", true},
          Case{"hushwell.output", "output_FL", false},
          Case{"hushwell.output", "output_FR", false}}) {
        SCOPED_TRACE(std::string(c.node) + ":" + c.port);
        const std::uint32_t id = PortId(c.node, c.port);
        ASSERT_NE(id, 0u);
        RateLatency seen;
        EXPECT_TRUE(WaitFor(
            [&] {
                seen = PortLatency(id, c.downstream);
                return seen == effect;
            },
            5s))
            << seen;
    }
}

// A private PipeWire daemon, its name unique to this test.
class PipeWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        mName = "hwtest-pw-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        mRuntime = mDir.file("run");
        mkdir(mRuntime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", mRuntime.c_str(), 1);
        setenv("PIPEWIRE_RUNTIME_DIR", mRuntime.c_str(), 1);
        setenv("PIPEWIRE_REMOTE", mName.c_str(), 1);
        unsetenv("PIPEWIRE_CORE");
        // The session manager's settings and saved defaults stay in the test's folder.
        setenv("XDG_CONFIG_HOME", mDir.file("config").c_str(), 1);
        setenv("XDG_STATE_HOME", mDir.file("state").c_str(), 1);
        WriteSessionManagerConfig();
        mConfig = mDir.write("pipewire.conf", Config());
        startDaemon();
    }
    void TearDown() override {
        mServer.reset();
        stopDaemon();
    }

    // For what a machine that misses a graph cycle spoils (a quantum dropped or padded, an
    // xrun): a failed run is run once more on a fresh server, and counts only if it fails
    // again. A fault of ours fails both; the first run's failures are printed.
    void RetryOnce(const std::function<void()>& body) {
        ::testing::TestPartResultArray first;
        {
            ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &first);
            body();
        }
        if (first.size() == 0) return;
        std::printf("first run failed, run again on a fresh server:\n");
        for (int i = 0; i < first.size(); ++i)
            std::printf("  %s\n", first.GetTestPartResult(i).summary());
        TearDown();
        // From an empty folder: nothing the first run saved (a state, a recording) is read.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(mDir.path(), ec))
            std::filesystem::remove_all(entry.path(), ec);
        SetUp();
        body();
    }

    std::string Config() const {
        return "context.properties = {\n"
               "  core.daemon = true\n  core.name = " +
               mName +
               "\n"
               "  default.clock.rate = " +
               std::to_string(kRate) +
               "\n  default.clock.quantum = 256\n  default.clock.min-quantum = 32\n"
               "  default.clock.max-quantum = 2048\n  default.clock.quantum-limit = 2048\n"
               "  mem.allow-mlock = false\n  support.dbus = false\n}\n"
               "context.spa-libs = {\n"
               "  audio.convert.* = audioconvert/libspa-audioconvert\n"
               "  support.*       = support/libspa-support\n}\n"
               "context.modules = [\n"
               // The graph's thread real-time, as on a desktop: without it a loaded machine
               // makes the dummy driver miss cycles and shifts what is recorded.
               "  { name = libpipewire-module-rt args = { nice.level = -11 rt.prio = 88 }\n"
               "    flags = [ ifexists nofail ] }\n"
               "  { name = libpipewire-module-protocol-native }\n"
               "  { name = libpipewire-module-access }\n"
               "  { name = libpipewire-module-metadata }\n"
               "  { name = libpipewire-module-spa-node-factory }\n"
               "  { name = libpipewire-module-client-node }\n"
               "  { name = libpipewire-module-adapter }\n"
               "  { name = libpipewire-module-link-factory }\n]\n"
               "context.objects = [\n"
               "  { factory = spa-node-factory args = { factory.name = support.node.driver\n"
               "      node.name = " +
               mName +
               "-driver priority.driver = 20000 } }\n"
               "  { factory = adapter args = { factory.name = support.null-audio-sink\n"
               "      node.name = " +
               kNull +
               " node.description = \"hwtest null\" media.class = Audio/Sink\n"
               "      audio.position = [ FL FR ] monitor.channel-volumes = false\n"
               "      priority.session = 2000 object.linger = true } }\n"
               "  { factory = adapter args = { factory.name = support.null-audio-sink\n"
               "      node.name = " +
               kOther +
               " node.description = \"hwtest other\" media.class = Audio/Sink\n"
               "      audio.position = [ FL FR ] monitor.channel-volumes = false\n"
               "      priority.session = 1000 object.linger = true } }\n]\n";
    }

    // WirePlumber's own scripts with no device monitor of any kind: only the test's nodes.
    void WriteSessionManagerConfig() {
        mWireplumberDir = mDir.file("wireplumber");
        std::system(("cp -r /usr/share/wireplumber " + mWireplumberDir).c_str());
        mDir.write("wireplumber/main.lua.d/60-hwtest.lua",
                   "alsa_monitor.enabled = false\n"
                   "v4l2_monitor.enabled = false\n"
                   "libcamera_monitor.enabled = false\n"
                   "default_access.properties[\"enable-flatpak-portal\"] = false\n");
        mDir.write(
            "wireplumber/wireplumber.conf",
            "context.properties = { log.level = 2 wireplumber.script-engine = lua-scripting }\n"
            "context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert\n"
            "  support.* = support/libspa-support }\n"
            "context.modules = [\n"
            "  { name = libpipewire-module-protocol-native }\n"
            "  { name = libpipewire-module-client-node }\n"
            "  { name = libpipewire-module-client-device }\n"
            "  { name = libpipewire-module-adapter }\n"
            "  { name = libpipewire-module-metadata }\n]\n"
            "wireplumber.components = [\n"
            "  { name = libwireplumber-module-lua-scripting, type = module }\n"
            "  { name = main.lua, type = config/lua }\n"
            "  { name = policy.lua, type = config/lua }\n]\n");
    }

    void startDaemon() {
        mDaemon = std::make_unique<hwtest::Child>(
            std::vector<std::string>{"pipewire", "-c", mConfig}, "", mDir.file("pipewire.log"));
        ASSERT_TRUE(mDaemon->started());
        std::string socket = mRuntime + "/" + mName;
        struct stat st {};
        ASSERT_TRUE(WaitFor([&] { return stat(socket.c_str(), &st) == 0; }, 10s))
            << hwtest::ReadBytes(mDir.file("pipewire.log"));
        setenv("WIREPLUMBER_CONFIG_DIR", mWireplumberDir.c_str(), 1);
        mSessionManager = std::make_unique<hwtest::Child>(std::vector<std::string>{"wireplumber"},
                                                          "", mDir.file("wireplumber.log"));
        ASSERT_TRUE(mSessionManager->started());
        // Ready when it has made the null sink the default.
        ASSERT_TRUE(WaitFor(
            [&] { return Metadata("default.audio.sink").find(kNull) != std::string::npos; }, 10s))
            << hwtest::ReadBytes(mDir.file("wireplumber.log"));
    }
    void stopDaemon() {
        for (auto* child : {&mSessionManager, &mDaemon}) {
            if (*child) {
                (*child)->signal(SIGTERM);
                (*child)->wait(5s);
                child->reset();
            }
        }
    }
    // A config fragment the daemon loads after its own config, as a user's daemon loads those
    // in pipewire.conf.d; written before SetUp starts the daemon.
    void WriteFragment(const std::string& name, const std::string& text) const {
        mDir.write("pipewire.conf.d/" + name, text);
    }
    // The properties pw-dump lists for the node of that name (empty when there is none).
    static std::string NodeProperties(const std::string& name) {
        std::string dump = Output("timeout 10 pw-dump 2>/dev/null");
        size_t at = dump.find("\"node.name\": \"" + name + "\"");
        if (at == std::string::npos) return {};
        // The properties of the same object, between its neighbours' ids.
        size_t begin = dump.rfind("\"id\":", at), end = dump.find("\"id\":", at);
        return dump.substr(begin, end - begin);
    }
    // Waits for the session manager to have linked a node.
    static bool Linked(const std::string& node) {
        return WaitFor(
            [&] {
                return Output("timeout 10 pw-link -l 2>/dev/null").find(node + ":") !=
                       std::string::npos;
            },
            5s);
    }

    void start(hwlive::ServerOptions options = {}) {
        mServer = hwlive::MakePipeWireServer();
        mServer->start(options, mProcessor);
    }

    // `seconds` of a test file played into the sink at a quantum of 256, once the processor
    // has heard it; startPlaying() starts the sink first.
    std::unique_ptr<hwtest::Child> play(int seconds, int fileRate = kRate, int latency = 256);
    std::unique_ptr<hwtest::Child> startPlaying(int seconds, int fileRate = kRate,
                                                int latency = 256) {
        start();
        EXPECT_TRUE(Linked("hushwell.output"));
        return play(seconds, fileRate, latency);
    }

    static void SetConfiguredSink(const std::string& value) {
        std::string command = value.empty()
                                  ? "pw-metadata -n default -d 0 default.configured.audio.sink"
                                  : "pw-metadata -n default 0 default.configured.audio.sink '" +
                                        value + "' Spa:String:JSON";
        std::system(("timeout 10 " + command + " >/dev/null 2>&1").c_str());
    }
    static std::string Metadata(const std::string& key) {
        return Output("timeout 10 pw-metadata -n default 0 " + key + " 2>/dev/null");
    }

    hwtest::TempDir mDir;
    std::string mName, mRuntime, mConfig;
    std::string mWireplumberDir;
    std::unique_ptr<hwtest::Child> mDaemon, mSessionManager;
    HalfProcessor mProcessor;
    std::unique_ptr<hwlive::SoundServer> mServer;
};

// Writes interleaved stereo samples as a float WAV at the graph's rate, then `silence` frames of
// silence.
inline void WriteFloatFile(const std::string& path, const std::vector<float>& data, int silence = 0,
                           int rate = kRate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(data.size() / 2));
    std::vector<float> zeros(static_cast<size_t>(silence) * 2, 0.0f);
    sf_writef_float(f, zeros.data(), silence);
    sf_close(f);
}

// A stereo float file with no two channels alike and no zero sample, then a quarter second of
// silence: pw-cat ends once its stream is drained, before its last quanta have gone through
// the graph, and so only silence is lost of it.
inline std::vector<float> WriteTestFile(const std::string& path, int frames, int rate = kRate) {
    std::vector<float> data(static_cast<size_t>(frames) * 2);
    std::uint32_t x = 12345;
    for (auto& s : data) {
        x = x * 1664525u + 1013904223u;
        s = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.8f;
        if (s == 0) s = 0.25f;
    }
    WriteFloatFile(path, data, rate / 4, rate);
    return data;
}

// The samples of a float WAV that pw-cat is still recording: its header has no length yet, so
// the frames are read from after the data chunk's header to the end of what is written.
inline std::vector<float> RecordedSoFar(const std::string& path) {
    std::string bytes = hwtest::ReadBytes(path);
    size_t at = bytes.find("data");
    if (at == std::string::npos || at + 8 > bytes.size()) return {};
    size_t n = (bytes.size() - at - 8) / (2 * sizeof(float)) * 2;
    std::vector<float> out(n);
    std::memcpy(out.data(), bytes.data() + at + 8, n * sizeof(float));
    return out;
}

// pw-cat playing a file into a sink, or recording from a sink's monitor what it is given,
// as float at the graph's rate. Both ask for a quantum of 1024: at smaller ones a loaded
// machine makes pw-cat itself drop or pad a quantum.
inline std::vector<std::string> PlayCommand(const std::string& file, const std::string& sink,
                                            const std::string& name = "hwtest-play") {
    return {"pw-cat",    "--playback", "--target", sink, "-P", "{ node.name = " + name + " }",
            "--latency", "1024",       file};
}
inline std::vector<std::string> RecordCommand(const std::string& file, const std::string& sink,
                                              const std::string& name = "hwtest-rec") {
    return {"pw-cat",     "--record", "--target",
            sink,         "-P",       "{ node.name = " + name + " stream.capture.sink = true }",
            "--latency",  "1024",     "--format",
            "f32",        "--rate",   std::to_string(kRate),
            "--channels", "2",        file};
}

inline std::unique_ptr<hwtest::Child> PipeWireTest::play(int seconds, int fileRate, int latency) {
    WriteTestFile(mDir.file("in.wav"), fileRate * seconds, fileRate);
    const std::uint64_t before = mProcessor.calls.load();
    auto player = std::make_unique<hwtest::Child>(
        std::vector<std::string>{"pw-cat", "--playback", "--target", "hushwell", "-P",
                                 "{ node.name = hwtest-play }", "--latency",
                                 std::to_string(latency), mDir.file("in.wav")},
        "", mDir.file("play.log"));
    EXPECT_TRUE(WaitFor([&] { return mProcessor.calls.load() > before + 10; }, 5s));
    return player;
}

} // namespace hwlivetest
