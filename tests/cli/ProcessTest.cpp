// `hushwell process` end to end: the files it writes against the same render done through
// the host API.
#include "CliHarness.h"
#include "ReferenceHost.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>

using namespace hwtest;

namespace {

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The noise is written and then read back, so a caller's reference render starts from the samples
// the program decodes, not from the generated ones. The same seed is used unless a test passes its
// own, which tests with several inputs do to tell the files apart.
Audio MakeInput(const std::string& path, int format, int channels, int rate, std::size_t frames,
                std::uint32_t seed = 1) {
    // The mask strips the container, so WAV and AIFF with 16-bit samples both give 16. Float and
    // Vorbis fall through to 0.
    int sub = format & SF_FORMAT_SUBMASK;
    int bits = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 0;
    Audio a{channels, rate, format, Noise(frames * std::size_t(channels), bits, seed)};
    WriteAudio(path, a);
    return ReadAudio(path); // what the program will read, lossy formats included
}

// The last channel serves as the right side. With two channels that is index 1; with one it is
// index 0 again, so a mono file feeds the same signal to both sides.
Stereo ToStereo(const Audio& a) {
    return Stereo{a.channel(0), a.channel(a.channels - 1)};
}

// What a file of `bits` holds for a float sample: nearest step, limited to the range.
float Quantized(float x, int bits) {
    // For 16 bits the scale is 2^15 = 32768, so 0.1 becomes 3276.8, rounds to 3277 and comes back
    // as 3277 / 32768.
    double scale = std::ldexp(1.0, bits - 1);
    double q = std::nearbyint(double(x) * scale);
    // The range is lopsided: for 16 bits 1.0 scales to 32768 and is held at 32767, while -1.0 is
    // exactly -32768 and fits.
    q = std::min(scale - 1, std::max(-scale, q));
    if (q == 0) q = 0; // integers have no negative zero
    return float(q / scale);
}

// Compares a file that was read back with a reference render, channel by channel. A bits value of
// 0 compares the floats as they are; otherwise the reference is first put through Quantized, since
// the file can hold only those steps. The fatal length check leaves this helper alone, so the
// calling test carries on after it.
void ExpectChannelsEqual(const Audio& out, const Stereo& expected, int bits) {
    ASSERT_EQ(out.frames(), std::int64_t(expected.left.size()));
    for (int c = 0; c < out.channels; ++c) {
        // A mono file is compared with the left side only, as its loop ends after channel 0.
        std::vector<float> want = c == 0 ? expected.left : expected.right;
        if (bits)
            for (float& v : want)
                v = Quantized(v, bits);
        long d = FirstDifference(out.channel(c), want);
        EXPECT_EQ(d, -1) << "channel " << c << " first differs at frame " << d;
    }
}

// GoogleTest builds a new fixture object for each test, so each one gets its own folder and the
// fixed names in.wav and out.wav cannot collide between tests.
class Process : public ::testing::Test {
protected:
    TempDir dir;
    std::string in() const { return dir.file("in.wav"); }
    std::string out() const { return dir.file("out.wav"); }
};

} // namespace

