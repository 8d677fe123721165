// The PipeWire server on a PipeWire of the test's own: a private runtime folder, a daemon on
// a small config (a dummy driver, a null sink as the target, the default metadata) and no
// session manager, so every link is made here with pw-link and nothing moves on its own.
#include "SoundServer.h"

#include <session/CommandError.h>
#include <temp_dir.h>
#include <x_session.h>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr const char* kNull = "hwtest-null";

// Halves every sample: an output no stage of the server could make by accident.
class HalfProcessor final : public hwlive::AudioProcessor {
public:
    bool formatChanged(const hwlive::StreamFormat& format, std::string&) override {
        rate = format.sampleRate;
        maxQuantum = format.maxQuantum;
        ++changes;
        return true;
    }
    void process(const float* const in[2], float* const out[2],
                 std::uint32_t frames) noexcept override {
        if (frames > maxQuantum) tooLong = true;
        for (int c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
                out[c][i] = in[c][i] * 0.5f;
    }
    std::uint32_t latencyFrames() const override { return 0; }

    std::atomic<double> rate{0};
    std::atomic<std::uint32_t> maxQuantum{0};
    std::atomic<int> changes{0};
    std::atomic<bool> tooLong{false};
};

std::string Output(const std::string& command) {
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

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

std::vector<float> ReadInterleaved(const std::string& path, int& channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    channels = info.channels;
    return data;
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
               "      object.linger = true } }\n]\n";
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

// A stereo float file with no two channels alike and no zero sample, then a quarter second of
// silence: pw-cat ends once its stream is drained, before its last quanta have gone through
// the graph, and so only silence is lost of it.
std::vector<float> WriteTestFile(const std::string& path, int frames) {
    std::vector<float> data(static_cast<size_t>(frames) * 2);
    std::uint32_t x = 12345;
    for (auto& s : data) {
        x = x * 1664525u + 1013904223u;
        s = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.8f;
        if (s == 0) s = 0.25f;
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(f, data.data(), frames);
    std::vector<float> silence(kRate / 2, 0.0f);
    sf_writef_float(f, silence.data(), kRate / 4);
    sf_close(f);
    return data;
}

TEST_F(PipeWireTest, AudioPlayedIntoTheSinkReachesTheTargetAsTheProcessorMadeIt) {
    const int frames = kRate / 2;
    std::vector<float> in = WriteTestFile(mDir.file("in.wav"), frames);
    start();
    ASSERT_TRUE(Linked("hushwell.output"));
    // What reaches the null sink, read from its monitor. Both ask for the graph's own
    // quantum (pw-cat's default asks for the largest; the latency test runs at that).
    hwtest::Child recorder({"pw-cat", "--record", "--target", kNull, "-P",
                            "{ node.name = hwtest-rec stream.capture.sink = true }", "--latency",
                            "256", "--format", "f32", "--rate", std::to_string(kRate), "--channels",
                            "2", mDir.file("out.wav")},
                           "", mDir.file("rec.log"));
    ASSERT_TRUE(Linked("hwtest-rec"));
    hwtest::Child player({"pw-cat", "--playback", "--target", "hushwell", "-P",
                          "{ node.name = hwtest-play }", "--latency", "256", mDir.file("in.wav")},
                         "", mDir.file("play.log"));
    EXPECT_EQ(player.wait(20s), 0) << hwtest::ReadBytes(mDir.file("play.log"));
    std::this_thread::sleep_for(300ms);
    recorder.signal(SIGINT);
    // pw-cat ends with status 1 when interrupted, its file complete.
    ASSERT_NE(recorder.wait(5s), -1);
    EXPECT_EQ(mProcessor.rate.load(), kRate);
    EXPECT_EQ(mProcessor.maxQuantum.load(), 2048u);

    int channels = 0;
    std::vector<float> out = ReadInterleaved(mDir.file("out.wav"), channels);
    ASSERT_EQ(channels, 2);
    // The recording starts before the player does: its leading silence is no part of it.
    size_t first = 0;
    while (first < out.size() && out[first] == 0)
        ++first;
    ASSERT_EQ(first % 2, 0u);
    ASSERT_GE(out.size() - first, in.size()) << "recorded " << out.size() / 2 << " frames";
    size_t mismatches = 0;
    for (size_t i = 0; i < in.size(); ++i)
        if (out[first + i] != in[i] * 0.5f) {
            if (mismatches < 8 || i + 1 == in.size())
                ADD_FAILURE() << "sample " << i << ": " << out[first + i] << " for "
                              << in[i] * 0.5f;
            ++mismatches;
        }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_FALSE(mProcessor.tooLong.load());
    // Said what it runs at, and nothing went missing on the way.
    bool connected = false;
    for (const auto& e : mServer->events(0)) {
        EXPECT_NE(e.kind, hwlive::ServerEvent::Xrun) << e.text;
        if (e.kind == hwlive::ServerEvent::Connected) {
            connected = true;
            EXPECT_EQ(e.text, "sink 'hushwell' -> hwtest-null, 48000 Hz, quantum 256");
        }
    }
    EXPECT_TRUE(connected);
}

// One impulse, played into the sink and (on the left) straight into the target as well: the
// target mixes both, so the sink adds no delay exactly when both land on the same frame.
TEST_F(PipeWireTest, TheSinkAddsNoLatency) {
    std::vector<float> impulse(static_cast<size_t>(kRate) * 2 * 2, 0.0f);
    const size_t at = kRate + 123; // after time enough for the extra link
    impulse[at * 2] = impulse[at * 2 + 1] = 1.0f;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(mDir.file("impulse.wav").c_str(), SFM_WRITE, &info);
    sf_writef_float(f, impulse.data(), static_cast<sf_count_t>(impulse.size() / 2));
    sf_close(f);

    start();
    ASSERT_TRUE(Linked("hushwell.output"));
    hwtest::Child recorder({"pw-cat", "--record", "--target", kNull, "-P",
                            "{ node.name = hwtest-rec stream.capture.sink = true }", "--format",
                            "f32", "--rate", std::to_string(kRate), "--channels", "2",
                            mDir.file("out.wav")},
                           "", mDir.file("rec.log"));
    ASSERT_TRUE(Linked("hwtest-rec"));
    hwtest::Child player({"pw-cat", "--playback", "--target", "hushwell", "-P",
                          "{ node.name = hwtest-play }", mDir.file("impulse.wav")},
                         "", mDir.file("play.log"));
    ASSERT_TRUE(Linked("hwtest-play"));
    ASSERT_EQ(std::system(("timeout 10 pw-link hwtest-play:output_FL " + std::string(kNull) +
                           ":playback_FL")
                              .c_str()),
              0);
    EXPECT_EQ(player.wait(20s), 0);
    recorder.signal(SIGINT);
    ASSERT_NE(recorder.wait(5s), -1);

    int channels = 0;
    std::vector<float> out = ReadInterleaved(mDir.file("out.wav"), channels);
    ASSERT_EQ(channels, 2);
    std::vector<std::pair<size_t, float>> left, right;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        if (out[i] != 0) left.emplace_back(i / 2, out[i]);
        if (out[i + 1] != 0) right.emplace_back(i / 2, out[i + 1]);
    }
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].second, 0.5f);
    ASSERT_EQ(left.size(), 1u) << "the sink's impulse and the direct one apart";
    EXPECT_EQ(left[0].first, right[0].first);
    EXPECT_EQ(left[0].second, 1.5f);
}

TEST_F(PipeWireTest, SinkIsListedWithItsNameAndDescription) {
    start();
    std::string dump = Output("timeout 10 pw-dump 2>/dev/null");
    size_t at = dump.find("\"node.name\": \"hushwell\"");
    ASSERT_NE(at, std::string::npos) << dump;
    // The properties of the same object, between its neighbours' ids.
    size_t begin = dump.rfind("\"id\":", at), end = dump.find("\"id\":", at);
    std::string object = dump.substr(begin, end - begin);
    EXPECT_NE(object.find("\"node.description\": \"hushwell vocal reduction\""), std::string::npos);
    EXPECT_NE(object.find("\"media.class\": \"Audio/Sink\""), std::string::npos);
}

TEST_F(PipeWireTest, TargetsAreTheSinksButOurOwn) {
    auto server = hwlive::MakePipeWireServer();
    auto before = server->targets();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].name, kNull);
    EXPECT_EQ(before[0].description, "hwtest null");
    start();
    auto running = mServer->targets();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].name, kNull);
}

