// `hushwell live --jack` itself, through a jackd of the test's own: clients of the test's own
// play a file into it and record what it gives, against what `hushwell process` renders of the
// same file; its connections, its latency, its saved state, and the server going away.
#include "jack_fixture.h"
#include "temp_dir.h"
#include "x_session.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

using hwtest::Connections;
using hwtest::Jackd;
using hwtest::TestClient;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
// The status line of a live on the test's server (its period is the fixture's default).
const std::string kStatus = "hushwell live: client 'hushwell' -> system, 48000 Hz, quantum 256";

struct Stereo {
    std::vector<float> left, right;
};

// A second of silence, then sines shared by both sides (a centre for the effect to take out)
// over noise that differs between them (a side to keep). The effect feeds a tiny offset into
// its filters on every sample, so that a fresh instance (process's) starts from other filter
// states than a running one (live's) until the offset has settled, within a fraction of a
// second of silence: from then on both give the same samples.
constexpr std::size_t kSettle = kRate;
Stereo TestSignal(std::size_t frames) {
    Stereo s{std::vector<float>(kSettle + frames), std::vector<float>(kSettle + frames)};
    std::uint32_t x = 12345;
    auto noise = [&x] {
        x = x * 1664525u + 1013904223u;
        return (float(x >> 8) / 16777216.0f - 0.5f) * 0.2f;
    };
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const float centre = float(0.4 * std::sin(2 * M_PI * 440 * t + 0.3) +
                                   0.2 * std::sin(2 * M_PI * 1700 * t + 0.1));
        s.left[kSettle + i] = centre + noise();
        s.right[kSettle + i] = centre + noise();
    }
    return s;
}

void WriteFloatWav(const std::string& path, const Stereo& s, int rate = kRate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> frames;
    for (std::size_t i = 0; i < s.left.size(); ++i)
        frames.insert(frames.end(), {s.left[i], s.right[i]});
    EXPECT_EQ(sf_writef_float(f, frames.data(), sf_count_t(s.left.size())),
              sf_count_t(s.left.size()));
    sf_close(f);
}

Stereo ReadWav(const std::string& path, int rate = kRate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f || info.channels != 2 || info.samplerate != rate) {
        ADD_FAILURE() << path << ": not a stereo file at " << rate << " Hz";
        if (f) sf_close(f);
        return {};
    }
    std::vector<float> frames(std::size_t(info.frames) * 2);
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    Stereo s;
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        s.left.push_back(frames[i]);
        s.right.push_back(frames[i + 1]);
    }
    return s;
}

std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

