// The JACK client through a real jackd (dummy driver): its ports and connections, audio bit
// for bit, a buffer-size change, xruns, latency, and the server going away and coming back.
#include "jack_fixture.h"

#include "session/CommandError.h"

#include <jack/metadata.h>
#include <jack/uuid.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>

namespace {

using hwlive::ServerEvent;
using hwtest::Connections;
using hwtest::HalfProcessor;
using hwtest::Jackd;
using hwtest::TestClient;
using Clock = std::chrono::steady_clock;

// Events until one of `kind` arrives (true) or ten seconds pass.
bool WaitForEvent(hwlive::SoundServer& server, ServerEvent::Kind kind, std::string* text = nullptr,
                  std::vector<ServerEvent>* seen = nullptr) {
    // The search ends at the first event of `kind`. Whatever follows it in the same batch is
    // neither looked at nor put in `seen`.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        for (ServerEvent& e : server.events(100)) {
            // Stored before its kind is tested, so the event that ends the wait is in `seen` as
            // well, as the last one added.
            if (seen) seen->push_back(e);
            if (e.kind == kind) {
                if (text) *text = e.text;
                return true;
            }
        }
    }
    return false;
}

// `condition` runs again after each 10 ms sleep, so it may also refresh what it tests, as the
// latency test does with its port ranges.
template <class F> bool WaitUntil(F condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the deadline, for a condition that came true during the last sleep.
    return condition();
}

// Comparing representations is stricter than ==: 0.0f and -0.0f are equal as floats but differ
// here (0x00000000 and 0x80000000). The memcpy reads the bytes without breaking the aliasing
// rules.
std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Every recorded frame is the processor's output of what the source played in the same
// cycle (offset 0: the source runs before the effect, the effect before the recorder).
// Returns the frames of silence among them.
std::size_t ExpectHalfOfSource(const std::vector<TestClient::Frame>& frames) {
    std::size_t silent = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TestClient::Frame& f = frames[i];
        // Silence is counted, not failed, because how much of it is allowed depends on the test:
        // none in steady running, up to 256 frames across a buffer-size change. A frame with just
        // one channel at zero still goes through the comparison.
        if (f.left == 0 && f.right == 0) {
            ++silent;
            continue;
        }
        // Multiplying by 0.5 lowers a normal float's exponent by one and leaves its mantissa
        // alone, so nothing is rounded and an exact comparison is fair.
        const float left = hwtest::SourceSample(f.time, 0) * 0.5f;
        const float right = hwtest::SourceSample(f.time, 1) * 0.5f;
        if (Bits(f.left) != Bits(left) || Bits(f.right) != Bits(right)) {
            ADD_FAILURE() << "frame " << i << " (time " << f.time << "): left " << std::hex
                          << Bits(f.left) << " expected " << Bits(left) << ", right "
                          << Bits(f.right) << " expected " << Bits(right);
            // Stops at the first wrong frame, since a shift in time would otherwise report
            // thousands. The count returned then covers the frames before it.
            return silent;
        }
    }
    return silent;
}

// Gives each test a fresh jackd, processor and server object. The server object is made but not
// started: tests call start() themselves, after setting options or the processor's latency or
// refusal. A failed ASSERT in SetUp keeps the test body from running.
class JackServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (startServer) {
            ASSERT_TRUE(jackd.start()) << "jackd did not come up";
        }
    }

    // The effect between a source and a recorder of the test's own.
    void routeThrough() {
        // The server object must be started first, because the connections name the ports of its
        // client. For c = 1 the path is the source's out_1 to hushwell:in_1, then hushwell:out_1
        // to the recorder's in_1.
        source = std::make_unique<TestClient>("source", 2, 0);
        recorder = std::make_unique<TestClient>("recorder", 0, 2);
        for (int c = 1; c <= 2; ++c) {
            const std::string n = std::to_string(c);
            ASSERT_TRUE(source->connect(source->port("out_" + n), "hushwell:in_" + n));
            ASSERT_TRUE(recorder->connect("hushwell:out_" + n, recorder->port("in_" + n)));
        }
        // Tests start recording right after this, and some accept no silent frame, so the recorder
        // first gets eight cycles with the connections in place.
        ASSERT_TRUE(recorder->waitCycles(8));
    }

    bool startServer = true;
    // The order of these members matters, as they are destroyed in reverse: the two test clients,
    // then the server object, then the processor it was started with, and jackd last, so nothing
    // outlives what it uses.
    Jackd jackd;
    HalfProcessor processor;
    std::unique_ptr<hwlive::SoundServer> server = hwlive::MakeJackServer();
    std::unique_ptr<TestClient> source, recorder;
};

