// The PipeWire config that makes a sink of hushwell.lv2 with no program of ours, as installed,
// loaded by a private daemon as a user's daemon loads it from pipewire.conf.d, heard with
// pw-cat.
#include "pipewire_fixture.h"

#include <utility>

namespace {

using namespace hwlivetest;
using namespace std::chrono_literals;

class FilterChainTest : public PipeWireTest {
protected:
    // Each test starts the daemon itself, with the config it needs.
    void SetUp() override {}

    // The daemon with the installed config, each (from, to) of edits made in it first, and
    // hushwell.lv2 from the build tree where the filter chain looks for plug-ins.
    void StartWith(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
        std::string text = hwtest::ReadBytes(HW_TEST_PIPEWIRE_CONF);
        for (const auto& [from, to] : edits) {
            size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        }
        WriteFragment("hushwell-sink.conf", text);
        setenv("LV2_PATH", HW_TEST_LV2_DIR, 1);
        PipeWireTest::SetUp();
        if (HasFatalFailure()) return;
        // The session manager links the chain's output once it knows the sink.
        ASSERT_TRUE(Linked("hushwell.output")) << hwtest::ReadBytes(mDir.file("pipewire.log"));
    }

    // Plays the file into the sink, recording what reaches the target's monitor meanwhile;
    // `alsoDirect` links the player's left channel straight into the target as well.
    std::vector<float> PlayAndRecord(const std::string& file, bool alsoDirect = false) {
        // Both ask for quanta of 1024 frames: with smaller ones the test's daemons, which have no
        // real-time priority, miss cycles on a loaded machine, and the effect hears a gap.
        hwtest::Child recorder(RecordCommand(mDir.file("out.wav"), kNull), "",
                               mDir.file("rec.log"));
        EXPECT_TRUE(Linked("hwtest-rec"));
        hwtest::Child player(PlayCommand(file, "hushwell"), "", mDir.file("play.log"));
        if (alsoDirect) {
            EXPECT_TRUE(Linked("hwtest-play"));
            EXPECT_EQ(std::system(("timeout 10 pw-link hwtest-play:output_FL " +
                                   std::string(kNull) + ":playback_FL")
                                      .c_str()),
                      0);
        }
        EXPECT_EQ(player.wait(20s), 0) << hwtest::ReadBytes(mDir.file("play.log"));
        std::this_thread::sleep_for(300ms);
        recorder.signal(SIGINT);
        // pw-cat ends with status 1 when interrupted, its file complete.
        EXPECT_NE(recorder.wait(5s), -1);
        int channels = 0;
        std::vector<float> out = ReadInterleaved(mDir.file("out.wav"), channels);
        EXPECT_EQ(channels, 2);
        return out;
    }
};

TEST_F(FilterChainTest, IsASinkOfItsOwnNameAndDescription) {
    ASSERT_NO_FATAL_FAILURE(StartWith());
    std::string sink = NodeProperties("hushwell");
    ASSERT_FALSE(sink.empty());
    EXPECT_NE(sink.find("\"node.description\": \"hushwell vocal reduction\""), std::string::npos);
    EXPECT_NE(sink.find("\"media.class\": \"Audio/Sink\""), std::string::npos);
    // Its other end is a stream to an output, not a second sink.
    std::string output = NodeProperties("hushwell.output");
    EXPECT_NE(output.find("\"media.class\": \"Stream/Output/Audio\""), std::string::npos);
}

// A stereo float file: `lead` frames of silence, the frames of `data`, a quarter second of
// silence.
void WriteFloatFile(const std::string& path, size_t lead, const std::vector<float>& data) {
    std::vector<float> all(lead * 2, 0.0f);
    all.insert(all.end(), data.begin(), data.end());
    all.resize(all.size() + kRate / 4 * 2, 0.0f);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(f, all.data(), static_cast<sf_count_t>(all.size() / 2));
    sf_close(f);
}

// What `hushwell process --format float` makes of a file, with nothing set.
std::vector<float> Processed(const std::string& in, const std::string& out) {
    if (std::system(("'" HW_TEST_HUSHWELL "' process -q --format float '" + in + "' '" + out + "'")
                        .c_str()) != 0)
        return {};
    int channels = 0;
    std::vector<float> samples = ReadInterleaved(out, channels);
    return channels == 2 ? samples : std::vector<float>{};
}

// What is played into the sink reaches the default output as `hushwell process` makes it of
// the same samples with nothing set: the config holds a fresh instance's values, and the
// server converts nothing on the way (float at one rate). The effect's output depends on what
// it heard before, and the server feeds the chain silence until the player's first samples
// come: the reference is made of that silence and the file.
TEST_F(FilterChainTest, ProcessesAsTheEffectDoesWithItsOwnValues) {
    RetryOnce([&] {
        std::vector<float> in = WriteTestFile(mDir.file("in.wav"), kRate / 2);
        ASSERT_NO_FATAL_FAILURE(StartWith());
        std::vector<float> out = PlayAndRecord(mDir.file("in.wav"));
        ASSERT_FALSE(HasFailure());
        const size_t frames = out.size() / 2;

        // The effect's output on silence from a fresh start; not zero from its first frame on, so
        // that it shows where the chain began in the recording, and how long it heard silence.
        WriteFloatFile(mDir.file("silence.wav"), kRate, {});
        std::vector<float> head = Processed(mDir.file("silence.wav"), mDir.file("head.wav"));
        ASSERT_GE(head.size(), static_cast<size_t>(kRate) * 2);
        ASSERT_TRUE(head[0] != 0 && head[1] != 0);
        auto same = [&](size_t o, const std::vector<float>& ref, size_t r) {
            return out[o * 2] == ref[r * 2] && out[o * 2 + 1] == ref[r * 2 + 1];
        };
        size_t first = 0; // the recording starts before the player does
        while (first < frames && out[first * 2] == 0 && out[first * 2 + 1] == 0)
            ++first;
        size_t lead = 0;
        while (first + lead < frames && lead < kRate && same(first + lead, head, lead))
            ++lead;
        ASSERT_LT(lead, static_cast<size_t>(kRate)) << "no sign of the file in the recording";

        WriteFloatFile(mDir.file("fed.wav"), lead, in);
        std::vector<float> ref = Processed(mDir.file("fed.wav"), mDir.file("ref.wav"));
        const size_t compared = lead + in.size() / 2;
        ASSERT_GE(ref.size() / 2, compared);
        ASSERT_GE(frames - first, compared) << "recorded " << frames << " frames";
        size_t mismatches = 0;
        for (size_t i = 0; i < compared; ++i)
            if (!same(first + i, ref, i)) {
                if (mismatches < 8 || i + 1 == compared)
                    ADD_FAILURE() << "frame " << i << " (" << lead
                                  << " of silence): " << out[(first + i) * 2] << ", "
                                  << out[(first + i) * 2 + 1] << " for " << ref[i * 2] << ", "
                                  << ref[i * 2 + 1];
                ++mismatches;
            }
        EXPECT_EQ(mismatches, 0u);
    });
}

// One impulse, through the sink switched to pass its input through (a control set by port
// symbol in the config) and, on the left, straight into the output as well: the output mixes
// both, so the chain adds no delay exactly when both land on the same frame.
TEST_F(FilterChainTest, PassesThroughWhenSwitchedOffAndAddsNoDelay) {
    RetryOnce([&] {
        std::vector<float> impulse(static_cast<size_t>(kRate) * 2 * 2, 0.0f);
        const size_t at = kRate + 123; // after time enough for the extra link
        impulse[at * 2] = impulse[at * 2 + 1] = 0.5f;
        WriteFloatFile(mDir.file("impulse.wav"), 0, impulse);

        ASSERT_NO_FATAL_FAILURE(
            StartWith({{"\"vocal_reduction\"   = 1", "\"vocal_reduction\" = 0"}}));
        std::vector<float> out = PlayAndRecord(mDir.file("impulse.wav"), true);
        ASSERT_FALSE(HasFailure());
        ExpectNoDelay(out, 0.5f, 0.5f);
    });
}

// Nothing plays into the sink: the chain keeps no output awake (its output side is passive),
// where without that the output would run on for it.
TEST_F(FilterChainTest, KeepsNoOutputRunningWhenNothingPlays) {
    ASSERT_NO_FATAL_FAILURE(StartWith());
    EXPECT_FALSE(WaitFor(
        [] { return NodeProperties(kNull).find("\"state\": \"running\"") != std::string::npos; },
        2s));
}

// The output named in the config, as its comment says, in place of the default.
TEST_F(FilterChainTest, GoesToTheOutputItNames) {
    ASSERT_NO_FATAL_FAILURE(
        StartWith({{"# target.object = \"alsa_output.pci-0000_00_1f.3.analog-stereo\"",
                    "target.object = \"" + std::string(kOther) + "\""}}));
    EXPECT_TRUE(WaitFor(
        [] {
            return Output("timeout 10 pw-link -l 2>/dev/null")
                       .find("hushwell.output:output_FL\n  |-> " + std::string(kOther) +
                             ":playback_FL") != std::string::npos;
        },
        5s));
}

} // namespace