template <class F> bool WaitUntil(F condition, std::chrono::seconds within = 30s) {
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// The recording against `expected` (what process rendered of the clip played from frame time
// `from`), bit for bit from the end of the settling silence to the end of the clip.
::testing::AssertionResult Recorded(const std::vector<TestClient::Frame>& frames,
                                    std::uint32_t from, const Stereo& expected) {
    if (frames.empty()) return ::testing::AssertionFailure() << "nothing recorded";
    // The recording starts before the clip does.
    const std::int64_t at = std::int64_t(from) + std::int64_t(kSettle) - frames[0].time;
    if (at < 0 || at + std::int64_t(expected.left.size() - kSettle) > std::int64_t(frames.size()))
        return ::testing::AssertionFailure() << "recorded " << frames.size() << " frames from "
                                             << frames[0].time << ", the clip played from " << from;
    for (std::size_t i = kSettle; i < expected.left.size(); ++i) {
        const TestClient::Frame& f = frames[std::size_t(at) + i - kSettle];
        if (f.time != from + i)
            return ::testing::AssertionFailure() << "frame " << i << " recorded at time " << f.time
                                                 << ", not " << from + i << " (a missed cycle)";
        if (Bits(f.left) != Bits(expected.left[i]) || Bits(f.right) != Bits(expected.right[i]))
            return ::testing::AssertionFailure()
                   << "frame " << i << ": " << f.left << ", " << f.right << " where process gave "
                   << expected.left[i] << ", " << expected.right[i];
    }
    return ::testing::AssertionSuccess();
}

// The ports' latency ranges, with the system's capture into live so that the capture side has
// a latency to pass on: the paths' through them, each with `delay` added.
void ExpectPortLatencies(std::uint32_t delay) {
    TestClient probe("probe", 0, 0);
    for (const std::string c : {"1", "2"})
        ASSERT_TRUE(probe.connect("system:capture_" + c, "hushwell:in_" + c));
    auto range = [&](const std::string& port, jack_latency_callback_mode_t mode,
                     std::uint32_t add) {
        jack_latency_range_t r{};
        jack_port_get_latency_range(jack_port_by_name(probe.client(), port.c_str()), mode, &r);
        return std::pair<std::uint32_t, std::uint32_t>(std::uint32_t(r.min) + add,
                                                       std::uint32_t(r.max) + add);
    };
    jack_recompute_total_latencies(probe.client());
    for (const std::string c : {"1", "2"}) {
        const std::string in = "hushwell:in_" + c, out = "hushwell:out_" + c;
        const auto capture = range("system:capture_" + c, JackCaptureLatency, delay);
        const auto playback = range("system:playback_" + c, JackPlaybackLatency, delay);
        EXPECT_GT(capture.second, delay); // the dummy driver's capture takes a period
        EXPECT_TRUE(WaitUntil([&] {
            return range(out, JackCaptureLatency, 0) == capture &&
                   range(in, JackPlaybackLatency, 0) == playback;
        })) << c
            << ": capture " << range(out, JackCaptureLatency, 0).second << " where the path's is "
            << capture.second << ", playback " << range(in, JackPlaybackLatency, 0).second
            << " where the path's is " << playback.second;
    }
    EXPECT_GT(range("hushwell:in_1", JackPlaybackLatency, 0).second, delay);
}

class LiveJackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(jackd.start()) << "jackd did not come up";
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // `hushwell live --jack --no-editor ARGS`, once it has said where it runs.
    std::unique_ptr<hwtest::Child> startLive(std::vector<std::string> args = {},
                                             const std::string& status = kStatus) {
        args.insert(args.begin(), {HW_TEST_HUSHWELL, "live", "--jack", "--no-editor"});
        auto live = std::make_unique<hwtest::Child>(args, "", dir.file("live.err"));
        const std::optional<std::string> line = live->readLine(30s);
        EXPECT_EQ(line.value_or("(nothing)"), status) << hwtest::ReadBytes(dir.file("live.err"));
        return live;
    }

    // What `hushwell process --format float` renders of the test file (at `rate`) with the
    // `--set`s.
    Stereo processed(const std::vector<std::string>& sets = {}, int rate = kRate) {
        std::vector<std::string> argv{HW_TEST_HUSHWELL, "process", "-q", "--format", "float"};
        for (const std::string& s : sets)
            argv.insert(argv.end(), {"--set", s});
        const std::string out = dir.file("out" + std::to_string(++renders) + ".wav");
        argv.insert(argv.end(), {input, out});
        EXPECT_EQ(hwtest::Run(argv, ""), 0);
        return ReadWav(out, rate);
    }

    // Plays `clip` into live's inputs and records its outputs (and, with `loopback`, the
    // player's own outputs beside them); the frame time the clip started at.
    std::uint32_t playThroughLive(const Stereo& clip,
                                  std::unique_ptr<TestClient>* loopback = nullptr) {
        player = std::make_unique<TestClient>("player", 2, 0);
        player->load(clip.left, clip.right);
        recorder = std::make_unique<TestClient>("recorder", 0, 2);
        if (loopback) *loopback = std::make_unique<TestClient>("loopback", 0, 2);
        for (const std::string c : {"1", "2"}) {
            EXPECT_TRUE(player->connect(player->port("out_" + c), "hushwell:in_" + c));
            EXPECT_TRUE(recorder->connect("hushwell:out_" + c, recorder->port("in_" + c)));
            if (loopback) {
                EXPECT_TRUE(
                    (*loopback)->connect(player->port("out_" + c), (*loopback)->port("in_" + c)));
            }
        }
        EXPECT_TRUE(recorder->waitCycles(8));
        recorder->record(true);
        if (loopback) (*loopback)->record(true);
        player->play();
        EXPECT_TRUE(WaitUntil([&] { return player->playedAll(); }));
        // The cycle that played the end has been recorded once the next one is under way.
        const std::size_t recorded = recorder->recordedCount();
        EXPECT_TRUE(WaitUntil([&] { return recorder->recordedCount() > recorded; }));
        recorder->record(false);
        if (loopback) (*loopback)->record(false);
        return player->playedFrom();
    }

    // One impulse on the left at `at` of `frames`, played through live and through a plain
    // loopback of the player's own ports: the frame time it started at and both recordings.
    struct ImpulseHeard {
        std::uint32_t from;
        std::vector<TestClient::Frame> through, plain;
    };
    ImpulseHeard impulseThroughLive(std::size_t frames, std::uint32_t at) {
        Stereo impulse{std::vector<float>(frames), std::vector<float>(frames)};
        impulse.left[at] = 1.0f;
        std::unique_ptr<TestClient> loopback;
        ImpulseHeard heard;
        heard.from = playThroughLive(impulse, &loopback);
        heard.through = recorder->recorded();
        heard.plain = loopback->recorded();
        player.reset();
        recorder.reset();
        return heard;
    }

    // Stops live with SIGTERM, as a desktop session does.
    void stopLive(std::unique_ptr<hwtest::Child>& live) {
        live->signal(SIGTERM);
        EXPECT_EQ(live->wait(30s), 128 + SIGTERM) << hwtest::ReadBytes(dir.file("live.err"));
        live.reset();
        player.reset();
        recorder.reset();
    }

    Jackd jackd; // first: it gives the process a /dev/shm of its own while it has one thread
    hwtest::TempDir dir;
    std::string input = dir.file("in.wav");
    int renders = 0;
    std::unique_ptr<TestClient> player, recorder;
};