TEST_F(JackServerTest, AudioThroughTheServerIsTheProcessorsOutputBitForBit) {
    server->start({}, processor);
    std::string text;
    ASSERT_TRUE(WaitForEvent(*server, ServerEvent::Connected, &text));
    EXPECT_EQ(text, "client 'hushwell' -> system, 48000 Hz, quantum 256");
    ASSERT_EQ(processor.formats().size(), 1u);
    EXPECT_EQ(processor.formats()[0].sampleRate, 48000);
    EXPECT_EQ(processor.formats()[0].maxQuantum, 256u);

    routeThrough();
    recorder->record(true);
    // One second at 48000 Hz, which is 187.5 periods of 256 frames.
    ASSERT_TRUE(WaitUntil([&] { return recorder->recordedCount() >= 48000; }));
    recorder->record(false);
    const auto frames = recorder->recorded();
    EXPECT_EQ(ExpectHalfOfSource(frames), 0u);
    EXPECT_EQ(processor.tooLong.load(), 0);
    EXPECT_EQ(processor.overlaps.load(), 0);
}

struct Routing {
    const char* name;
    bool connect;
    const char* target; // a client of the test's own by that name, when not empty
    const char* decoy;  // one made before it, whose name the target's matches as a pattern
    std::vector<std::string> out1, out2;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const Routing& r, std::ostream* os) {
    *os << r.name;
}

class JackServerRouting : public JackServerTest, public ::testing::WithParamInterface<Routing> {};

TEST_P(JackServerRouting, PortsAreNamedAndOutputsGoWhereAsked) {
    const Routing& r = GetParam();
    std::unique_ptr<TestClient> decoy, sink;
    // Made before the sink so that its ports come first if the target is taken as a regular
    // expression, which is how jack_get_ports reads names. In "a.b+ (2)" the dot would match X, b+
    // would match bb and the group would match 2, giving "aXbb 2".
    if (*r.decoy) decoy = std::make_unique<TestClient>(r.decoy, 0, 2);
    if (*r.target) sink = std::make_unique<TestClient>(r.target, 0, 2);
    hwlive::ServerOptions options;
    options.connect = r.connect;
    options.target = r.target;
    server->start(options, processor);
    TestClient probe("probe", 0, 0);
    for (const char* port : {"hushwell:in_1", "hushwell:in_2"})
        EXPECT_TRUE(Connections(probe.client(), port).empty()) << port;
    // The whole list is compared, so a connection too many, such as one to the decoy, fails as a
    // missing one does.
    EXPECT_EQ(Connections(probe.client(), "hushwell:out_1"), r.out1);
    EXPECT_EQ(Connections(probe.client(), "hushwell:out_2"), r.out2);
}

TEST_F(JackServerTest, SecondInstanceRunsUnderTheNameJackGivesIt) {
    server->start({}, processor);
    // Declared before `other`, so it is destroyed after the server object that was started with
    // it.
    HalfProcessor second;
    auto other = hwlive::MakeJackServer();
    other->start({}, second);
    std::string text;
    ASSERT_TRUE(WaitForEvent(*other, ServerEvent::Connected, &text));
    EXPECT_EQ(text, "client 'hushwell-01' -> system, 48000 Hz, quantum 256");
    // Its outputs go to the playback ports beside the first instance's.
    TestClient probe("probe", 0, 0);
    EXPECT_EQ(Connections(probe.client(), "hushwell-01:out_1"),
              std::vector<std::string>{"system:playback_1"});
}

