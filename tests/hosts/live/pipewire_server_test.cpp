// The PipeWire server through a real PipeWire and WirePlumber, heard with pw-cat.
#include "pipewire_fixture.h"

#include <map>

namespace {

using namespace hwlivetest;
using namespace std::chrono_literals;

TEST_F(PipeWireTest, AudioPlayedIntoTheSinkReachesTheTargetAsTheProcessorMadeIt) {
    RetryOnce([&] {
        const int frames = kRate / 2;
        std::vector<float> in = WriteTestFile(mDir.file("in.wav"), frames);
        start();
        ASSERT_TRUE(Linked("hushwell.output"));
        // What reaches the null sink, read from its monitor. Both ask for a quantum of 1024
        // (pw-cat's default asks for the largest, which the latency test runs at): smaller ones
        // see xruns on a loaded machine, even with the real-time priority the test daemons ask for.
        hwtest::Child recorder({"pw-cat", "--record", "--target", kNull, "-P",
                                "{ node.name = hwtest-rec stream.capture.sink = true }",
                                "--latency", "1024", "--format", "f32", "--rate",
                                std::to_string(kRate), "--channels", "2", mDir.file("out.wav")},
                               "", mDir.file("rec.log"));
        ASSERT_TRUE(Linked("hwtest-rec"));
        hwtest::Child player({"pw-cat", "--playback", "--target", "hushwell", "-P",
                              "{ node.name = hwtest-play }", "--latency", "1024",
                              mDir.file("in.wav")},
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
                // The quantum of the first cycle, before the players' requests have settled.
                const std::string start = "sink 'hushwell' -> hwtest-null, 48000 Hz, quantum ";
                ASSERT_EQ(e.text.substr(0, start.size()), start);
                unsigned long quantum = std::strtoul(e.text.c_str() + start.size(), nullptr, 10);
                EXPECT_TRUE(quantum >= 32 && quantum <= 2048) << e.text;
            }
        }
        EXPECT_TRUE(connected);
    });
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
    ExpectNoDelay(out, 0.5f, 1.0f);
}

// The graph sums latencies node by node: the ports players link to tell of what lies after
// them (the null target's none, and the effect's), the ports that feed the target of what
// lies before them (no player's yet, and the effect's).
TEST_F(PipeWireTest, ReportsTheEffectsLatencyToTheGraph) {
    mProcessor.latency = 123;
    start();
    ASSERT_TRUE(Linked("hushwell.output"));
    ExpectSinkLatency(123);
}

// The sink runs only while something plays into it: where it runs is said before that, at the
// graph's own quantum.
TEST_F(PipeWireTest, SaysWhereItRunsBeforeAnythingPlays) {
    start();
    std::vector<hwlive::ServerEvent> said;
    EXPECT_TRUE(WaitFor(
        [&] {
            for (auto& e : mServer->events(50))
                said.push_back(std::move(e));
            return !said.empty();
        },
        5s));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, hwlive::ServerEvent::Connected);
    EXPECT_EQ(said[0].text, "sink 'hushwell' -> hwtest-null, 48000 Hz, quantum 256");
    EXPECT_EQ(mProcessor.calls.load(), 0u);
}

// Nothing plays into the sink: neither it nor its target keeps the graph running, so that an
// idle desktop can suspend its device; a player runs them both, and once it is gone they go
// idle again.
TEST_F(PipeWireTest, LetsTheGraphIdleWhileNothingPlays) {
    start();
    ASSERT_TRUE(Linked("hushwell.output"));
    auto idle = [] { return !Running(kNull) && !Running("hushwell.output"); };
    EXPECT_TRUE(WaitFor(idle, 5s));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto player = play(3);
        EXPECT_TRUE(Running(kNull));
        EXPECT_TRUE(Running("hushwell.output"));
        player.reset();
        EXPECT_TRUE(WaitFor(idle, 5s));
    }
}

