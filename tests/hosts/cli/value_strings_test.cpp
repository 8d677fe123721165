// A parameter's value strings ("Bypass", "Active") in an automation file, as --set takes them.
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

using namespace hwtest;

TEST(ValueStrings, AnAutomationLineTakesThemAsItsValue) {
    TempDir dir;
    WriteAudio(dir.file("in.wav"),
               Audio{2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(2 * 4000, 0, 41)});
    auto render = [&](const std::string& automation, const std::string& name) {
        WriteBytes(dir.file("auto.txt"), automation);
        RunResult r = RunHushwell(
            {"process", "--automation", dir.file("auto.txt"), dir.file("in.wav"), dir.file(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return ReadAudio(dir.file(name)).samples;
    };
    // "Active" is value 1 of the switch, "Bypass" value 0, in any case; ids name it too.
    EXPECT_EQ(FirstDifference(render("1000 Vocal Reduction Active\n3000 0 bypass\n", "words.wav"),
                              render("1000 Vocal Reduction 1\n3000 0 0\n", "numbers.wav")),
              -1);
    EXPECT_NE(FirstDifference(render("1000 Vocal Reduction Active\n", "active.wav"),
                              render("1000 Vocal Reduction Bypass\n", "bypass.wav")),
              -1);

    // A word the parameter does not have is the file's fault, named by its line.
    const struct {
        std::string line, err;
    } cases[] = {
        {"0 Vocal Reduction On\n",
         ":2: Vocal Reduction On: not a number nor one of its values \"Bypass\" (0) and "
         "\"Active\" (1)"},
        {"0 Width Active\n", ":2: Width Active: this parameter takes numbers only"},
        {"0 Loudness Active\n", ":2: unknown parameter \"Loudness\""},
    };
    for (const auto& c : cases) {
        WriteBytes(dir.file("bad.txt"), "# first\n" + c.line);
        RunResult r = RunHushwell({"process", "--automation", dir.file("bad.txt"),
                                   dir.file("in.wav"), dir.file("never.wav")});
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.err, "hushwell: " + dir.file("bad.txt") + c.err + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.wav")));
}