TEST_F(Process, DefaultSettingsMatchTheSameRenderThroughTheApiBitForBit) {
    // 5000 is not a multiple of 512 (nine blocks make 4608, with 392 frames left over), so the end
    // of the signal falls inside a block.
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 5000);
    RunResult r = RunHushwell({"process", in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio output = ReadAudio(out());
    EXPECT_EQ(output.format, kWavFloat);
    Stereo expected = RenderReference(ToStereo(input), 44100, 512, nullptr);
    ExpectChannelsEqual(output, expected, 0);
    // The effect changes the signal: the test would be empty otherwise.
    EXPECT_NE(FirstDifference(output.samples, input.samples), -1);
}

// Each case keeps the output extension equal to the input's and passes no options, so channels,
// rate and sample format can only come from the source file. The mono cases compare against a
// reference fed the same channel on both sides.
TEST_F(Process, FormatsChannelCountsAndRatesFollowTheInput) {
    struct Case {
        const char* name;
        int format;
        int channels;
        int rate;
        int bits; // of the output, 0 for float; -1 for lossy (not compared sample by sample)
    } cases[] = {
        {"a.wav", kWav16, 2, 44100, 16},
        {"b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 48000, 24},
        {"c.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 96000, 0},
        {"d.wav", kWavFloat, 1, 8000, 0},
        {"e.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 192000, 16},
        {"f.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix keeps source and destination apart in one folder while leaving the extension
        // in place.
        std::string src = dir.file(std::string("src-") + c.name), dst = dir.file(c.name);
        Audio input = MakeInput(src, c.format, c.channels, c.rate, 3000);
        RunResult r = RunHushwell({"process", src, dst});
        ASSERT_EQ(r.status, 0) << r.err;
        Audio output = ReadAudio(dst);
        EXPECT_EQ(output.channels, c.channels);
        EXPECT_EQ(output.rate, c.rate);
        EXPECT_EQ(output.format, c.format);
        // Vorbis encodes the result again with loss, so no sample-exact expectation exists; only
        // the length can be held to the input's.
        if (c.bits < 0) {
            EXPECT_EQ(output.frames(), input.frames());
            continue;
        }
        ExpectChannelsEqual(output, RenderReference(ToStereo(input), c.rate, 512, nullptr), c.bits);
    }
}

TEST_F(Process, FormatOptionAndContainerFromTheOutputName) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 2000);
    // One render serves the whole table, because the cases differ only in how the result is
    // stored. ExpectChannelsEqual rounds it to each case's bit depth.
    Stereo expected = RenderReference(ToStereo(input), 44100, 512, nullptr);
    struct Case {
        const char* out;
        const char* format;
        int expectFormat;
        // The first case gives no format: the input is float, yet the .flac name leads to 24-bit
        // samples.
        int bits;
    } cases[] = {{"x.flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
                 {"x16.flac", "pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
                 {"x.wav", "pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
                 {"x.aiff", "float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args{"process", in(), dir.file(c.out)};
        // The option goes in after both paths here, whereas other tests put options first, so both
        // positions are exercised.
        if (c.format) args.insert(args.end(), {"--format", c.format});
        RunResult r = RunHushwell(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Audio output = ReadAudio(dir.file(c.out));
        EXPECT_EQ(output.format, c.expectFormat);
        ExpectChannelsEqual(output, expected, c.bits);
    }
}

TEST_F(Process, ClippingInAnIntegerConversionIsCounted) {
    // Bypassed, so the output is the input: 3 of the 8 samples are beyond full scale.
    Audio a{2, 44100, kWavFloat, {1.5f, 0.5f, -2.0f, 0.0f, 0.25f, 1.0f, -1.0f, 0.1f}};
    WriteAudio(in(), a);
    RunResult r = RunHushwell({"process", "--bypass", "--format", "pcm16", in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("3 sample(s) clipped"), std::string::npos) << r.err;
    Audio o = ReadAudio(out());
    // The three counted samples are 1.5, -2.0 and 1.0. Full scale 1.0 counts because 32768 is one
    // step above the largest 16-bit value, while -1.0 is representable and does not. 0.5 and 0.25
    // fall exactly on steps, and only 0.1 needs rounding.
    EXPECT_EQ(o.samples, (std::vector<float>{32767 / 32768.0f, 0.5f, -1.0f, 0.0f, 0.25f,
                                             32767 / 32768.0f, -1.0f, Quantized(0.1f, 16)}));
    // The same samples clip again, so the empty error text shows that -q silences the clipping
    // message too.
    RunResult quiet = RunHushwell({"process", "-q", "--bypass", "--format", "pcm16", in(), out()});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(Process, BypassPassesTheInputThroughUntouched) {
    Audio input = MakeInput(in(), kWavFloat, 2, 48000, 3000);
    RunResult r = RunHushwell({"process", "--bypass", in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Input and output are both float, so the interleaved samples can be compared directly, with
    // no rounding step.
    EXPECT_EQ(FirstDifference(ReadAudio(out()).samples, input.samples), -1);
}

// Each case pairs command-line arguments with the calls that should have the same effect on the
// reference unit. Presets are given by name or by number, and parameters by name or by numeric ID.
// The spellings vary in case on purpose: "jazz" must reach preset 0 and "intensity" parameter 1.
TEST_F(Process, PresetsAndParametersReachTheRender) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 4000);
    struct Case {
        std::vector<std::string> args;
        std::function<void(AudioUnit)> configure;
    } cases[] = {
        {{"--preset", "Metal"}, [](AudioUnit u) { SetPreset(u, 3); }},
        {{"--preset", "jazz"}, [](AudioUnit u) { SetPreset(u, 0); }},
        {{"--preset", "1"}, [](AudioUnit u) { SetPreset(u, 1); }},
        {{"--set", "Target=1000", "--set", "intensity=50"},
         [](AudioUnit u) {
             SetParam(u, 7, 1000);
             SetParam(u, 1, 50);
         }},
        // After the preset; outside the reported range and passed on unchanged.
        {{"--preset", "Hard Rock", "--set", "2=0.22", "--set", "6=-3.5", "--set", "width=20000"},
         [](AudioUnit u) {
             // The preset has to come first, since loading it later would overwrite the individual
             // values.
             SetPreset(u, 2);
             SetParam(u, 2, 0.22f);
             SetParam(u, 6, -3.5f);
             SetParam(u, 8, 20000);
         }},
        {{"--set", "Vocal Reduction=1"}, [](AudioUnit u) { SetParam(u, 0, 1); }},
    };
    for (const Case& c : cases) {
        // The trace label reads two arguments, so every case in the table needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{"process"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {in(), out()});
        RunResult r = RunHushwell(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Audio output = ReadAudio(out());
        ExpectChannelsEqual(output, RenderReference(ToStereo(input), 44100, 512, c.configure), 0);
        // A setting that leaves the sound alone would let the comparison above pass even if the
        // program ignored the option. Comparing with an unconfigured render rules that out.
        Stereo plain = RenderReference(ToStereo(input), 44100, 512, nullptr);
        EXPECT_NE(FirstDifference(output.channel(0), plain.left), -1) << "setting had no effect";
    }
}

TEST_F(Process, ComponentOptionLoadsTheBundleAtThatPath) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 2000);
    std::filesystem::copy(BundlePath(), dir.file("copy.component"),
                          std::filesystem::copy_options::recursive);
    RunResult r = RunHushwell({"process", "--component", dir.file("copy.component"), in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectChannelsEqual(ReadAudio(out()), RenderReference(ToStereo(input), 44100, 512, nullptr), 0);
    // The copy has just worked, so removing this one entry is the only change that can make the
    // next run fail.
    std::filesystem::remove(dir.file("copy.component/Contents/Info"));
    // The failing run gets a new output name because out.wav already exists from the first run and
    // could not show that nothing was written.
    r = RunHushwell(
        {"process", "--component", dir.file("copy.component"), in(), dir.file("n.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("copy.component: cannot load the component"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.wav")));
}

TEST_F(Process, BlockSizeDoesNotChangeTheOutput) {
    // 3001 frames leave a remainder for blocks of 7 (5 frames) and 512 (441 frames), and fit
    // entirely inside one block of 8192.
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 3001);
    std::vector<float> first;
    for (const char* block : {"1", "7", "512", "8192"}) {
        SCOPED_TRACE(block);
        RunResult r = RunHushwell({"process", "--block-size", block, in(), out()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<float> samples = ReadAudio(out()).samples;
        // The run with blocks of one frame becomes the yardstick, so its own comparison is trivial
        // and the other three carry the test.
        if (first.empty()) first = samples;
        EXPECT_EQ(FirstDifference(samples, first), -1);
    }
}

TEST_F(Process, AutomationTakesEffectAtExactlyItsFrame) {
    Audio input = MakeInput(in(), kWavFloat, 2, 8000, 6000);
    // Frame 1000 lies inside the second 512-frame block; 0.5 s at 8000 Hz is frame 4000.
    WriteBytes(dir.file("auto.txt"), "# moves\n1000 Target 1000\n1000 8 800  # width too\n"
                                     "0.5s Intensity 20\n6000 Target 700\n");
    // The automation file mixes the accepted forms: a whole-line and a trailing comment, a frame
    // number and a time in seconds, a parameter name and a numeric ID, and two events on one
    // frame.
    RunResult r = RunHushwell({"process", "--automation", dir.file("auto.txt"), in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Frame 6000 is one past the last of the 6000 frames.
    EXPECT_NE(r.err.find("auto.txt: 1 event(s) at or after the end"), std::string::npos) << r.err;
    Audio output = ReadAudio(out());
    Stereo plain = RenderReference(ToStereo(input), 8000, 512, nullptr);
    // The reference changes both parameters at frame 1000 and the third at 4000. The event at
    // frame 6000 is left out, as no frame remains for it to affect.
    Stereo stepped = RenderReference(ToStereo(input), 8000, 512, nullptr,
                                     {{1000,
                                       [](AudioUnit u) {
                                           SetParam(u, 7, 1000);
                                           SetParam(u, 8, 800);
                                       }},
                                      {4000, [](AudioUnit u) { SetParam(u, 1, 20); }}});
    std::vector<float> left = output.channel(0);
    // Equality over frames 0 to 999 rules out an early change, and the difference at frame 1000
    // rules out a late one. Rounding the event to a block edge, 512 or 1024, would fail one of the
    // two.
    std::vector<float> before(left.begin(), left.begin() + 1000);
    EXPECT_EQ(
        FirstDifference(before, std::vector<float>(plain.left.begin(), plain.left.begin() + 1000)),
        -1);
    EXPECT_NE(left[1000], plain.left[1000]);
    ExpectChannelsEqual(output, stepped, 0);
}

TEST_F(Process, SavedStateRestoresTheSameRender) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 3000);
    std::string state = dir.file("state.plist");
    // An override on top of the preset means the state must carry the changed value as well as the
    // preset's own settings.
    RunResult r = RunHushwell({"process", "--preset", "Metal", "--set", "Target=1234",
                               "--save-state", state, in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(state));
    std::vector<float> first = ReadAudio(out()).samples;
    // No preset or parameter is passed this time, so the settings can come only from the state
    // file.
    r = RunHushwell({"process", "--state", state, in(), dir.file("again.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstDifference(ReadAudio(dir.file("again.wav")).samples, first), -1);
    // A default render differs, so the state did carry the settings.
    RunHushwell({"process", in(), dir.file("plain.wav")});
    EXPECT_NE(FirstDifference(ReadAudio(dir.file("plain.wav")).samples, first), -1);
}

TEST_F(Process, BatchProcessesGoodFilesDespiteABadOne) {
    std::filesystem::create_directory(dir.file("in"));
    std::filesystem::create_directory(dir.file("out"));
    std::vector<std::string> args{"process", "--output-dir", dir.file("out"), "-j", "2"};
    std::vector<Audio> inputs;
    for (int i = 0; i < 3; ++i) {
        std::string p = dir.file("in/good" + std::to_string(i) + ".wav");
        // Different seeds give each file its own noise, so results written under each other's
        // names would be noticed. The middle file is 16-bit, which is why its comparison below
        // rounds.
        inputs.push_back(MakeInput(p, i == 1 ? kWav16 : kWavFloat, 2, 44100, 2000, 10 + i));
        args.push_back(p);
    }
    WriteBytes(dir.file("in/bad.wav"), "not audio at all\n");
    // Five arguments precede the inputs ("process", two for the folder, two for the job count), so
    // this position makes the bad file the first input and the good ones must survive a failure
    // ahead of them.
    args.insert(args.begin() + 5, dir.file("in/bad.wav"));
    RunResult r = RunHushwell(args);
    // One bad file makes the whole run report failure, although the other three are written.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("3 of 4"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir.file("in/bad.wav") + ": not a readable audio file"), std::string::npos)
        << r.err;
    std::vector<std::string> expected{"good0.wav", "good1.wav", "good2.wav"};
    TempDir probe;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order. The exact list also shows that the bad input left
    // no file behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    for (int i = 0; i < 3; ++i) {
        Audio output = ReadAudio(dir.file("out/good" + std::to_string(i) + ".wav"));
        ExpectChannelsEqual(output, RenderReference(ToStereo(inputs[i]), 44100, 512, nullptr),
                            i == 1 ? 16 : 0);
    }
}

TEST_F(Process, ManyBadFilesAmongGoodOnesInParallelFailOnlyThemselves) {
    // Every refused file is a chance for a descriptor closed twice to hit one that another
    // job has just opened; forty of them among forty good files, eight jobs, ten rounds.
    std::filesystem::create_directory(dir.file("in"));
    std::filesystem::create_directory(dir.file("out"));
    std::vector<std::string> args{"process", "--output-dir", dir.file("out"), "-j", "8"};
    for (int i = 0; i < 40; ++i) {
        std::string n = std::to_string(i);
        WriteBytes(dir.file("in/bad" + n + ".wav"), "not audio " + n + "\n");
        MakeInput(dir.file("in/good" + n + ".wav"), kWav16, 2, 8000, 400, 100 + i);
        // Bad and good files alternate in the list, so refusals and successful opens stay
        // interleaved across the jobs.
        args.push_back(dir.file("in/bad" + n + ".wav"));
        args.push_back(dir.file("in/good" + n + ".wav"));
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        RunResult r = RunHushwell(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("processed 40 of 80 file(s)"), std::string::npos) << r.err;
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(std::filesystem::exists(dir.file("out/good" + std::to_string(i) + ".wav")));
        // The folder is emptied after each round; otherwise files from an earlier round would
        // satisfy the existence checks.
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
    }
}

TEST_F(Process, BatchRefusesTwoInputsWithOneOutputName) {
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    std::filesystem::create_directories(dir.file("out"));
    MakeInput(dir.file("a/x.wav"), kWavFloat, 2, 44100, 500);
    // The seed differs from the default one used for a/x.wav, so the content of out/x.wav tells
    // which input it came from.
    MakeInput(dir.file("b/x.wav"), kWavFloat, 2, 44100, 500, 7);
    RunResult r = RunHushwell(
        {"process", "--output-dir", dir.file("out"), dir.file("a/x.wav"), dir.file("b/x.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("also writes"), std::string::npos) << r.err;
    // The first one is written, from a/x.wav.
    Audio first = ReadAudio(dir.file("a/x.wav"));
    ExpectChannelsEqual(ReadAudio(dir.file("out/x.wav")),
                        RenderReference(ToStereo(first), 44100, 512, nullptr), 0);
}
