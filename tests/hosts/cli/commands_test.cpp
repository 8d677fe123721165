// `hushwell info`, `--version`, `--help` and `hushwell graph`.
#include "cli_harness.h"
#include "hushwell_Identity.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>

using namespace hwtest;

TEST(Info, ListsParametersPresetsLatencyAndTail) {
    RunResult r = RunHushwell({"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* needle :
         {"Vocal Reduction", "Intensity", "Phase Adjust", "Bass Correction", "Treble Correction",
          "Target", "Width",
          // The switch's labels, with what each value does.
          "0 = \"Bypass\" (processes), 1 = \"Active\" (passes through)",
          "also called \"Bass Cut / Boost\"", "also called \"Treble Cut / Boost\"", "0xC9000000",
          "non-real-time", "0xC8400000: readable, writable, has-name-string, display-logarithmic",
          "0xC8800000", "high-resolution", "Jazz", "Light Rock", "Hard Rock", "Metal",
          "Current preset: 2 Hard Rock",
          // A new instance keeps its own values under that preset's name.
          "but the parameters are not its values: Intensity 95 (the preset's 92), Bass "
          "Correction 180 (the preset's 200) and Width 5200 (the preset's 5266)",
          "Tail time:  none: the component does not report a tail",
          "Latency:", "Tail time:", "Version:    1.0.0"})
        EXPECT_NE(r.out.find(needle), std::string::npos) << needle << "\n" << r.out;
    // The two parameters that share a name both appear.
    std::size_t first = r.out.find("Cut / Boost");
    // Must stop here on failure: npos + 1 wraps to 0, and the next search would begin again at the
    // start.
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(r.out.find("Cut / Boost", first + 1), std::string::npos);
    // 44100 Hz: the bass range ends at a quarter of the rate, the treble at half.
    EXPECT_NE(r.out.find("20 to 11025"), std::string::npos) << r.out;
    // A quarter of 44100 is 11025 and half is 22050, so the two ranges meet at 11025.
    EXPECT_NE(r.out.find("11025 to 22050"), std::string::npos) << r.out;
    // Parameter 6 starts at -1 though its default is 0.
    EXPECT_NE(r.out.find("-10 to 10, default 0, value -1"), std::string::npos) << r.out;
}

TEST(Info, AListingThatCannotBeWrittenIsAFailure) {
    // /dev/full opens normally but fails each write with "no space left". The redirection needs a
    // shell, since RunHushwell sends the output to a file of its own.
    RunResult r = RunCommand({"/bin/sh", "-c", HushwellPath() + " info > /dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hushwell: standard output: write failed: No space left on device\n");
}

TEST(Info, RangesFollowTheGivenRate) {
    RunResult r = RunHushwell({"info", "--rate", "96000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // At 96000 Hz the bass range ends at 24000 and the treble range runs from there to 48000. The
    // treble default, 16206, then lies below its own range; the listing keeps the value and adds a
    // note.
    EXPECT_NE(r.out.find("20 to 24000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("24000 to 48000, default 16206, value 16206\n"
                         "      the default lies outside the range at this rate"),
              std::string::npos)
        << r.out;
    // A rate that is not accepted is a usage error, status 2, unlike the failed write above, which
    // gives 1.
    EXPECT_EQ(RunHushwell({"info", "--rate", "4000"}).status, 2);
}

TEST(Commands, VersionAndHelpDocumentEveryOption) {
    RunResult v = RunHushwell({"--version"});
    EXPECT_EQ(v.status, 0);
    // The macro is a string literal, joined to the one before it at compile time.
    EXPECT_NE(v.out.find("hushwell " HW_VERSION_STRING), std::string::npos) << v.out;
    RunResult h = RunHushwell({"process", "--help"});
    EXPECT_EQ(h.status, 0);
    for (const char* option :
         {"--preset", "--set", "--automation", "--block-size", "--bypass", "--state",
          "--save-state", "--component", "--quiet", "--output-dir", "--jobs", "--format", "--type",
          "--force",
          // What a user must know before trusting a result.
          "the stereo image is lost", "not for 32-bit integer or 64-bit float input",
          "NaN or infinite", "not atomically"})
        EXPECT_NE(h.out.find(option), std::string::npos) << option;
    // Each value is shown as what it is (DIR, FILE, N...), never as the parser's bare "TEXT";
    // --set as taking one PARAM=VALUE, not a list.
    const struct {
        const char* command;
        std::vector<std::string> says;
    } commands[] = {
        {"process", {"--set PARAM=VALUE ", "one PARAM=VALUE for each --set"}},
        {"info", {}},
        {"graph", {"--set PARAM=VALUE ", "one PARAM=VALUE for each --set"}},
        {"edit", {"--set PARAM=VALUE ", "one PARAM=VALUE for each --set", "--force"}},
    };
    // Each subcommand has its own help text, so the placeholders are checked in all four.
    for (const auto& c : commands) {
        SCOPED_TRACE(c.command);
        RunResult help = RunHushwell({c.command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.find("TEXT"), std::string::npos) << help.out;
        EXPECT_EQ(help.out.find("PARAM=VALUE ..."), std::string::npos) << help.out;
        for (const std::string& text : c.says)
            EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through predefined macros.
#define HW_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang answers through __has_feature. The question sits in an inner #if because a preprocessor
// without that operator could not parse it on the #elif line.
#define HW_TEST_SANITIZED 1
#endif
#endif

TEST(Commands, CleanUnderValgrindsLeakCheck) {
#ifdef HW_TEST_SANITIZED
    // Leaves the test at once, so nothing below runs in such a build.
    GTEST_SKIP() << "valgrind cannot run a sanitized build; the sanitizers check it instead";
#endif
    TempDir dir;
    // 800 stereo frames at 8000 Hz are a tenth of a second: programs run many times slower under
    // valgrind. Noise counts samples, hence the factor 2.
    WriteAudio(dir.file("in.wav"),
               Audio{2, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Noise(2 * 800, 16, 31)});
    for (std::vector<std::string> args :
         {std::vector<std::string>{"process", "-q", dir.file("in.wav"), dir.file("out.wav")},
          std::vector<std::string>{"info"}}) {
        // Valgrind otherwise passes on the program's own status, and an error it found would still
        // look like 0. With --error-exitcode=1 it shows in the status checked below.
        std::vector<std::string> argv{"valgrind", "--leak-check=full", "--error-exitcode=1", "-q",
                                      HushwellPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        // RunCommand does not search PATH, so the bare name is replaced by the full path.
        argv[0] = "/usr/bin/valgrind";
        RunResult r = RunCommand(argv);
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
    }
}

TEST(Commands, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    TempDir dir;
    Audio a{2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(2 * 44100, 0, 2)};
    WriteAudio(dir.file("in.wav"), a);
    std::string command =
        HushwellPath() + " process " + dir.file("in.wav") + " " + dir.file("o.wav");
    // script(1) gives the program a terminal; what it drew comes back on script's output.
    RunResult tty = RunCommand({"/usr/bin/script", "-qec", command, "/dev/null"});
    EXPECT_EQ(tty.status, 0) << tty.out;
    EXPECT_NE(tty.out.find("100%"), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("x real time"), std::string::npos) << tty.out;
    RunResult quiet = RunCommand({"/usr/bin/script", "-qec", command + " -q", "/dev/null"});
    EXPECT_EQ(quiet.status, 0);
    // The percentage is part of each drawing of the bar, so a single % sign would show that one
    // was drawn.
    EXPECT_EQ(quiet.out.find('%'), std::string::npos) << quiet.out;
    // RunCommand sends standard error to a file, so here there is no terminal and no bar, even
    // without -q.
    RunResult plain = RunHushwell({"process", dir.file("in.wav"), dir.file("o.wav")});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    // A batch whose second file is refused once opened (six channels) still ends full.
    WriteAudio(dir.file("six.wav"),
               Audio{6, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(6 * 44100, 0, 5)});
    std::filesystem::create_directory(dir.file("out"));
    RunResult batch = RunCommand({"/usr/bin/script", "-qec",
                                  HushwellPath() + " process -j 1 --output-dir " + dir.file("out") +
                                      " " + dir.file("in.wav") + " " + dir.file("six.wav"),
                                  "/dev/null"});
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.out.find("100%"), std::string::npos) << batch.out;
    // The refused file counts as finished too; otherwise the count would stop at 1/2.
    EXPECT_NE(batch.out.find("2/2"), std::string::npos) << batch.out;
}

namespace {
// A stereo FLAC of `seconds` cut in half: the render is under way when the reading fails.
void WriteFlacCutInHalf(const std::string& path, int seconds) {
    WriteAudio(path, Audio{2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                           Noise(std::size_t(2 * 44100 * seconds), 16, 3)});
    std::string bytes = ReadBytes(path);
    // The header at the front stays whole, so the file still opens and states its full length, and
    // decoding fails only when the data runs out.
    WriteBytes(path, bytes.substr(0, bytes.size() / 2));
}
} // namespace

TEST(Commands, ABatchBarNeverFallsBackWhenAFileFailsPartWay) {
    TempDir dir;
    // The first chunks are written before the read fails.
    WriteFlacCutInHalf(dir.file("a.flac"), 4);
    std::filesystem::create_directory(dir.file("out"));
    RunResult batch = RunCommand(
        {"/usr/bin/script", "-qec",
         HushwellPath() + " process --output-dir " + dir.file("out") + " " + dir.file("a.flac"),
         "/dev/null"});
    EXPECT_EQ(batch.status, 1) << batch.out;
    // Each drawing of the bar in order: the share never falls, and the batch ends full.
    std::vector<int> shares;
    for (std::size_t at = batch.out.find('%'); at != std::string::npos;
         at = batch.out.find('%', at + 1)) {
        // Steps back over the digits in front of the % sign: for " 50%" it lands on the 5. If the
        // digits start the text, npos + 1 gives 0. A % with no digit before it leaves from equal
        // to at and is skipped.
        std::size_t from = batch.out.find_last_not_of("0123456789", at - 1) + 1;
        if (from < at) shares.push_back(std::stoi(batch.out.substr(from, at - from)));
    }
    // Needed before the checks below: a list of one share is sorted whatever it holds, and back()
    // on an empty one is undefined.
    ASSERT_GE(shares.size(), 2u) << batch.out;
    // Equal neighbours pass, since the bar may be drawn again at the same percentage.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << batch.out;
    EXPECT_EQ(shares.back(), 100) << batch.out;
}

TEST(Commands, OnATerminalAFailedRenderReportsOnALineOfItsOwn) {
    TempDir dir;
    WriteFlacCutInHalf(dir.file("in.flac"), 2);
    std::string command =
        HushwellPath() + " process " + dir.file("in.flac") + " " + dir.file("o.wav");
    RunResult tty = RunCommand({"/usr/bin/script", "-qec", command, "/dev/null"});
    EXPECT_EQ(tty.status, 1) << tty.out;
    // Finds the first drawing of the bar, which shows that the render had begun before the message
    // came.
    std::size_t bar = tty.out.find("x real time");
    std::size_t message = tty.out.find("hushwell: " + dir.file("in.flac"));
    ASSERT_NE(bar, std::string::npos) << tty.out;
    ASSERT_NE(message, std::string::npos) << tty.out;
    EXPECT_LT(bar, message);
    // The bar's line must be ended before the message is printed. A terminal may turn the newline
    // into "\r\n", but '\n' is still the last character.
    EXPECT_EQ(tty.out[message - 1], '\n') << tty.out;
    // The failed render leaves neither o.wav nor a pending file behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.flac"});
}

namespace {
// Width and height from a PNG's IHDR chunk.
bool PngSize(const std::string& bytes, std::uint32_t& w, std::uint32_t& h) {
    // The signature takes 8 bytes and the chunk's length and type 4 each, so the width starts at
    // byte 16 and the height at 20. Both end within the first 24 bytes.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    auto be = [&](std::size_t at) {
        // Going through uint8_t matters where char is signed. A width of 500 is stored as 00 00 01
        // F4, and F4 taken as a negative char would set all the higher bits.
        return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
               std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    w = be(16);
    h = be(20);
    return true;
}
} // namespace

TEST(Graph, WritesAPngOfTheRequestedSize) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::uint32_t w, h;
    } cases[] = {{{}, 500, 200},
                 {{"--size", "320x120", "--preset", "Metal"}, 320, 120},
                 {{"--set", "Target=1000", "--set", "width=400"}, 500, 200}};
    // All cases write to the same g.png, so the later runs also show that an existing picture is
    // replaced.
    for (const Case& c : cases) {
        std::vector<std::string> args{"graph", dir.file("g.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunHushwell(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::uint32_t w = 0, h = 0;
        // Zeroed sizes and the ASSERT keep a file that is not a PNG from being compared by its
        // numbers.
        ASSERT_TRUE(PngSize(ReadBytes(dir.file("g.png")), w, h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    EXPECT_EQ(RunHushwell({"graph", dir.file("h.png"), "--size", "0x5"}).status, 2);
    EXPECT_EQ(RunHushwell({"graph", dir.file("h.png"), "--preset", "Polka"}).status, 2);
    // The two refused runs must not leave an h.png, not even an empty one.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.png"});
}

TEST(Graph, RefusesSizesOutside56x31To8192x8192AndNamesThatAreNotPng) {
    TempDir dir;
    WriteBytes(dir.file("song.wav"), "a user's file");
    // Both lower limits at once: 56x31 is itself accepted, and 55x31 and 56x30 below are each one
    // short in a single direction.
    ASSERT_EQ(RunHushwell({"graph", dir.file("small.png"), "--size", "56x31"}).status, 0);
    // The widest picture at the least height tests the upper limit without the cost of 8192x8192.
    ASSERT_EQ(RunHushwell({"graph", dir.file("wide.png"), "--size", "8192x31"}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::string needle;
    } cases[] = {
        {{dir.file("a.png"), "--size", "55x31"}, "--size 55x31"},
        {{dir.file("a.png"), "--size", "56x30"}, "--size 56x30"},
        {{dir.file("a.png"), "--size", "1x1"}, "--size 1x1"},
        {{dir.file("a.png"), "--size", "8193x200"}, "--size 8193x200: expected WxH from 56x31"},
        {{dir.file("a.png"), "--size", "500x8193"}, "--size 500x8193"},
        {{dir.file("song.wav")}, "song.wav: the graph is written as PNG"},
        {{dir.file("picture")}, "picture: the graph is written as PNG"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"graph"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunHushwell(args);
        EXPECT_EQ(r.status, 2) << c.needle;
        // Position 0 means the message starts with the program's name, with nothing printed before
        // it.
        EXPECT_EQ(r.err.find("hushwell: "), 0u) << r.err;
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
    }
    // The name is refused before the file is opened for writing, so the contents survive.
    EXPECT_EQ(ReadBytes(dir.file("song.wav")), "a user's file");
    // Only the two accepted pictures and the user's file are there: neither a.png nor picture was
    // created.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"small.png", "song.wav", "wide.png"}));
}

TEST(Graph, ThePictureFollowsIntensityTargetAndWidthAlone) {
    TempDir dir;
    ASSERT_EQ(RunHushwell({"graph", dir.file("plain.png")}).status, 0);
    // The reference picture, drawn with default settings. Comparing whole files works only while
    // equal settings give equal bytes, so a date or other varying data in the PNG would break the
    // cases that expect no change.
    const std::string plain = ReadBytes(dir.file("plain.png"));
    const struct {
        const char* set;
        bool changes;
    } cases[] = {{"Intensity=50", true},         {"Target=800", true},
                 {"Width=3000", true},           {"Phase Adjust=0.02", false},
                 {"Bass Correction=300", false}, {"Vocal Reduction=1", false}};
    for (const auto& c : cases) {
        // The settings that leave the picture alone must still be accepted; a refusal would leave
        // the g.png of the case before in place and spoil the comparison.
        ASSERT_EQ(RunHushwell({"graph", dir.file("g.png"), "--set", c.set}).status, 0) << c.set;
        EXPECT_EQ(ReadBytes(dir.file("g.png")) != plain, c.changes) << c.set;
    }
}