TEST_F(PipeWireTest, SinkIsListedWithItsNameAndDescription) {
    start();
    std::string object = NodeProperties("hushwell");
    ASSERT_FALSE(object.empty());
    EXPECT_NE(object.find("\"node.description\": \"hushwell vocal reduction\""), std::string::npos);
    EXPECT_NE(object.find("\"media.class\": \"Audio/Sink\""), std::string::npos);
}

TEST_F(PipeWireTest, TargetsAreTheSinksButOurOwn) {
    auto check = [](const std::vector<hwlive::Target>& targets) {
        ASSERT_EQ(targets.size(), 2u);
        std::map<std::string, hwlive::Target> byName;
        for (const auto& t : targets)
            byName[t.name] = t;
        ASSERT_EQ(byName.count(kNull), 1u);
        ASSERT_EQ(byName.count(kOther), 1u);
        EXPECT_EQ(byName[kNull].description, "hwtest null");
        EXPECT_TRUE(byName[kNull].isDefault);
        EXPECT_FALSE(byName[kOther].isDefault);
    };
    // Without a running sink (it connects on its own), and beside ours.
    check(hwlive::MakePipeWireServer()->targets());
    start();
    check(mServer->targets());
}

// Where the processed audio goes: the named target, or the default output, followed when it
// changes (and said so).
TEST_F(PipeWireTest, GoesToItsTargetOrFollowsTheDefault) {
    auto linkedTo = [](const std::string& sink) {
        return WaitFor(
            [&] {
                return Output("timeout 10 pw-link -l 2>/dev/null")
                           .find("hushwell.output:output_FL\n  |-> " + sink + ":playback_FL") !=
                       std::string::npos;
            },
            5s);
    };
    {
        hwlive::ServerOptions options;
        options.target = kOther;
        start(options);
        EXPECT_TRUE(linkedTo(kOther));
        mServer.reset();
    }
    WriteTestFile(mDir.file("in.wav"), kRate * 3);
    start();
    EXPECT_TRUE(linkedTo(kNull));
    hwtest::Child player({"pw-cat", "--playback", "--target", "hushwell", "-P",
                          "{ node.name = hwtest-play }", "--latency", "256", mDir.file("in.wav")},
                         "", mDir.file("play.log"));
    ASSERT_TRUE(WaitFor([&] { return mProcessor.calls.load() > 10; }, 5s));
    // A change is told once the sink has said where it runs; before, that line names it.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& e : mServer->events(50))
                if (e.kind == hwlive::ServerEvent::Connected) return true;
            return false;
        },
        5s));
    SetConfiguredSink("{ \"name\": \"hwtest-other\" }");
    EXPECT_TRUE(linkedTo(kOther));
    bool told = WaitFor(
        [&] {
            for (const auto& e : mServer->events(50))
                if (e.kind == hwlive::ServerEvent::TargetChanged && e.text == kOther) return true;
            return false;
        },
        5s);
    EXPECT_TRUE(told);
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