struct Routing {
    const char* name;
    std::vector<std::string> args;
    std::string status;
    std::vector<std::string> out1, out2;
};
void PrintTo(const Routing& r, std::ostream* os) {
    *os << r.name;
}

class LiveJackRouting : public LiveJackTest, public ::testing::WithParamInterface<Routing> {};

// The outputs go to the system's playback unless --no-connect; the inputs are left to the user
// (the system's capture ports are a microphone, not what the desktop plays).
TEST_P(LiveJackRouting, OutputsConnectAsAskedAndInputsAreLeftAlone) {
    const Routing& r = GetParam();
    auto live = startLive(r.args, r.status);
    TestClient probe("probe", 0, 0);
    for (const char* port : {"hushwell:in_1", "hushwell:in_2"})
        EXPECT_TRUE(Connections(probe.client(), port).empty()) << port;
    EXPECT_EQ(Connections(probe.client(), "hushwell:out_1"), r.out1);
    EXPECT_EQ(Connections(probe.client(), "hushwell:out_2"), r.out2);
    stopLive(live);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LiveJackRouting,
    ::testing::Values(
        Routing{"Default", {}, kStatus, {"system:playback_1"}, {"system:playback_2"}},
        Routing{"NoConnect",
                {"--no-connect"},
                "hushwell live: client 'hushwell' -> (not connected), 48000 Hz, quantum 256",
                {},
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A value given with --set is heard, and heard again after SIGTERM and a start without it:
// each time what `process` renders with it, bit for bit, at the server's (and file's) rate.
TEST_F(LiveJackTest, PlaysWhatProcessRendersAndKeepsASetValueAcrossARestart) {
    WriteFloatWav(input, TestSignal(kRate * 3 / 2));
    const Stereo clip = ReadWav(input);
    const Stereo expected = processed({"Target=3000"});
    ASSERT_EQ(expected.left.size(), clip.left.size());
    // The value is heard: the default renders otherwise.
    ASSERT_NE(processed().left, expected.left);

    for (const bool restarted : {false, true}) {
        auto live = startLive(restarted ? std::vector<std::string>{}
                                        : std::vector<std::string>{"--set", "Target=3000"});
        const std::uint32_t from = playThroughLive(clip);
        EXPECT_TRUE(Recorded(recorder->recorded(), from, expected))
            << (restarted ? "after the restart" : "with --set");
        stopLive(live);
    }
}

// An impulse comes out of live on the frame a plain loopback of the player's own ports gives
// it, and the ports report the latency of the paths through them, with nothing added.
TEST_F(LiveJackTest, AddsNoDelayAndReportsNone) {
    auto live = startLive();
    const std::uint32_t at = 1000; // not on a period's boundary
    const ImpulseHeard heard = impulseThroughLive(4096, at);
    const std::uint32_t from = heard.from;
    const auto &through = heard.through, &plain = heard.plain;
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(through.empty());
    // Live's own floor on silence is the settled offset, some 1e-9.
    auto first = [](const std::vector<TestClient::Frame>& frames) {
        for (const TestClient::Frame& f : frames)
            if (std::fabs(f.left) > 1e-6f || std::fabs(f.right) > 1e-6f) return f.time;
        return std::uint32_t(0);
    };
    EXPECT_EQ(first(plain), from + at);
    EXPECT_EQ(first(through), from + at);

    ExpectPortLatencies(0);
    stopLive(live);
}

// The stereo effect delays by its transform's 2047 frames: an impulse on the left (a part
// panned hard left, which the effect keeps) comes out that much after a plain loopback of the
// player's own ports gives it, and the ports' latency ranges are the paths' with it added.
TEST_F(LiveJackTest, TheStereoEffectDelaysByItsLatencyAndReportsIt) {
    constexpr std::uint32_t kStereoLatency = 2047;
    auto live = startLive({"--effect", "stereo"});
    const std::uint32_t at = 1000; // not on a period's boundary
    const ImpulseHeard heard = impulseThroughLive(8192, at);
    const std::uint32_t from = heard.from;
    const auto &through = heard.through, &plain = heard.plain;
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(through.empty());
    auto peak = [](const std::vector<TestClient::Frame>& frames) {
        const TestClient::Frame* most = &frames[0];
        for (const TestClient::Frame& f : frames)
            if (std::fabs(f.left) > std::fabs(most->left)) most = &f;
        return most->time;
    };
    EXPECT_EQ(peak(plain), from + at);
    EXPECT_EQ(peak(through), from + at + kStereoLatency);

    ExpectPortLatencies(kStereoLatency);
    stopLive(live);
    EXPECT_EQ(hwtest::ReadBytes(dir.file("live.err")), "");
}

// The server killed under live, and started again at another rate and period: live says both,
// starts the effect afresh at that rate and plays what process renders of a file at it.
TEST_F(LiveJackTest, SaysWhenTheServerGoesAndComesBackAndPlaysAtItsNewRate) {
    WriteFloatWav(input, TestSignal(44100 / 2), 44100);
    const Stereo clip = ReadWav(input, 44100);
    const Stereo expected = processed({}, 44100);
    auto live = startLive();
    jackd.stop(SIGKILL);
    const std::optional<std::string> gone = live->readLine(30s);
    EXPECT_EQ(gone.value_or("(nothing)")
                  .rfind("hushwell live: disconnected: the JACK server went away", 0),
              0u)
        << gone.value_or("(nothing)");
    ASSERT_TRUE(jackd.start(1024, 44100));
    EXPECT_EQ(live->readLine(30s).value_or("(nothing)"),
              "hushwell live: reconnected: client 'hushwell' -> system, 44100 Hz, quantum 1024");
    const std::uint32_t from = playThroughLive(clip);
    EXPECT_TRUE(Recorded(recorder->recorded(), from, expected));
    stopLive(live);
    EXPECT_EQ(hwtest::ReadBytes(dir.file("live.err")), "");
}

} // namespace
