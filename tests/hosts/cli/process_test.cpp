// `hushwell process` end to end: the files it writes against the same render done through
// the host API.
#include "cli_harness.h"
#include "reference_host.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>

using namespace hwtest;

namespace {

// Runs the command line program on small generated sound files and checks its exit status, its
// messages and the bytes or samples it writes. A typical test writes an input into the fixture's
// temporary directory with MakeInput, runs the program through RunHushwell, reads the result and
// compares it with RenderReference, which does the same render through the host API. MakeInput
// must come before both renders, because the reference starts from the samples it returns.
// ExpectChannelsEqual joins the two sides, first rounding the reference to the output's bit depth
// through Quantized. Tests that need a descriptor limit or a system call trace wrap the program's
// path in another tool and start it with RunCommand.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Writes noise in the given format and returns the file as read back, not the generated samples,
// so a reference render starts from decoded values. Equal arguments give equal input; tests that
// must tell two files apart pass different seeds.
Audio MakeInput(const std::string& path, int format, int channels, int rate, std::size_t frames,
                std::uint32_t seed = 1) {
    int sub = format & SF_FORMAT_SUBMASK;
    // PCM 16 and PCM 24 pass their bit depth to the noise generator. Other subtypes, float and
    // Vorbis among them, pass 0.
    int bits = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 0;
    // The sample count covers the interleaved channels: 5000 stereo frames ask for 10000 values,
    // 3000 mono frames for 3000.
    Audio a{channels, rate, format, Noise(frames * std::size_t(channels), bits, seed)};
    WriteAudio(path, a);
    return ReadAudio(path); // what the program will read, lossy formats included
}

// The reference render takes two channels. For a mono file the last channel is also channel 0, so
// both sides get the same samples; for stereo they are channels 0 and 1.
Stereo ToStereo(const Audio& a) {
    return Stereo{a.channel(0), a.channel(a.channels - 1)};
}

// What a file of `bits` holds for a float sample: nearest step, limited to the range.
float Quantized(float x, int bits) {
    // Full scale is a power of two: 32768 for 16 bits, 8388608 for 24. At 16 bits 0.1 becomes
    // 3276.8, rounds to 3277 and comes back as 3277 / 32768.
    double scale = std::ldexp(1.0, bits - 1);
    double q = std::nearbyint(double(x) * scale);
    // The positive limit is one step below the negative one, as in two's complement: at 16 bits
    // 1.5 becomes 49152 and is held at 32767, while -2.0 is held at -32768. A NaN fails the
    // comparison inside std::max and would come out as -1, so samples that may be NaN must not be
    // checked through this function.
    q = std::min(scale - 1, std::max(-scale, q));
    // A sample of -0.00001 at 16 bits scales to about -0.33 and rounds to -0.0. That compares
    // equal to 0, so the assignment replaces it with +0.
    if (q == 0) q = 0; // integers have no negative zero
    return float(q / scale);
}

// Compares channel by channel, with bits 0 meaning an exact float comparison and another value the
// depth to round the reference to. A mono output is compared with the left side alone. The length
// assertion leaves this helper when it fails, not the test that called it.
void ExpectChannelsEqual(const Audio& out, const Stereo& expected, int bits) {
    ASSERT_EQ(out.frames(), std::int64_t(expected.left.size()));
    for (int c = 0; c < out.channels; ++c) {
        std::vector<float> want = c == 0 ? expected.left : expected.right;
        if (bits)
            for (float& v : want)
                v = Quantized(v, bits);
        // The channel is already separated here, so the index reported is a frame. Tests that pass
        // whole interleaved sample vectors to FirstDifference get a sample index instead; -1 means
        // no difference in both uses.
        long d = FirstDifference(out.channel(c), want);
        EXPECT_EQ(d, -1) << "channel " << c << " first differs at frame " << d;
    }
}

// GoogleTest builds a new fixture object for each test, so the tests share no files through dir.
// in() and out() only form paths: a test has to create the input itself, and a second run that
// writes to out() replaces the first result.
class Process : public ::testing::Test {
protected:
    TempDir dir;
    std::string in() const { return dir.file("in.wav"); }
    std::string out() const { return dir.file("out.wav"); }
};

} // namespace

// The input has 5000 frames, which is nine blocks of 512 and a last one of 392, so the comparison
// also covers a short final block in the reference. The output must keep the input's float WAV
// format, which allows a comparison without rounding.
TEST_F(Process, DefaultSettingsMatchTheSameRenderThroughTheApiBitForBit) {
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

// Each row writes its source in the row's format and asks for an output with the same extension
// and no --format, so the container, sample type, channel count and rate of the result have to
// come from the input.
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
        // The source carries a prefix because both files lie in one directory and would otherwise
        // share a name.
        std::string src = dir.file(std::string("src-") + c.name), dst = dir.file(c.name);
        Audio input = MakeInput(src, c.format, c.channels, c.rate, 3000);
        RunResult r = RunHushwell({"process", src, dst});
        ASSERT_EQ(r.status, 0) << r.err;
        Audio output = ReadAudio(dst);
        EXPECT_EQ(output.channels, c.channels);
        EXPECT_EQ(output.rate, c.rate);
        EXPECT_EQ(output.format, c.format);
        // Encoding to Vorbis a second time changes sample values, so for this row the frame count
        // stands in for the comparison. The check has to come before ExpectChannelsEqual, which
        // would take -1 as a bit depth.
        if (c.bits < 0) {
            EXPECT_EQ(output.frames(), input.frames());
            continue;
        }
        ExpectChannelsEqual(output, RenderReference(ToStereo(input), c.rate, 512, nullptr), c.bits);
    }
}