namespace {

// The graph's rate changes while audio plays: the processor hears of it off the real-time
// thread, with no process() meanwhile, and the sink plays on at the new rate unconverted.
TEST_F(PipeWireTest, FollowsTheGraphToANewRate) {
    auto player = startPlaying(3);
    ASSERT_GT(mProcessor.calls.load(), 10u);
    EXPECT_EQ(mProcessor.rate.load(), kRate);
    ASSERT_EQ(std::system("timeout 10 pw-metadata -n settings 0 clock.force-rate 44100 >/dev/null"),
              0);
    ASSERT_TRUE(WaitFor([&] { return mProcessor.rate.load() == 44100; }, 5s));
    std::uint64_t after = mProcessor.calls.load();
    EXPECT_TRUE(WaitFor([&] { return mProcessor.calls.load() > after + 10; }, 5s));
    EXPECT_FALSE(mProcessor.besideChange.load());
    EXPECT_EQ(mProcessor.changes.load(), 2);
    EXPECT_NE(Output("timeout 10 pw-dump 2>/dev/null").find("\"rate\": 44100"), std::string::npos);
}

// A latency the effect has in time, not in frames (the stereo effect's transform follows the
// rate), is told to the graph again in frames of the new rate.
TEST_F(PipeWireTest, ReportsTheLatencyAgainAtANewRate) {
    mProcessor.latencySeconds = 0.01;
    auto player = startPlaying(3);
    ExpectSinkLatency(480);
    ASSERT_EQ(std::system("timeout 10 pw-metadata -n settings 0 clock.force-rate 44100 >/dev/null"),
              0);
    ASSERT_TRUE(WaitFor([&] { return mProcessor.rate.load() == 44100; }, 5s));
    ExpectSinkLatency(441);
}

// A rate change with a processor as quick to change as the live one (tens of microseconds:
// bench/live_bench's FormatChange): what reaches the target goes silent for no longer than two
// quanta, the graph's own one (a player straight into the target hears it too) and at most one
// of the sink's, whose two streams are set up again. Played and recorded at the new rate, so
// that no resampler blurs where the silence is.
TEST_F(PipeWireTest, ARateChangeLeavesNoGapBeyondTheGraphsOwn) {
    RetryOnce([&] {
        // At a quantum of 1024: at smaller ones a loaded machine makes pw-cat itself drop or pad
        // one.
        constexpr int kNewRate = 44100, kQuantum = 1024;
        mProcessor.changeMs = 0;
        hwtest::Child recorder({"pw-cat", "--record", "--target", kNull, "-P",
                                "{ node.name = hwtest-rec stream.capture.sink = true }",
                                "--latency", std::to_string(kQuantum), "--format", "f32", "--rate",
                                std::to_string(kNewRate), "--channels", "2", mDir.file("out.wav")},
                               "", mDir.file("rec.log"));
        auto player = startPlaying(3, kNewRate, kQuantum);
        ASSERT_EQ(std::system(("timeout 10 pw-metadata -n settings 0 clock.force-rate " +
                               std::to_string(kNewRate) + " >/dev/null")
                                  .c_str()),
                  0);
        EXPECT_EQ(player->wait(20s), 0);
        std::this_thread::sleep_for(300ms);
        recorder.signal(SIGINT);
        ASSERT_NE(recorder.wait(5s), -1);
        EXPECT_EQ(mProcessor.rate.load(), kNewRate);

        int channels = 0;
        std::vector<float> out = ReadInterleaved(mDir.file("out.wav"), channels);
        ASSERT_EQ(channels, 2);
        // Between the first sound and the last: the file has no zero sample.
        size_t first = 0, last = out.size() / 2;
        auto silent = [&](size_t frame) { return out[frame * 2] == 0 && out[frame * 2 + 1] == 0; };
        while (first < last && silent(first))
            ++first;
        while (last > first && silent(last - 1))
            --last;
        ASSERT_GT(last - first, static_cast<size_t>(kNewRate * 2));
        // The change comes a few quanta into the sound: its first second holds it.
        size_t longest = 0;
        for (size_t i = first, run = 0; i < first + kNewRate; ++i) {
            run = silent(i) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LE(longest, static_cast<size_t>(2 * kQuantum));
    });
}

} // namespace

namespace {

// The graph's quantum changes while audio plays, up to the largest it allows: the processor
// hears each one whole (it was told the largest at the start), and the change is said.
TEST_F(PipeWireTest, FollowsTheGraphToANewQuantumAndSaysSo) {
    auto player = startPlaying(4);
    ASSERT_GT(mProcessor.calls.load(), 10u);
    for (std::uint32_t quantum : {2048u, 64u}) {
        SCOPED_TRACE(quantum);
        ASSERT_EQ(std::system(("timeout 10 pw-metadata -n settings 0 clock.force-quantum " +
                               std::to_string(quantum) + " >/dev/null")
                                  .c_str()),
                  0);
        EXPECT_TRUE(WaitFor([&] { return mProcessor.lastFrames.load() == quantum; }, 5s));
        const std::string said = std::to_string(kRate) + " Hz, quantum " + std::to_string(quantum);
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const auto& e : mServer->events(50))
                    if (e.kind == hwlive::ServerEvent::FormatChanged && e.text == said) return true;
                return false;
            },
            5s));
    }
    EXPECT_FALSE(mProcessor.tooLong.load());
}

} // namespace
