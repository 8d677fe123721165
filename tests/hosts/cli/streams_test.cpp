// Standard input and output, pipes and devices: the same audio as through files, for a
// container that streams (WAV, with its length left open) and one that does not (FLAC).
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

using namespace hwtest;

namespace {

// Runs the process command on standard input, standard output, pipes and a device, and holds the
// result against a run on named files. Each test starts with its own directory, which SetUp fills
// with the input audio and an automation file; outputs land there too and are decoded from there
// by name. Decoded samples are compared, not file bytes, so a WAV header with its length left open
// does not count as a difference.
class Streams : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        // Two channels of 3000 frames: 6000 interleaved values.
        WriteAudio(dir.file("in.wav"),
                   Audio{2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Noise(2 * 3000, 16, 21)});
        WriteBytes(dir.file("auto.txt"), "100 Target 1000\n2000 Width 900\n");
    }
    RunResult Shell(const std::string& line) { return RunShell(line, dir.path()); }
    std::vector<float> Samples(const std::string& name) {
        return ReadAudio(dir.file(name)).samples;
    }
};

} // namespace

TEST_F(Streams, PipesInAndOutGiveTheSameAudioAsFiles) {
    // The references must exist before the loop, one per container, so each streamed result is
    // compared with a file of its own type.
    ASSERT_EQ(RunHushwell({"process", "-q", dir.file("in.wav"), dir.file("file.wav")}).status, 0);
    ASSERT_EQ(RunHushwell({"process", "-q", dir.file("in.wav"), dir.file("file.flac")}).status, 0);
    struct Case {
        const char* line;
        const char* out;
        const char* reference;
    } cases[] = {
        {"cat D/in.wav | H process -q - --type wav - | cat > D/a.wav", "a.wav", "file.wav"},
        {"cat D/in.wav | H process -q - --type flac - | cat > D/b.flac", "b.flac", "file.flac"},
        {"H process -q - D/c.wav < D/in.wav", "c.wav", "file.wav"},
        {"H process -q D/in.wav --type WAV - > D/d.wav", "d.wav", "file.wav"},
        // Spelled as the help lists the types.
        {"H process -q D/in.wav --type .flac - > D/e.flac", "e.flac", "file.flac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult r = Shell(c.line);
        // A failed run ends the whole test here, since there may be no output to decode; a sample
        // mismatch below lets the remaining cases run.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FirstDifference(Samples(c.out), Samples(c.reference)), -1);
    }
}

TEST_F(Streams, AutomationFromStandardInputAndADeviceAsOutput) {
    ASSERT_EQ(RunHushwell({"process", "--automation", dir.file("auto.txt"), dir.file("in.wav"),
                           dir.file("file.wav")})
                  .status,
              0);
    // Only the automation is streamed here; the audio keeps its file names, so standard input has
    // one reader.
    RunResult r = Shell("H process --automation - D/in.wav D/piped.wav < D/auto.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstDifference(Samples("piped.wav"), Samples("file.wav")), -1);
    // The device keeps nothing to read back, so the exit status is the only evidence.
    r = RunHushwell({"process", dir.file("in.wav"), "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The second case names standard input twice, for the automation and for the audio.
TEST_F(Streams, StandardStreamsAreRefusedWhereTheyCannotWork) {
    struct Case {
        std::vector<std::string> args;
        const char* needle;
    } cases[] = {
        {{"process", dir.file("in.wav"), "-"}, "-: standard output needs --type EXT"},
        {{"process", "--automation", "-", "-", "--type", "wav", "-"}, "can be read once"},
        {{"process", "--output-dir", dir.path(), "-"}, "only with a single IN OUT"},
        {{"process", "--save-state", "-", dir.file("in.wav"), dir.file("x.wav")}, "give a file"},
    };
    for (const Case& c : cases) {
        RunResult r = RunHushwell(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        // The needle may stand anywhere in the message, so the wording around it is free to
        // change.
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
    }
}