// The render is the same in every row, so one reference serves them all and only the rounding
// differs. Where no format is given, the float input has to land in FLAC as 24-bit PCM, since FLAC
// holds integer samples.
TEST_F(Process, FormatOptionAndContainerFromTheOutputName) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 2000);
    Stereo expected = RenderReference(ToStereo(input), 44100, 512, nullptr);
    struct Case {
        const char* out;
        const char* format;
        int expectFormat;
        int bits;
    } cases[] = {{"x.flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
                 {"x16.flac", "pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
                 {"x.wav", "pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
                 {"x.aiff", "float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args{"process", in(), dir.file(c.out)};
        // The option goes in after the two paths, so these rows also require that options are
        // accepted behind the file names.
        if (c.format) args.insert(args.end(), {"--format", c.format});
        RunResult r = RunHushwell(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Audio output = ReadAudio(dir.file(c.out));
        EXPECT_EQ(output.format, c.expectFormat);
        ExpectChannelsEqual(output, expected, c.bits);
    }
}

// The three clipped samples are 1.5, -2.0 and 1.0. The last counts because 1.0 scales to 32768,
// one above the largest 16-bit value, while -1.0 scales to exactly -32768 and fits.
TEST_F(Process, ClippingInAnIntegerConversionIsCounted) {
    // Bypassed, so the output is the input: 3 of the 8 samples are beyond full scale.
    Audio a{2, 44100, kWavFloat, {1.5f, 0.5f, -2.0f, 0.0f, 0.25f, 1.0f, -1.0f, 0.1f}};
    WriteAudio(in(), a);
    RunResult r = RunHushwell({"process", "--bypass", "--format", "pcm16", in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("3 sample(s) clipped"), std::string::npos) << r.err;
    Audio o = ReadAudio(out());
    // Clipped samples land on the nearest end of the range: 1.5 and 1.0 on 32767 / 32768, -2.0 on
    // -1. The others are exact 16-bit steps, apart from 0.1, which needs rounding.
    EXPECT_EQ(o.samples, (std::vector<float>{32767 / 32768.0f, 0.5f, -1.0f, 0.0f, 0.25f,
                                             32767 / 32768.0f, -1.0f, Quantized(0.1f, 16)}));
    // With -q the same clipping run must leave the error stream empty and still succeed.
    RunResult quiet = RunHushwell({"process", "-q", "--bypass", "--format", "pcm16", in(), out()});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// Compares the interleaved samples directly, without a reference render, since a bypassed run has
// to return the float input exactly.
TEST_F(Process, BypassPassesTheInputThroughUntouched) {
    Audio input = MakeInput(in(), kWavFloat, 2, 48000, 3000);
    RunResult r = RunHushwell({"process", "--bypass", in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstDifference(ReadAudio(out()).samples, input.samples), -1);
}

TEST_F(Process, PresetsAndParametersReachTheRender) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 4000);
    // Each row pairs command line arguments with the API calls that should have the same effect.
    // The calls use parameter numbers: Intensity is 1, Target 7 and Width 8. Presets are given by
    // name, by a name in lower case and by number.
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
             // The preset has to be loaded first here as well: it sets parameters of its own, and
             // loading it last could overwrite the three values that follow.
             SetPreset(u, 2);
             SetParam(u, 2, 0.22f);
             SetParam(u, 6, -3.5f);
             SetParam(u, 8, 20000);
         }},
        {{"--set", "Vocal Reduction=1"}, [](AudioUnit u) { SetParam(u, 0, 1); }},
    };
    for (const Case& c : cases) {
        // The trace text reads the first two arguments, so a new row needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{"process"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {in(), out()});
        RunResult r = RunHushwell(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Audio output = ReadAudio(out());
        ExpectChannelsEqual(output, RenderReference(ToStereo(input), 44100, 512, c.configure), 0);
        // Renders the default settings too. Without this, a row whose settings made no audible
        // change would pass even if the program ignored its options.
        Stereo plain = RenderReference(ToStereo(input), 44100, 512, nullptr);
        EXPECT_NE(FirstDifference(output.channel(0), plain.left), -1) << "setting had no effect";
    }
}

// Renders pairs of spellings that must mean the same setting and compares the two results with
// each other. Names are matched without regard to case, and a setting may be given by number, as
// in 6=3.
TEST_F(Process, ValueStringsAndTheCutBoostAliasesNameWhatTheyStandFor) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 2000);
    // Each call writes a file of its own name and returns its interleaved samples. The status is
    // checked with EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    auto render = [&](const std::string& set, const std::string& name) {
        RunResult r = RunHushwell({"process", "-q", "--set", set, in(), dir.file(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadAudio(dir.file(name)).samples;
    };
    // "Active" is value 1 of the switch: the input passes through.
    EXPECT_EQ(FirstDifference(render("vocal reduction=active", "active.wav"), input.samples), -1);
    // Bypass names value 0 of the switch, the other position from Active, so it must give the same
    // render as setting parameter 0 to 0.
    EXPECT_EQ(
        FirstDifference(render("Vocal Reduction=Bypass", "bypass.wav"), render("0=0", "zero.wav")),
        -1);
    EXPECT_EQ(
        FirstDifference(render("Treble Cut / Boost=3", "treble.wav"), render("6=3", "six.wav")),
        -1);
    EXPECT_EQ(FirstDifference(render("bass cut / boost=3", "bass.wav"), render("4=3", "four.wav")),
              -1);
    // Shows that parameters 4 and 6 give different renders at the same value. If they did not, the
    // two alias checks above would pass with bass and treble swapped.
    EXPECT_NE(FirstDifference(render("4=3", "four.wav"), render("6=3", "six.wav")), -1);
}

// The file name contains an equals sign, so it looks like another assignment. --set must take
// exactly one argument, 0=1, and leave the next one to be read as the input path.
TEST_F(Process, AnInputNamedLikeAParameterValueAfterASetIsStillTheInput) {
    const std::string take = dir.file("take=2");
    Audio input = MakeInput(take, kWavFloat, 2, 44100, 2000);
    RunResult r = RunHushwell({"process", "-q", "--set", "0=1", take, out()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Vocal Reduction 1 passes the input through.
    EXPECT_EQ(FirstDifference(ReadAudio(out()).samples, input.samples), -1);
}

// Runs the program twice on a copy of the bundle, first whole and then with a part removed. The
// failure of the second run shows that the given path is really the one loaded, with no falling
// back to another component.
TEST_F(Process, ComponentOptionLoadsTheBundleAtThatPath) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 2000);
    std::filesystem::copy(BundlePath(), dir.file("copy.component"),
                          std::filesystem::copy_options::recursive);
    RunResult r = RunHushwell({"process", "--component", dir.file("copy.component"), in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectChannelsEqual(ReadAudio(out()), RenderReference(ToStereo(input), 44100, 512, nullptr), 0);
    // The directory itself stays in place, so the second run fails on loading what it finds there
    // and not on a path that does not exist. It writes to a new name because out() already exists
    // from the first run.
    std::filesystem::remove(dir.file("copy.component/Contents/Info"));
    r = RunHushwell(
        {"process", "--component", dir.file("copy.component"), in(), dir.file("n.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("copy.component: cannot load the component"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.wav")));
}

// The length of 3001 frames leaves a remainder for the larger sizes: 5 frames after 428 blocks of
// 7, and 441 after five blocks of 512. A block of 8192 exceeds the whole file.
TEST_F(Process, BlockSizeDoesNotChangeTheOutput) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 3001);
    std::vector<float> first;
    for (const char* block : {"1", "7", "512", "8192"}) {
        SCOPED_TRACE(block);
        RunResult r = RunHushwell({"process", "--block-size", block, in(), out()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<float> samples = ReadAudio(out()).samples;
        // The run with one-frame blocks becomes the yardstick. It is compared with itself once,
        // and the later sizes are compared with it.
        if (first.empty()) first = samples;
        EXPECT_EQ(FirstDifference(samples, first), -1);
    }
}

// The automation text mixes the accepted forms: a comment line, a comment behind an event, a
// parameter by name and by number, and a time in frames or in seconds. The two events at frame
// 1000 must both apply there, as in the single change the reference makes.
TEST_F(Process, AutomationTakesEffectAtExactlyItsFrame) {
    Audio input = MakeInput(in(), kWavFloat, 2, 8000, 6000);
    // Frame 1000 lies inside the second 512-frame block; 0.5 s at 8000 Hz is frame 4000.
    WriteBytes(dir.file("auto.txt"), "# moves\n1000 Target 1000\n1000 8 800  # width too\n"
                                     "0.5s Intensity 20\n6000 Target 700\n");
    RunResult r = RunHushwell({"process", "--automation", dir.file("auto.txt"), in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Frame 6000 is one past the last of the 6000 frames.
    EXPECT_NE(r.err.find("auto.txt: 1 event(s) at or after the end"), std::string::npos) << r.err;
    Audio output = ReadAudio(out());
    Stereo plain = RenderReference(ToStereo(input), 8000, 512, nullptr);
    // The reference takes its changes by frame number. The event at frame 6000 is left out because
    // the program must ignore it.
    Stereo stepped = RenderReference(ToStereo(input), 8000, 512, nullptr,
                                     {{1000,
                                       [](AudioUnit u) {
                                           SetParam(u, 7, 1000);
                                           SetParam(u, 8, 800);
                                       }},
                                      {4000, [](AudioUnit u) { SetParam(u, 1, 20); }}});
    std::vector<float> left = output.channel(0);
    std::vector<float> before(left.begin(), left.begin() + 1000);
    EXPECT_EQ(
        FirstDifference(before, std::vector<float>(plain.left.begin(), plain.left.begin() + 1000)),
        -1);
    // The samples before frame 1000 match the plain render, and this one must already differ. A
    // change moved to a block edge would show at frame 512 or 1024 instead.
    EXPECT_NE(left[1000], plain.left[1000]);
    ExpectChannelsEqual(output, stepped, 0);
}

TEST_F(Process, MoreEventsInABlockThanOneCallTakesRenderAsSmallerBlocks) {
    MakeInput(in(), kWavFloat, 2, 8000, 9000);
    // One change every 10 frames: about 410 in a block of 4096.
    std::string dense;
    // This gives 900 events with Target rising from 600 to 1499, so an event that is dropped or
    // moved can change the render.
    for (int f = 0; f < 9000; f += 10)
        dense += std::to_string(f) + " Target " + std::to_string(600 + f / 10) + "\n";
    WriteBytes(dir.file("dense.txt"), dense);
    // 300 changes at one frame: only the last value of each parameter counts.
    std::string pile, last = "100 Width 800\n";
    for (int i = 0; i < 300; ++i)
        pile += "100 Target " + std::to_string(700 + i) + "\n";
    // The order of these steps matters. The pile ends with the Width line alone; the short file
    // then gains Target 999, the value of the pile's last Target line (700 + 299). The two files
    // thus set the same final values, though in the opposite order of parameters.
    pile += last;
    last += "100 Target 999\n";
    WriteBytes(dir.file("pile.txt"), pile);
    WriteBytes(dir.file("last.txt"), last);
    auto render = [&](const std::string& automation, const std::string& block,
                      const std::string& name) {
        RunResult r = RunHushwell({"process", "--automation", dir.file(automation), "--block-size",
                                   block, in(), dir.file(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadAudio(dir.file(name)).samples;
    };
    // Events are 10 frames apart, so a block of 8 holds at most one and cannot reach the limit on
    // events. That makes it the measure for the blocks of 4096.
    std::vector<float> small = render("dense.txt", "8", "small.wav");
    EXPECT_EQ(FirstDifference(render("dense.txt", "4096", "big.wav"), small), -1);
    EXPECT_EQ(FirstDifference(render("pile.txt", "4096", "pile.wav"),
                              render("last.txt", "4096", "last.wav")),
              -1);
}

TEST_F(Process, TagsOfTheInputAreCopiedToTheOutput) {
    const std::vector<std::pair<int, std::string>> tags{{SF_STR_TITLE, "Night Drive"},
                                                        {SF_STR_ARTIST, "The Testers"},
                                                        {SF_STR_ALBUM, "Fixtures"},
                                                        {SF_STR_DATE, "2026"},
                                                        {SF_STR_COMMENT, "no vocals, please"},
                                                        {SF_STR_TRACKNUMBER, "7"},
                                                        {SF_STR_GENRE, "Rock"}};
    // The input is built with the sound file library directly because it needs tags, which
    // MakeInput does not set. They go in before the samples, since FLAC keeps its metadata ahead
    // of the audio.
    SF_INFO info{};
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    info.channels = 2;
    info.samplerate = 44100;
    SNDFILE* f = sf_open(dir.file("tagged.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    for (const auto& [id, text] : tags)
        ASSERT_EQ(sf_set_string(f, id, text.c_str()), 0);
    std::vector<float> silence(2 * 1000, 0.0f);
    sf_writef_float(f, silence.data(), 1000);
    sf_close(f);
    for (const char* name : {"out.wav", "out.flac", "out.ogg"}) {
        SCOPED_TRACE(name);
        RunResult r = RunHushwell({"process", "-q", dir.file("tagged.flac"), dir.file(name)});
        ASSERT_EQ(r.status, 0) << r.err;
        SF_INFO back{};
        SNDFILE* g = sf_open(dir.file(name).c_str(), SFM_READ, &back);
        ASSERT_NE(g, nullptr);
        for (const auto& [id, text] : tags) {
            // A missing tag comes back as a null pointer, which must not be made into a
            // std::string, so a placeholder takes its place. The text belongs to the open file and
            // has to be compared before sf_close.
            const char* got = sf_get_string(g, id);
            EXPECT_EQ(got ? std::string(got) : "(none)", text) << "string " << id;
        }
        sf_close(g);
    }
}

TEST_F(Process, TagsBeyondAsciiSurviveAndMp3LeavesOutWhatItCannotKeepWhole) {
    // The literal is in two parts because a hex escape takes in all the hex digits behind it: the
    // b and e of the next letters would otherwise become part of the escape. The accented letters
    // here exist in Latin-1.
    const std::string latin = "\xC3\x9C"
                              "ber Caf\xC3\xA9";
    // Goes past Latin-1: the accented letter exists there, but the dash and the two Chinese
    // characters do not.
    const std::string wider = "Caf\xC3\xA9 \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC";
    // A genre outside ID3v1's list makes the MP3 encoder write an ID3v2 tag as well.
    auto makeInput = [&](const char* genre) {
        SF_INFO info{};
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        info.channels = 2;
        info.samplerate = 44100;
        SNDFILE* f = sf_open(dir.file("tagged.flac").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(sf_set_string(f, SF_STR_TITLE, latin.c_str()), 0);
        ASSERT_EQ(sf_set_string(f, SF_STR_ARTIST, wider.c_str()), 0);
        ASSERT_EQ(sf_set_string(f, SF_STR_GENRE, genre), 0);
        std::vector<float> silence(2 * 2000, 0.0f);
        sf_writef_float(f, silence.data(), 2000);
        sf_close(f);
    };
    // Returns title, artist and genre in that order, with a placeholder for a tag that is missing
    // or empty. A file that cannot be opened gives three placeholders, so the comparison in the
    // caller fails without a null handle being used.
    auto tagsOf = [](const std::string& path) {
        SF_INFO back{};
        SNDFILE* g = sf_open(path.c_str(), SFM_READ, &back);
        std::vector<std::string> got;
        for (int id : {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_GENRE}) {
            const char* t = g ? sf_get_string(g, id) : nullptr;
            got.push_back(t && *t ? t : "(none)");
        }
        if (g) sf_close(g);
        return got;
    };
    for (const char* genre : {"Rock", "Neo-Klassik Fusion"}) {
        SCOPED_TRACE(genre);
        makeInput(genre);
        for (const char* name : {"out.wav", "out.flac", "out.caf"}) {
            SCOPED_TRACE(name);
            RunResult r = RunHushwell({"process", "-q", dir.file("tagged.flac"), dir.file(name)});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(tagsOf(dir.file(name)), (std::vector<std::string>{latin, wider, genre}));
        }
        // MP3's tags as written here keep no text past ASCII whole (UTF-8 read back as Latin-1
        // comes back as other letters): such a tag is left out, with a note naming it.
        RunResult r = RunHushwell({"process", dir.file("tagged.flac"), dir.file("out.mp3")});
        ASSERT_EQ(r.status, 0) << r.err;
        // The genre is plain ASCII in both rounds and has to survive, while title and artist are
        // dropped whole instead of coming back altered. This run has no -q, because the note that
        // names the two dropped tags is checked next.
        EXPECT_EQ(tagsOf(dir.file("out.mp3")),
                  (std::vector<std::string>{"(none)", "(none)", genre}));
        EXPECT_NE(r.err.find("title, artist"), std::string::npos) << r.err;
    }
}

// Each container has to open again with its channel count and rate intact and yield no frames. The
// result is then fed back to the program, which must accept its own empty output as an input.
TEST_F(Process, AnInputWithoutFramesGivesAnOutputWithoutFramesThatReadsBack) {
    // FLAC and MP3 write their headers with the first samples, so an empty render once left a
    // file of 0 bytes that no reader (this one included) takes.
    WriteAudio(in(), Audio{2, 48000, kWav16, {}});
    for (const char* name : {"e.wav", "e.flac", "e.mp3", "e.ogg", "e.caf", "e.aiff", "e.w64"}) {
        SCOPED_TRACE(name);
        RunResult r = RunHushwell({"process", "-q", in(), dir.file(name)});
        ASSERT_EQ(r.status, 0) << r.err;
        SF_INFO back{};
        SNDFILE* f = sf_open(dir.file(name).c_str(), SFM_READ, &back);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(back.channels, 2);
        EXPECT_EQ(back.samplerate, 48000);
        float frame[2]; // a frame of each channel: the library clears all of it
        // Reading zero frames, together with the successful open, separates a valid empty file
        // from one padded with silence.
        EXPECT_EQ(sf_readf_float(f, frame, 1), 0);
        sf_close(f);
        EXPECT_EQ(RunHushwell({"process", "-q", dir.file(name), dir.file("again.wav")}).status, 0);
    }
    // An Ogg Opus stream with no audio is not one the library reads back: refused, not written.
    RunResult r = RunHushwell({"process", "-q", in(), dir.file("e.opus")});
    // The refusal must be a reported failure that leaves no file behind under the requested name.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no frames"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.opus")));
}

TEST_F(Process, SavedStateRestoresTheSameRender) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 3000);
    std::string state = dir.file("state.plist");
    RunResult r = RunHushwell({"process", "--preset", "Metal", "--set", "Target=1234",
                               "--save-state", state, in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(state));
    std::vector<float> first = ReadAudio(out()).samples;
    // The second run gets the state file and none of the original options, so the preset and the
    // Target value changed on top of it have to come from the file.
    r = RunHushwell({"process", "--state", state, in(), dir.file("again.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstDifference(ReadAudio(dir.file("again.wav")).samples, first), -1);
    // A default render differs, so the state did carry the settings.
    RunHushwell({"process", in(), dir.file("plain.wav")});
    EXPECT_NE(FirstDifference(ReadAudio(dir.file("plain.wav")).samples, first), -1);
}

// One unreadable file among three good ones makes the whole run return 1, yet the good ones are
// still rendered and the message counts 3 of 4.
TEST_F(Process, BatchProcessesGoodFilesDespiteABadOne) {
    std::filesystem::create_directory(dir.file("in"));
    std::filesystem::create_directory(dir.file("out"));
    std::vector<std::string> args{"process", "--output-dir", dir.file("out"), "-j", "2"};
    std::vector<Audio> inputs;
    for (int i = 0; i < 3; ++i) {
        std::string p = dir.file("in/good" + std::to_string(i) + ".wav");
        // The middle file is 16-bit and the others float, so the batch has to choose the output
        // format per file. The seeds 10, 11 and 12 give the files different contents, which would
        // expose swapped outputs.
        inputs.push_back(MakeInput(p, i == 1 ? kWav16 : kWavFloat, 2, 44100, 2000, 10 + i));
        args.push_back(p);
    }
    WriteBytes(dir.file("in/bad.wav"), "not audio at all\n");
    // Five arguments come before the first input: the command, --output-dir with its folder, and
    // -j with its number. Inserting at that position puts the bad file ahead of the good ones.
    args.insert(args.begin() + 5, dir.file("in/bad.wav"));
    RunResult r = RunHushwell(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("3 of 4"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir.file("in/bad.wav") + ": not a readable audio file"), std::string::npos)
        << r.err;
    std::vector<std::string> expected{"good0.wav", "good1.wav", "good2.wav"};
    TempDir probe;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted first. Comparing the full
    // list also catches leftovers, such as an output for the bad file or a temporary file.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    for (int i = 0; i < 3; ++i) {
        Audio output = ReadAudio(dir.file("out/good" + std::to_string(i) + ".wav"));
        ExpectChannelsEqual(output, RenderReference(ToStereo(inputs[i]), 44100, 512, nullptr),
                            i == 1 ? 16 : 0);
    }
}

// Bad and good inputs alternate on the command line, so refusals happen while other jobs are
// opening files. The inputs are written once and serve all the rounds.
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
        // The folder is emptied after each round. Otherwise the files of an earlier round would
        // satisfy the existence checks of the next.
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
    }
}

TEST_F(Process, MoreJobsThanOpenFilesAllowAreCappedWithANote) {
    std::filesystem::create_directory(dir.file("out"));
    // prlimit lowers the limit on open files to 64 and then runs the program, so the limit applies
    // to it and not to the test itself.
    std::vector<std::string> args{"/usr/bin/prlimit", "--nofile=64",   HushwellPath(), "process",
                                  "--output-dir",     dir.file("out"), "-j",           "40"};
    for (int i = 0; i < 40; ++i) {
        std::string p = dir.file("in" + std::to_string(i) + ".wav");
        MakeInput(p, kWav16, 2, 8000, 4000, 200 + i);
        args.push_back(p);
    }
    RunResult r = RunCommand(args);
    // Lowering the number of jobs is a note and not an error: the status stays 0 and all 40
    // outputs must exist.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note: 40 jobs need more open files than the limit of 64 allows; "
                         "running 4 at once"),
              std::string::npos)
        << r.err;
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(std::filesystem::exists(dir.file("out/in" + std::to_string(i) + ".wav")));
}

// Against 100 frames the event at 50 applies and the one at 500 lies past the end; the file of
// 1000 frames takes both. The whole error text is compared, so a note about the long file would
// fail the test.
TEST_F(Process, ABatchNotesEventsAfterTheEndOfEachFile) {
    std::filesystem::create_directory(dir.file("out"));
    MakeInput(dir.file("short.wav"), kWavFloat, 2, 44100, 100);
    MakeInput(dir.file("long.wav"), kWavFloat, 2, 44100, 1000);
    WriteBytes(dir.file("auto.txt"), "50 Target 1000\n500 Target 2000\n");
    RunResult r = RunHushwell({"process", "--automation", dir.file("auto.txt"), "--output-dir",
                               dir.file("out"), dir.file("short.wav"), dir.file("long.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "hushwell: note: " + dir.file("auto.txt") +
                         ": 1 event(s) at or after the end of " + dir.file("short.wav") +
                         " ignored\nhushwell: processed 2 file(s) into " + dir.file("out") + "\n");
}

TEST_F(Process, ABatchWritesTheContainerThatTypeNames) {
    std::filesystem::create_directory(dir.file("out"));
    Audio a = MakeInput(dir.file("a.wav"), kWav16, 2, 44100, 800, 1);
    MakeInput(dir.file("b.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 800, 2);
    // With or without the dot that the help's list of types shows.
    for (const char* type : {"flac", ".flac"}) {
        // Clears the results of the previous pass, so that the second spelling cannot pass on
        // files written by the first. In the first pass there is nothing to delete, which remove
        // reports by returning false without throwing.
        for (const char* name : {"out/a.flac", "out/b.flac"})
            std::filesystem::remove(dir.file(name));
        RunResult r = RunHushwell({"process", "-q", "--type", type, "--output-dir", dir.file("out"),
                                   dir.file("a.wav"), dir.file("b.aiff")});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* name : {"out/a.flac", "out/b.flac"})
            EXPECT_EQ(ReadAudio(dir.file(name)).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << name;
    }
    // Runs after the loop and so checks the samples from the pass with the dotted spelling; both
    // passes have their formats checked above.
    ExpectChannelsEqual(ReadAudio(dir.file("out/a.flac")),
                        RenderReference(ToStereo(a), 44100, 512, nullptr), 16);
}

TEST_F(Process, ALongBatchKeepsNoDescriptorOfAFinishedFile) {
    // Far more files than descriptors: one left open per file would run out.
    std::filesystem::create_directory(dir.file("out"));
    std::vector<std::string> args{
        "/usr/bin/prlimit", "--nofile=48",  HushwellPath(), "process", "-q", "-j", "1",
        "--output-dir",     dir.file("out")};
    MakeInput(dir.file("in0.wav"), kWav16, 2, 8000, 200, 300);
    // The first input is the original and the other 119 are copies of it. One job at a time keeps
    // the number of files in progress low, so running out of 48 descriptors would point to ones
    // kept from finished files.
    for (int i = 0; i < 120; ++i) {
        std::string p = dir.file("in" + std::to_string(i) + ".wav");
        if (i) std::filesystem::copy(dir.file("in0.wav"), p);
        args.push_back(p);
    }
    RunResult r = RunCommand(args);
    EXPECT_EQ(r.status, 0) << r.err;
}

// Both inputs would become out/x.wav. The second has its own seed, so the final comparison tells
// which of the two was written; the one named first on the command line has to win.
TEST_F(Process, BatchRefusesTwoInputsWithOneOutputName) {
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    std::filesystem::create_directories(dir.file("out"));
    MakeInput(dir.file("a/x.wav"), kWavFloat, 2, 44100, 500);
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

TEST_F(Process, BatchRefusesAnOutputThatLeadsToAnotherOfItsInputs) {
    // out/w.wav is a link to a/x.wav: writing w's render through it would replace an input.
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("out"));
    MakeInput(dir.file("a/x.wav"), kWavFloat, 2, 44100, 500);
    MakeInput(dir.file("a/w.wav"), kWavFloat, 2, 44100, 500, 7);
    // A relative link target is resolved from the folder of the link, so from out this leads to
    // a/x.wav.
    std::filesystem::create_symlink("../a/x.wav", dir.file("out/w.wav"));
    const std::string before = ReadBytes(dir.file("a/x.wav"));
    RunResult r = RunHushwell(
        {"process", "--output-dir", dir.file("out"), dir.file("a/x.wav"), dir.file("a/w.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("an input of this batch"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadBytes(dir.file("a/x.wav")) == before) << "a/x.wav was replaced";
    // The link must still be a link: replacing it with a regular file would leave a/x.wav intact
    // but would still have written the refused output.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("out/w.wav")));
    Audio x = ReadAudio(dir.file("a/x.wav"));
    ExpectChannelsEqual(ReadAudio(dir.file("out/x.wav")),
                        RenderReference(ToStereo(x), 44100, 512, nullptr), 0);
    // Without a link: --type names the other input in the folder the batch writes into.
    MakeInput(dir.file("a/y.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 500, 3);
    // Converted to FLAC in folder a, y.wav would be written as a/y.flac, which is the batch's
    // other input. Its bytes are kept beforehand to show that the run left it alone.
    MakeInput(dir.file("a/y.wav"), kWavFloat, 2, 44100, 500, 4);
    const std::string flac = ReadBytes(dir.file("a/y.flac"));
    r = RunHushwell({"process", "-q", "--type", "flac", "--output-dir", dir.file("a"),
                     dir.file("a/y.wav"), dir.file("a/y.flac")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is an input of this batch"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadBytes(dir.file("a/y.flac")) == flac) << "a/y.flac was replaced";
}

TEST_F(Process, ValuesOutsideTheReportedRangeAreNotedAndPassedOn) {
    // Ranges as the component reports them; the two that follow the rate are a quarter and
    // a half of it. Bypassed, so that only the range notes are printed.
    const std::string pass = "; passed on unchanged\n";
    // A row gives a sample rate, values for --set, an automation text and the exact error output
    // expected. Notes repeat a name as it was typed. At 44100 Hz the default 16206 of Treble
    // Correction lies inside 11025 to 22050 and prints nothing; at 96000 Hz its range starts at
    // 24000, so a row there must expect a note for the default or for a value set in its place.
    struct Case {
        int rate;
        std::vector<std::string> sets;
        std::string automation; // empty: none
        std::string err;
    } cases[] = {
        {44100,
         {"Target=1e30"},
         "",
         "hushwell: note: --set Target=1e+30 is outside its range 500 to 10000 Hz" + pass},
        {44100,
         {"Bass Correction=0"},
         "",
         "hushwell: note: --set Bass Correction=0 is outside its range 20 to 11025 Hz" + pass},
        {44100,
         {"bass correction=15000"},
         "",
         "hushwell: note: --set bass correction=15000 is outside its range 20 to 11025 Hz" + pass},
        // Within 20 to 24000 at this rate; Treble Correction's default is not.
        {96000,
         {"Bass Correction=15000"},
         "",
         "hushwell: note: Treble Correction's default 16206 is outside its range 24000 to 48000 "
         "Hz" +
             pass},
        {96000,
         {"5=16206"},
         "",
         "hushwell: note: --set 5=16206 is outside its range 24000 to 48000 Hz" + pass},
        {44100,
         {"2=0.22", "6=-10.5", "Vocal Reduction=2"},
         "",
         "hushwell: note: --set 2=0.22 is outside its range 0 to 0.1 seconds" + pass +
             "hushwell: note: --set 6=-10.5 is outside its range -10 to 10 dB" + pass +
             "hushwell: note: --set Vocal Reduction=2 is outside its range 0 to 1" + pass},
        // The ends of the ranges themselves are inside.
        {44100,
         {"Target=500", "Target=10000", "Intensity=0", "Intensity=100", "4=-10", "8=12000"},
         "",
         ""},
        {44100,
         {},
         "0 Width 20\n100 Width 12001\n0.01s intensity -1\n",
         "hushwell: note: " + dir.file("auto.txt") +
             ": line 2: Width 12001 is outside its range 20 to 12000 Hz" + pass +
             "hushwell: note: " + dir.file("auto.txt") +
             ": line 3: intensity -1 is outside its range 0 to 100 percent" + pass},
        // Many lines out of one range: one note, with their count.
        {44100,
         {},
         "0 Width 12001\n10 8 13000\n20 Width 20\n30 width 1e30\n",
         "hushwell: note: " + dir.file("auto.txt") +
             ": 3 values of Width are outside its range 20 to 12000 Hz (the first, line 1: Width "
             "12001)" +
             pass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sets.empty() ? c.automation : c.sets[0]);
        // The input is written again for each row because the rate changes. With 1000 frames the
        // latest automation event, 0.01 s or frame 441, lies before the end, so no note about
        // ignored events mixes into the expected text.
        MakeInput(in(), kWavFloat, 2, c.rate, 1000);
        std::vector<std::string> args{"process", "--bypass"};
        for (const std::string& s : c.sets)
            args.insert(args.end(), {"--set", s});
        if (!c.automation.empty()) {
            WriteBytes(dir.file("auto.txt"), c.automation);
            args.insert(args.end(), {"--automation", dir.file("auto.txt")});
        }
        args.insert(args.end(), {in(), out()});
        RunResult r = RunHushwell(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        // The option goes directly behind the command name, and the same run repeated with it must
        // print nothing.
        args.insert(args.begin() + 1, "-q");
        RunResult quiet = RunHushwell(args);
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, "");
    }
}

// In a batch a note belongs to a value and a range, not to a file: the two files at 44100 Hz give
// one note between them. The rate is named where the range depends on it, so Bass Correction=0
// gives two notes, one ending at 11025 Hz and one at 24000 Hz.
TEST_F(Process, ABatchNotesEachValueOnceAndNamesTheRatesOfARangeThatDiffers) {
    std::filesystem::create_directory(dir.file("out"));
    // Two files at 44100 Hz around one at 96000 Hz.
    MakeInput(dir.file("a.wav"), kWavFloat, 2, 44100, 600, 1);
    MakeInput(dir.file("b.wav"), kWavFloat, 2, 96000, 600, 2);
    MakeInput(dir.file("c.wav"), kWavFloat, 2, 44100, 600, 3);
    // Treble Correction's default lies below its range at 96000 Hz.
    const std::string done = "hushwell: note: Treble Correction's default 16206 is outside its "
                             "range 24000 to 48000 Hz in the files at 96000 Hz; passed on "
                             "unchanged\nhushwell: processed 3 file(s) into " +
                             dir.file("out") + "\n";
    // The expected text ends in the same lines for every row, the note on the default and the
    // summary, because the 96000 Hz file is part of each run.
    struct Case {
        std::vector<std::string> sets;
        std::string err;
    } cases[] = {
        // Target's range is the same at every rate.
        {{"Target=1e30"},
         "hushwell: note: --set Target=1e+30 is outside its range 500 to 10000 Hz; passed on "
         "unchanged\n" +
             done},
        // Inside 20 to 24000 at 96000 Hz.
        {{"Bass Correction=15000"},
         "hushwell: note: --set Bass Correction=15000 is outside its range 20 to 11025 Hz in the "
         "files at 44100 Hz; passed on unchanged\n" +
             done},
        {{"Bass Correction=0"},
         "hushwell: note: --set Bass Correction=0 is outside its range 20 to 11025 Hz in the files "
         "at 44100 Hz; passed on unchanged\n"
         "hushwell: note: --set Bass Correction=0 is outside its range 20 to 24000 Hz in the files "
         "at 96000 Hz; passed on unchanged\n" +
             done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sets[0]);
        std::vector<std::string> args{"process", "--bypass", "--output-dir", dir.file("out")};
        for (const std::string& s : c.sets)
            args.insert(args.end(), {"--set", s});
        args.insert(args.end(), {dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav")});
        RunResult r = RunHushwell(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Process, NonFiniteRenderOutputIsCountedInFloatAndIntegerFiles) {
    Audio input = MakeInput(in(), kWavFloat, 2, 44100, 3000);
    // A target far beyond any audible band: the same render through the API tells how many
    // of its samples are not finite.
    Stereo expected =
        RenderReference(ToStereo(input), 44100, 512, [](AudioUnit u) { SetParam(u, 7, 1e30f); });
    // Counts samples over both channels, not frames, to match the numbers in the program's notes.
    std::size_t nonFinite = 0, clipped = 0;
    for (const std::vector<float>* channel : {&expected.left, &expected.right})
        for (float v : *channel) {
            // Clipping is judged after rounding, as in the conversion: at 16 bits a scaled value
            // of 32767.4 rounds to 32767 and fits, while 32767.6 rounds to 32768 and counts as
            // clipped. Values that are not finite are counted separately and not as clipped.
            double q = std::nearbyint(double(v) * 32768.0);
            if (!std::isfinite(v))
                ++nonFinite;
            else if (q > 32767.0 || q < -32768.0)
                ++clipped;
        }
    // Without samples of this kind the rest of the test would check nothing, so it stops here.
    ASSERT_GT(nonFinite, 0u);
    const std::string rangeNote = "hushwell: note: --set Target=1e+30 is outside its range 500 to "
                                  "10000 Hz; passed on unchanged\n";

    RunResult r = RunHushwell({"process", "--set", "Target=1e30", in(), out()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, rangeNote + "hushwell: note: " + out() + ": " + std::to_string(nonFinite) +
                         " sample(s) from the render not finite (NaN or infinite), passed "
                         "unchanged to WAV, 32-bit float\n");
    ExpectChannelsEqual(ReadAudio(out()), expected, 0);

    std::string out16 = dir.file("out16.wav");
    r = RunHushwell({"process", "--format", "pcm16", "--set", "Target=1e30", in(), out16});
    ASSERT_EQ(r.status, 0) << r.err;
    // The clipping note is expected only if the reference has finite samples out of range, and it
    // comes before the note on values that are not finite.
    std::string clipNote = clipped ? "hushwell: note: " + out16 + ": " + std::to_string(clipped) +
                                         " sample(s) clipped in the conversion to WAV, 16-bit PCM\n"
                                   : "";
    EXPECT_EQ(r.err, rangeNote + clipNote + "hushwell: note: " + out16 + ": " +
                         std::to_string(nonFinite) +
                         " sample(s) from the render not finite (NaN or infinite), written as 0 "
                         "(NaN) or full scale in the conversion to WAV, 16-bit PCM\n");
    // A NaN is written as silence.
    Audio o = ReadAudio(out16);
    for (std::size_t i = 0; i < expected.left.size(); ++i)
        if (std::isnan(expected.left[i])) {
            // File samples are interleaved, so the left channel's frame i is at index 2 * i.
            EXPECT_EQ(o.samples[2 * i], 0.0f) << i;
        }

    EXPECT_EQ(RunHushwell({"process", "-q", "--set", "Target=1e30", in(), out()}).err, "");
}

// Reading, rendering and writing run on threads of their own; the file is longer than a
// chunk, so that it is cut into chunks that grow and then shrink, with blocks that do not
// divide them and events on both sides of their edges (2048 and 6144 for one-frame blocks).
TEST_F(Process, OverlappedStagesGiveTheSerialRenderWithAutomationAndOddBlockSizes) {
    // The last frame is 139999, so the automation's last event, at 140000, is one past the end and
    // must be reported as ignored, while the one before it still applies to a single frame.
    const std::size_t frames = 140000;
    WriteBytes(dir.file("auto.txt"), "0 Target 1200\n2047 Width 2500\n2048 Intensity 60\n"
                                     "6144 Width 1800\n8176 Intensity 40\n8177 Width 3000\n"
                                     "8191 Target 900\n8192 Intensity 90\n16000 8 700\n"
                                     "139999 Target 2000\n140000 Target 3000\n");
    // Repeats the automation file as API calls, with names replaced by parameter numbers, and
    // omits the event past the end. The map is keyed by frame, so two changes at one frame would
    // have to share an entry.
    auto changes = [] {
        auto set = [](AudioUnitParameterID id, float v) {
            // Captures the number and the value by copy, since the returned function is called
            // later, after the arguments of set are gone.
            return [id, v](AudioUnit u) { SetParam(u, id, v); };
        };
        return std::map<std::int64_t, std::function<void(AudioUnit)>>{
            {0, set(7, 1200)},    {2047, set(8, 2500)},  {2048, set(1, 60)},  {6144, set(8, 1800)},
            {8176, set(1, 40)},   {8177, set(8, 3000)},  {8191, set(7, 900)}, {8192, set(1, 90)},
            {16000, set(8, 700)}, {139999, set(7, 2000)}};
    }();
    struct Case {
        int format, channels;
        const char* block;
        int bits; // of the output, 0: float
    };
    // Sizes 37, 8191 and 333 leave a short last block of 29, 753 and 140 frames; 1 and 1000 divide
    // the length evenly. The 16-bit rows add the conversion on writing, and the last one a mono
    // file.
    const Case cases[] = {{kWavFloat, 2, "1", 0},
                          {kWavFloat, 2, "37", 0},
                          {kWavFloat, 2, "8191", 0},
                          {kWav16, 2, "1000", 16},
                          {kWav16, 1, "333", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("block ") + c.block + ", channels " + std::to_string(c.channels));
        Audio input = MakeInput(in(), c.format, c.channels, 44100, frames, 7);
        RunResult r = RunHushwell({"process", "--block-size", c.block, "--automation",
                                   dir.file("auto.txt"), in(), out()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("1 event(s) at or after the end"), std::string::npos) << r.err;
        // The reference uses the row's own block size, so both sides are asked for the same
        // division of the file.
        ExpectChannelsEqual(
            ReadAudio(out()),
            RenderReference(ToStereo(input), 44100, UInt32(std::stoi(c.block)), nullptr, changes),
            c.bits);
    }
}

// The output is on the disk before it gets its name: the last fdatasync of the run comes
// before the call that names it. --no-sync, for scratch output, skips it and changes no byte.
TEST_F(Process, TheOutputIsSyncedBeforeItIsNamedUnlessToldNotTo) {
    // The order of system calls cannot be seen in the finished file, so the program runs under
    // strace. Where that tool is missing the test is skipped and does not fail.
    const std::string strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace)) GTEST_SKIP() << "strace is not installed";
    MakeInput(in(), kWav16, 2, 44100, 20000);
    const std::string trace = dir.file("trace.txt");
    std::vector<std::string> synced;
    for (bool sync : {true, false}) {
        const std::string name = sync ? "synced.wav" : "scratch.wav";
        // The leak checker of a sanitizer build cannot run under a tracer.
        std::vector<std::string> args = {
            strace,         "-E",     "ASAN_OPTIONS=detect_leaks=0",
            "-f",           "-qq",    "-o",
            trace,          "-e",     "trace=fsync,fdatasync,rename,renameat,renameat2,linkat",
            HushwellPath(), "process"};
        if (!sync) args.push_back("--no-sync");
        args.insert(args.end(), {in(), dir.file(name)});
        RunResult r = RunCommand(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string lines = ReadBytes(trace);
        // A new file is linked under its name, a replacement renamed to it.
        const std::size_t named = lines.find("\"" + dir.file(name) + "\"");
        ASSERT_NE(named, std::string::npos) << lines;
        // Searches backwards from the place where the name appears. The text matches both fsync
        // and fdatasync, since both end that way. The assertion before it is needed: with no name
        // found, the search would cover the whole trace and accept a sync made at any time.
        const std::size_t lastSync = lines.rfind("sync(", named);
        if (sync)
            EXPECT_NE(lastSync, std::string::npos) << lines;
        else
            EXPECT_EQ(lines.find("sync("), std::string::npos) << lines;
        synced.push_back(ReadBytes(dir.file(name)));
    }
    // The bytes of both runs are kept in order, the synced file first, and must be equal.
    EXPECT_TRUE(synced[0] == synced[1]);
}
