// --effect: the first effect's output unchanged by the bundle's second one, and the second
// effect, hushwell Stereo, through process (latency undone, length kept) and info; the
// command that does not take it yet says so.
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace hwtest;

namespace {

constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
// The stereo effect's transform delays by one frame less a sample: 2048 points at 44.1 kHz.
constexpr std::int64_t kLatency44 = 2047;

// FNV-1a over the samples' bit patterns, little-endian, in file order.
std::uint64_t Fingerprint(const std::vector<float>& samples) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (float v : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// The largest difference from the input, in dB against full scale; -400 when none.
double ErrorDb(const std::vector<float>& got, const std::vector<float>& want) {
    double worst = 0;
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        worst = std::max(worst, std::fabs(double(got[i]) - double(want[i])));
    return worst > 0 ? 20 * std::log10(worst) : -400.0;
}

class EffectOption : public ::testing::Test {
protected:
    TempDir dir;
    std::string in() const { return dir.file("in.wav"); }
    std::string out() const { return dir.file("out.wav"); }
    Audio Write(int channels, int rate, std::vector<float> samples) const {
        Audio a{channels, rate, kWavFloat, std::move(samples)};
        WriteAudio(in(), a);
        return a;
    }
};

} // namespace

// Fingerprints of what the first effect made of these inputs before the bundle held a second
// effect (the build of the commit before it): that effect stays bit for bit as it was.
TEST_F(EffectOption, TheFirstEffectsOutputIsWhatItWasBeforeTheSecondEffect) {
    const struct {
        int channels, rate;
        std::size_t frames;
        std::uint32_t seed;
        std::vector<std::string> args;
        std::uint64_t fingerprint;
    } cases[] = {
        {2, 44100, 20000, 3, {}, 0xdcf988dcf19a77bdull},
        {2, 44100, 20000, 3, {"--preset", "Metal", "--effect", "hushwell"}, 0x33015a9c1cdc2051ull},
        {1,
         48000,
         12345,
         5,
         {"--preset", "Jazz", "--block-size", "100", "--set", "Width=2000"},
         0x572951d34a2cee00ull},
    };
    for (const auto& c : cases) {
        Write(c.channels, c.rate, Noise(c.frames * std::size_t(c.channels), 0, c.seed));
        std::vector<std::string> args{"process", "-q", in(), out()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunHushwell(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Audio o = ReadAudio(out());
        EXPECT_EQ(o.frames(), std::int64_t(c.frames));
        EXPECT_EQ(Fingerprint(o.samples), c.fingerprint) << c.seed << " " << c.args.size();
    }
}

TEST_F(EffectOption, AnImpulseThroughTheStereoEffectComesOutWhereItWentIn) {
    // A centred impulse and, later, one hard left, in a file shorter than two latencies.
    const std::int64_t frames = 3 * kLatency44, centre = 1000, left = 3500;
    std::vector<float> s(std::size_t(2 * frames), 0.0f);
    s[std::size_t(2 * centre)] = s[std::size_t(2 * centre + 1)] = 0.5f;
    s[std::size_t(2 * left)] = 0.5f;
    Audio input = Write(2, 44100, s);
    for (const char* block : {"512", "37", "4096"}) {
        // Strength 0: the input again, frame for frame.
        RunResult r = RunHushwell({"process", "-q", "--effect", "stereo", "--block-size", block,
                                   "--set", "Strength=0", in(), out()});
        ASSERT_EQ(r.status, 0) << r.err;
        Audio o = ReadAudio(out());
        ASSERT_EQ(o.frames(), frames) << block;
        EXPECT_LT(ErrorDb(o.samples, input.samples), -120.0) << block;
        // Bypassed: the input bit for bit, its delay undone as the effect's is.
        r = RunHushwell({"process", "-q", "--effect", "stereo", "--block-size", block, "--bypass",
                         in(), out()});
        ASSERT_EQ(r.status, 0) << r.err;
        o = ReadAudio(out());
        ASSERT_EQ(o.frames(), frames);
        EXPECT_EQ(FirstDifference(o.samples, input.samples), -1) << block;
    }
    // At the defaults the hard-left impulse keeps its place in time and side.
    RunResult r = RunHushwell({"process", "-q", "--effect", "stereo", in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio o = ReadAudio(out());
    ASSERT_EQ(o.frames(), frames);
    std::vector<float> l = o.channel(0), rr = o.channel(1);
    std::int64_t peak = 0;
    for (std::int64_t i = 0; i < frames; ++i)
        if (std::fabs(l[std::size_t(i)]) > std::fabs(l[std::size_t(peak)])) peak = i;
    EXPECT_EQ(peak, left);
    EXPECT_GT(std::fabs(l[std::size_t(left)]), 10 * std::fabs(rr[std::size_t(left)]));
}

TEST_F(EffectOption, TheStereoOutputIsAsLongAsTheInputWhateverItsLength) {
    for (std::size_t frames :
         {std::size_t(0), std::size_t(1), std::size_t(100), std::size_t(kLatency44),
          std::size_t(kLatency44 + 1), std::size_t(70001)}) {
        Audio input = Write(1, 48000, Noise(frames, 0, 9));
        RunResult r = RunHushwell(
            {"process", "-q", "--effect", "stereo", "--set", "Strength=0", in(), out()});
        ASSERT_EQ(r.status, 0) << r.err;
        Audio o = ReadAudio(out());
        EXPECT_EQ(o.channels, 1);
        ASSERT_EQ(o.frames(), std::int64_t(frames));
        EXPECT_LT(ErrorDb(o.samples, input.samples), -120.0) << frames;
    }
}

TEST_F(EffectOption, RemoveAndIsolateAddUpToTheInput) {
    Audio input = Write(2, 44100, Noise(2 * 30000, 0, 21));
    std::vector<float> parts[2];
    for (int i = 0; i < 2; ++i) {
        RunResult r = RunHushwell({"process", "-q", "--effect", "stereo", "--set",
                                   i ? "Output=Isolate" : "Output=Remove", in(), out()});
        ASSERT_EQ(r.status, 0) << r.err;
        parts[i] = ReadAudio(out()).samples;
        ASSERT_EQ(parts[i].size(), input.samples.size());
    }
    std::vector<float> sum(input.samples.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
        sum[i] = parts[0][i] + parts[1][i];
    EXPECT_LT(ErrorDb(sum, input.samples), -100.0);
}

TEST_F(EffectOption, InfoListsTheStereoEffectsParametersPresetsAndLatency) {
    RunResult r = RunHushwell({"info", "--effect", "stereo"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* text :
         {"Component:  Tarvo: hushwell Stereo", "subtype hwst", "Low Frequency", "High Frequency",
          "Strength", "Centre Width", "Smoothing", "Output", "0 = \"Remove\", 1 = \"Isolate\"",
          "0  Default", "1  Gentle", "2  Isolate voice", "Current preset: 0 Default",
          // 2047 / 44100 s, as %g prints it.
          "Latency:    0.0464172 s (2047 frames at 44100 Hz)", "Tail time:  0.0464172 s"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // The first effect's names for its two Cut / Boost are not the second effect's.
    EXPECT_EQ(r.out.find("also called"), std::string::npos);
    r = RunHushwell({"info", "--effect", "stereo", "--rate", "96000"});
    EXPECT_NE(r.out.find("(4095 frames at 96000 Hz)"), std::string::npos) << r.out;
    r = RunHushwell({"info"});
    EXPECT_NE(r.out.find("Component:  Tarvo: hushwell\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Latency:    0 s\n"), std::string::npos) << r.out;
}

TEST_F(EffectOption, WhatTheOptionCannotDoIsAUsageError) {
    Write(2, 44100, Noise(2000, 0, 1));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"process", "--effect", "mono", in(), out()}, "--effect mono: use hushwell or stereo"},
        {{"info", "--effect", ""}, "--effect : use hushwell or stereo"},
        {{"graph", "--effect", "mono", dir.file("g.png")}, "--effect mono: use hushwell or stereo"},
        {{"edit", "--effect", "mono"}, "--effect mono: use hushwell or stereo"},
        {{"live", "--effect", "mono", "--no-editor"}, "--effect mono: use hushwell or stereo"},
        // The first effect's aliases name none of the second effect's parameters.
        {{"process", "--effect", "stereo", "--set", "Bass Cut / Boost=1", in(), out()},
         "unknown parameter \"Bass Cut / Boost\""},
        {{"process", "--effect", "stereo", "--set", "Output=Bypass", in(), out()}, "Bypass"},
    };
    for (const auto& c : cases) {
        RunResult r = RunHushwell(c.args);
        EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("g.png")));
}

TEST_F(EffectOption, TheStereoStateRoundTripsAndTheFirstEffectsIsRefused) {
    Write(2, 44100, Noise(2 * 5000, 0, 4));
    const std::string state = dir.file("s.plist"), firstState = dir.file("f.plist");
    RunResult r = RunHushwell({"process", "-q", "--effect", "stereo", "--preset", "Gentle", "--set",
                               "Centre Width=12", "--save-state", state, in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> direct = ReadAudio(out()).samples;
    r = RunHushwell({"process", "-q", "--effect", "stereo", "--state", state, in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstDifference(ReadAudio(out()).samples, direct), -1);
    // Each effect refuses the other's state, and nothing is written.
    ASSERT_EQ(RunHushwell({"process", "-q", "--save-state", firstState, in(), out()}).status, 0);
    std::filesystem::remove(out());
    // Each says whose state it was given.
    r = RunHushwell({"process", "-q", "--effect", "stereo", "--state", firstState, in(), out()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(firstState + ": a saved state of hushwell (--effect hushwell), not of "
                                      "hushwell Stereo (--effect stereo)"),
              std::string::npos)
        << r.err;
    r = RunHushwell({"process", "-q", "--state", state, in(), out()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(state + ": a saved state of hushwell Stereo (--effect stereo), not of "
                                 "hushwell (--effect hushwell)"),
              std::string::npos)
        << r.err;
    // A state the component refuses for another reason keeps the plain message.
    std::string damaged = ReadBytes(firstState);
    damaged.replace(damaged.find("<integer>"), 9, "<integer>9");
    WriteBytes(firstState, damaged);
    r = RunHushwell({"process", "-q", "--state", firstState, in(), out()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the component refused this state"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out()));
}