TEST_F(PipeWireTest, MakeDefaultSetsTheDefaultAndGivesThePreviousBack) {
    struct Case {
        std::string previous; // empty: none configured
    };
    for (const Case& c : {Case{"{ \"name\": \"hwtest-null\" }"}, Case{}}) {
        SCOPED_TRACE(c.previous);
        SetConfiguredSink(c.previous);
        hwlive::ServerOptions options;
        options.makeDefault = true;
        start(options);
        EXPECT_NE(Metadata("default.configured.audio.sink").find("\"hushwell\""),
                  std::string::npos);
        mServer->stop();
        std::string after = Metadata("default.configured.audio.sink");
        if (c.previous.empty())
            EXPECT_EQ(after.find("value:"), std::string::npos) << after;
        else
            EXPECT_NE(after.find("hwtest-null"), std::string::npos) << after;
        mServer->stop(); // twice is safe
        mServer.reset();
    }
}

TEST_F(PipeWireTest, ComesBackWhenTheServerRestartsAndSaysSo) {
    WriteTestFile(mDir.file("in.wav"), kRate * 4);
    SetConfiguredSink("{ \"name\": \"hwtest-null\" }");
    hwlive::ServerOptions options;
    options.makeDefault = true;
    start(options);
    auto saw = [&](hwlive::ServerEvent::Kind kind) {
        return WaitFor(
            [&] {
                for (const auto& e : mServer->events(50))
                    if (e.kind == kind) return true;
                return false;
            },
            10s);
    };
    auto play = [&] {
        // Played before the session manager knows the sink, it would go elsewhere.
        EXPECT_TRUE(Linked("hushwell.output"));
        auto player = std::make_unique<hwtest::Child>(
            std::vector<std::string>{"pw-cat", "--playback", "--target", "hushwell", "-P",
                                     "{ node.name = hwtest-play }", mDir.file("in.wav")},
            "", mDir.file("play.log"));
        return player;
    };
    auto first = play();
    EXPECT_TRUE(saw(hwlive::ServerEvent::Connected));
    first.reset();
    stopDaemon();
    EXPECT_TRUE(saw(hwlive::ServerEvent::Disconnected));
    // A session manager that forgot the default: only the server can give it back to us.
    std::system(("rm -rf " + mDir.file("state")).c_str());
    startDaemon();
    // The sink is back, the default with it, and it says so once audio runs.
    EXPECT_TRUE(WaitFor(
        [&] {
            return Output("timeout 10 pw-cli ls Node 2>/dev/null").find("hushwell") !=
                   std::string::npos;
        },
        10s));
    auto second = play();
    EXPECT_TRUE(saw(hwlive::ServerEvent::Reconnected));
    EXPECT_NE(Metadata("default.configured.audio.sink").find("hushwell"), std::string::npos);
    // And the previous default is given back after the restart too.
    second.reset();
    mServer->stop();
    EXPECT_NE(Metadata("default.configured.audio.sink").find("hwtest-null"), std::string::npos);
}

TEST(PipeWireServer, SaysSoWhenThereIsNoServer) {
    hwtest::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", dir.path().c_str(), 1);
    setenv("PIPEWIRE_REMOTE", "hwtest-none", 1);
    HalfProcessor processor;
    auto server = hwlive::MakePipeWireServer();
    try {
        server->start({}, processor);
        FAIL() << "started without a server";
    } catch (const hwsession::CommandError& e) {
        EXPECT_EQ(e.status(), 1);
        EXPECT_NE(std::string(e.what()).find("PipeWire"), std::string::npos) << e.what();
    }
    EXPECT_THROW(server->targets(), hwsession::CommandError);
}

} // namespace