TEST_F(JackServerTest, ClientShowsTheDescriptionAsItsPrettyName) {
    server->start({}, processor);
    TestClient probe("probe", 0, 0);
    char* uuid = jack_get_uuid_for_client_name(probe.client(), "hushwell");
    ASSERT_NE(uuid, nullptr);
    // JACK gives the client's id as text, while properties are looked up by the binary form, hence
    // the parse in between.
    jack_uuid_t subject;
    ASSERT_EQ(jack_uuid_parse(uuid, &subject), 0);
    jack_free(uuid);
    char* value = nullptr;
    char* type = nullptr;
    ASSERT_EQ(jack_get_property(subject, JACK_METADATA_PRETTY_NAME, &value, &type), 0);
    EXPECT_STREQ(value, "hushwell vocal reduction");
    jack_free(value);
    jack_free(type);
}

// The last two lists of a row are the connections expected of out_1 and out_2. GoogleTest needs
// row names that are unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, JackServerRouting,
    ::testing::Values(
        Routing{"SystemPlayback", true, "", "", {"system:playback_1"}, {"system:playback_2"}},
        Routing{"NoConnect", false, "", "", {}, {}},
        Routing{"Target", true, "sink", "", {"sink:in_1"}, {"sink:in_2"}},
        Routing{"TargetNamedLiterally",
                true,
                "a.b+ (2)",
                "aXbb 2",
                {"a.b+ (2):in_1"},
                {"a.b+ (2):in_2"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Failure {
    const char* name;
    const char* target;
    bool refuse;
    bool serverUp;
    const char* message;
};
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

class JackServerFailure : public JackServerTest, public ::testing::WithParamInterface<Failure> {
protected:
    // Set in the constructor because GoogleTest calls SetUp, which reads the flag, once the
    // fixture is built.
    JackServerFailure() { startServer = GetParam().serverUp; }
};

TEST_P(JackServerFailure, StartThrowsNamingWhyAndLeavesNoClient) {
    const Failure& f = GetParam();
    hwlive::ServerOptions options;
    options.target = f.target;
    processor.refuse = f.refuse;
    try {
        server->start(options, processor);
        ADD_FAILURE() << "started";
    } catch (const hwsession::CommandError& e) {
        EXPECT_EQ(e.status(), 1);
        // The server's name is the test's own: "{}" stands for it.
        std::string expected = std::string("JACK: ") + f.message;
        // The server's name is known only at run time, so the table cannot hold it. Messages
        // without the placeholder stay as they are.
        if (auto at = expected.find("{}"); at != std::string::npos)
            expected.replace(at, 2, jackd.name());
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_TRUE(server->events(0).empty());
    // Stopping after a start that threw must do no harm, and must not prevent the later start on
    // the same object.
    server->stop();
    if (!f.serverUp) {
        ASSERT_TRUE(jackd.start());
    }
    // The probe needs a running server, which is why the case without one starts jackd just
    // before. The port must be looked up before the second start, which creates it.
    TestClient probe("probe", 0, 0);
    EXPECT_EQ(jack_port_by_name(probe.client(), "hushwell:out_1"), nullptr);
    // Nothing stuck from the failure: the same server object starts afterwards.
    processor.refuse = false;
    server->start({}, processor);
    EXPECT_NE(jack_port_by_name(probe.client(), "hushwell:out_1"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JackServerFailure,
    ::testing::Values(Failure{"UnknownTarget", "nowhere", false, true,
                              "no client 'nowhere' with audio inputs"},
                      Failure{"RefusedFormat", "", true, true,
                              "the effect cannot run at 48000 Hz, quantum 256: refused"},
                      Failure{"NoServer", "", false, false,
                              "cannot connect to the JACK server '{}': it is not running"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JackServerTest, TargetsAreThePlaybackClientsWithSystemTheDefault) {
    TestClient sink("sink", 0, 2);
    server->start({}, processor);
    const auto targets = server->targets();
    // The running client has inputs of its own, in_1 and in_2, yet the count of two leaves room
    // for system and sink alone: it must not offer itself.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].name, "system");
    EXPECT_EQ(targets[0].description, "system:playback_1, system:playback_2");
    EXPECT_TRUE(targets[0].isDefault);
    EXPECT_EQ(targets[1].name, "sink");
    EXPECT_FALSE(targets[1].isDefault);
}

TEST_F(JackServerTest, TargetsWithoutAServerThrowNamingIt) {
    jackd.stop(SIGTERM);
    try {
        server->targets();
        ADD_FAILURE() << "targets without a server";
    } catch (const hwsession::CommandError& e) {
        EXPECT_EQ(std::string(e.what()), "JACK: cannot connect to the JACK server '" +
                                             jackd.name() + "': it is not running");
    }
}

TEST_F(JackServerTest, BufferSizeChangeReinitialisesOffTheProcessThreadAndAudioGoesOn) {
    server->start({}, processor);
    routeThrough();
    recorder->record(true);
    ASSERT_TRUE(WaitUntil([&] { return recorder->recordedCount() >= 4800; }));
    // The period belongs to the server, not to one client, so a request from the source changes it
    // for the effect too, here from 256 to 512.
    ASSERT_EQ(jack_set_buffer_size(source->client(), 512), 0);
    ASSERT_TRUE(WaitUntil([&] { return processor.formats().size() >= 2; }));
    const std::size_t before = recorder->recordedCount();
    ASSERT_TRUE(WaitUntil([&] { return recorder->recordedCount() >= before + 48000; }));
    recorder->record(false);

    const auto formats = processor.formats();
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[1].sampleRate, 48000);
    EXPECT_EQ(formats[1].maxQuantum, 512u);
    EXPECT_EQ(processor.formatsOnProcessThread.load(), 0);
    EXPECT_EQ(processor.overlaps.load(), 0);
    EXPECT_EQ(processor.tooLong.load(), 0);
    // At most one period of silence while the effect re-initialises.
    EXPECT_LE(ExpectHalfOfSource(recorder->recorded()), 256u);
}

TEST_F(JackServerTest, LatencyIsThePathsPlusTheProcessors) {
    processor.latency = 100;
    server->start({}, processor);
    TestClient probe("probe", 0, 0);
    jack_recompute_total_latencies(probe.client());
    jack_latency_range_t playback{}, ours{}, capture{};
    jack_port_get_latency_range(jack_port_by_name(probe.client(), "system:playback_1"),
                                JackPlaybackLatency, &playback);
    ASSERT_TRUE(WaitUntil([&] {
        jack_port_get_latency_range(jack_port_by_name(probe.client(), "hushwell:in_1"),
                                    JackPlaybackLatency, &ours);
        jack_port_get_latency_range(jack_port_by_name(probe.client(), "hushwell:out_2"),
                                    JackCaptureLatency, &capture);
        // Playback latency at in_1 is what lies beyond out_1 plus the processor's 100 frames.
        // Nothing feeds the inputs, so capture latency at out_2 is those 100 frames alone.
        return ours.min == playback.min + 100 && capture.max == 100;
    })) << "in_1 playback "
        << ours.min << ".." << ours.max << ", system " << playback.min << ", out_2 capture "
        << capture.min << ".." << capture.max;
}

TEST_F(JackServerTest, LateClientIsReportedAsXrun) {
    server->start({}, processor);
    TestClient slow("slow", 0, 0);
    slow.stallOnce(50); // ten periods
    std::string text;
    // Whether a late client counts as an xrun is jackd's decision, so its silence skips the test
    // instead of failing it.
    if (!WaitForEvent(*server, ServerEvent::Xrun, &text))
        GTEST_SKIP() << "jackd reported no xrun for a client ten periods late";
    EXPECT_NE(text.find("xrun"), std::string::npos) << text;
}

// The parameter is the signal that ends jackd: SIGTERM can be handled, SIGKILL gives it no chance
// to clean up.
class JackServerGoesAway : public JackServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(JackServerGoesAway, DisconnectedThenReconnectedWithAudio) {
    server->start({}, processor);
    // Taken off first, so that this event is not what wakes the descriptor in the poll below.
    ASSERT_TRUE(WaitForEvent(*server, ServerEvent::Connected));
    jackd.stop(GetParam());
    pollfd fd{server->eventDescriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 10000), 1) << "the descriptor did not wake";
    std::string text;
    ASSERT_TRUE(WaitForEvent(*server, ServerEvent::Disconnected, &text));
    EXPECT_NE(text.find("JACK server went away"), std::string::npos) << text;

    // Back at another rate and period, which the processor is told of.
    ASSERT_TRUE(jackd.start(512, 44100));
    ASSERT_TRUE(WaitForEvent(*server, ServerEvent::Reconnected, &text));
    EXPECT_EQ(text, "client 'hushwell' -> system, 44100 Hz, quantum 512");
    ASSERT_EQ(processor.formats().size(), 2u);
    EXPECT_EQ(processor.formats()[1].sampleRate, 44100);
    EXPECT_EQ(processor.formats()[1].maxQuantum, 512u);
    // The source and recorder are made only now, since clients opened before would have belonged
    // to the server that went away.
    routeThrough();
    recorder->record(true);
    ASSERT_TRUE(WaitUntil([&] { return recorder->recordedCount() >= 4800; }));
    recorder->record(false);
    EXPECT_EQ(ExpectHalfOfSource(recorder->recorded()), 0u);
    server->stop();
    server->stop();
}

TEST_F(JackServerTest, ServerBackAtAFormatTheEffectRefusesEndsTheRun) {
    server->start({}, processor);
    jackd.stop(SIGTERM);
    ASSERT_TRUE(WaitForEvent(*server, ServerEvent::Disconnected));
    // Changed while the server is away: the first format was accepted, and the refusal meets the
    // one it comes back with.
    processor.refuse = true;
    ASSERT_TRUE(jackd.start(512));
    std::string text;
    std::vector<ServerEvent> seen;
    ASSERT_TRUE(WaitForEvent(*server, ServerEvent::Error, &text, &seen));
    EXPECT_EQ(text, "JACK: the effect cannot run at 48000 Hz, quantum 512: refused");
    for (const ServerEvent& e : seen)
        EXPECT_NE(e.kind, ServerEvent::Reconnected) << e.text;
    TestClient probe("probe", 0, 0);
    EXPECT_EQ(jack_port_by_name(probe.client(), "hushwell:out_1"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Signals, JackServerGoesAway, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) {
                             // A third signal would need a name of its own here: it would also be
                             // called "Killed", and GoogleTest rejects duplicate names.
                             return std::string(info.param == SIGTERM ? "Terminated" : "Killed");
                         });

// A process that ends without its destructors takes the server it started along: no server
// of a halted or killed test stays running on the machine.
TEST(JackFixture, ServerEndsWithTheProcessThatStartedIt) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    // The child makes no assertions, as their results would stay in its own copy of the test
    // state. It sends the server's pid, or -1 if the start failed, and _exit skips the destructor
    // of `jackd`.
    if (test == 0) {
        Jackd jackd;
        const pid_t server = jackd.start() ? jackd.pid() : -1;
        [[maybe_unused]] ssize_t n = ::write(fds[1], &server, sizeof server);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent's write end is closed before this read. Left open, it would keep the read waiting
    // for ever if the child ended without writing.
    pid_t server = -1;
    EXPECT_EQ(::read(fds[0], &server, sizeof server), ssize_t(sizeof server));
    ::close(fds[0]);
    ::waitpid(test, nullptr, 0);
    // This also guards the kill at the end: with a pid of -1 it would signal every process this
    // user may signal.
    ASSERT_GT(server, 0) << "the server did not start";
    // Gone, or a zombie that nobody here can reap.
    auto ended = [server] {
        // The file starts like "123 (jackd) S", so the third word is the state. Once the process
        // is gone the file cannot be opened, the extraction fails, and that counts as ended.
        std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    EXPECT_TRUE(WaitUntil(ended));
    if (!ended()) ::kill(server, SIGKILL);
}

} // namespace
