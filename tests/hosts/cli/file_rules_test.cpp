// Which files a run may write, beyond IN and OUT: standard output as the shell opened it
// (appended to, opened over a file, closed, or onto a file the run reads), and a
// --save-state file that another option names.
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

using namespace hwtest;

namespace {

// Every test gets its own directory holding a stereo noise file and a one-line automation file. A
// test runs command lines through the shell, because the redirections are what is under test, then
// compares exit status, standard error and the directory's contents. A snapshot taken before a run
// and compared after it shows that a refused run left the files as they were.
class FileRules : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        // 2 * 3000 samples over two channels make 3000 frames, the count the closed-output test
        // expects back.
        WriteAudio(dir.file("in.wav"),
                   Audio{2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Noise(2 * 3000, 16, 31)});
        WriteBytes(dir.file("auto.txt"), "100 Target 1000\n");
    }
    RunResult Shell(const std::string& line) { return RunShell(line, dir.path()); }
    // The qualified name is needed: inside the class, a plain Snapshot would find this member,
    // which takes no argument, and not the harness function.
    std::vector<std::string> Snapshot() const { return hwtest::Snapshot(dir); }
};

} // namespace

TEST_F(FileRules, StandardOutputOnAFileThatIsNotFreshGetsTheContainerWholeWhereTheShellLeftIt) {
    // What the same settings write to a file of their own.
    for (const char* type : {"wav", "flac", "aiff", "au"}) {
        SCOPED_TRACE(type);
        const std::string ref = "ref." + std::string(type);
        // No --type is given here, so the container follows from the extension in the name; the
        // shell runs below write to "-", which has none, and must name it.
        ASSERT_EQ(RunHushwell({"process", "-q", dir.file("in.wav"), dir.file(ref)}).status, 0);
        const std::string whole = ReadBytes(dir.file(ref));
        // The filler is 100 bytes longer than the output, so exactly 100 'z' bytes must survive
        // behind it in the "over" case.
        const std::string before = "earlier bytes\n", longer(whole.size() + 100, 'z');
        WriteBytes(dir.file("appended"), before);
        WriteBytes(dir.file("over"), longer);
        // Both names are left over from the previous container type. Without the removal, ">>
        // D/new" would append to that older output and no longer test a new file.
        std::filesystem::remove(dir.file("fresh"));
        std::filesystem::remove(dir.file("new"));
        const std::string run = "H process -q D/in.wav --type " + std::string(type) + " - ";
        struct Case {
            std::string redirect, file, expected;
        } cases[] = {
            {"> D/fresh", "fresh", whole},
            {">> D/new", "new", whole},
            {">> D/appended", "appended", before + whole},
            // Opened without truncating: what lies past the output stays.
            {"1<> D/over", "over", whole + longer.substr(whole.size())},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.redirect);
            RunResult r = Shell(run + c.redirect);
            ASSERT_EQ(r.status, 0) << r.err;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole audio files.
            EXPECT_TRUE(ReadBytes(dir.file(c.file)) == c.expected);
        }
    }
}

TEST_F(FileRules, StandardOutputOntoAFileTheRunReadsIsRefusedAndTheFileKept) {
    const std::string input = "standard output: is the input file itself; refusing to overwrite it";
    // The input is recognised by the file itself and not by its path: it is also reached through
    // "-" and through a second hard link.
    const struct {
        std::string line, message;
    } cases[] = {
        {"H process D/in.wav --type wav - 1<> D/in.wav", input},
        {"H process D/in.wav --type wav - >> D/in.wav", input},
        {"H process - --type wav - < D/in.wav 1<> D/in.wav", input},
        {"ln D/in.wav D/hard.wav; H process D/hard.wav --type wav - 1<> D/in.wav", input},
        {"H process --automation D/auto.txt D/in.wav --type wav - 1<> D/auto.txt",
         "standard output: is the file --automation reads; refusing to overwrite it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The ln in one case fails if the name already exists, and the snapshot must be taken
        // without it.
        std::filesystem::remove(dir.file("hard.wav"));
        const std::vector<std::string> before = Snapshot();
        RunResult r = Shell(c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "hushwell: " + c.message + "\n");
        // The link made by the case's own command is dropped before comparing, since the earlier
        // snapshot did not hold it; the data stays under in.wav.
        std::filesystem::remove(dir.file("hard.wav"));
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(FileRules, AStandardOutputThatCannotBeWrittenIsRefusedBeforeTheRun) {
    const std::string why =
        ": standard output is closed (or open only for reading); redirect it to a file or a pipe\n";
    const struct {
        std::string line, err;
    } cases[] = {
        {"H process D/in.wav --type wav - >&-", "hushwell: -" + why},
        {"H process D/in.wav --type wav - 1< D/auto.txt", "hushwell: -" + why},
        {"H info >&-", "hushwell: info" + why},
    };
    // One snapshot serves all cases, as none of them may change anything.
    const std::vector<std::string> before = Snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult r = Shell(c.line);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Snapshot(), before);
    }
    // A closed standard output that no audio goes to changes nothing for a file OUT.
    RunResult r = Shell("H process -q D/in.wav D/out.wav >&-");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAudio(dir.file("out.wav")).frames(), 3000);
}

TEST_F(FileRules, SaveStateNamingAFileTheRunReadsOrWritesIsRefused) {
    // The target is relative, so it resolves from the directory the link lies in.
    std::filesystem::create_symlink("auto.txt", dir.file("link.txt"));
    std::filesystem::create_hard_link(dir.file("auto.txt"), dir.file("hard.txt"));
    const std::string automation = "names the --automation file";
    const struct {
        std::string line, needle;
    } cases[] = {
        {"H process --automation D/auto.txt --save-state D/auto.txt D/in.wav D/out.wav",
         "--save-state " + dir.file("auto.txt") + ": " + automation},
        {"H process --automation D/auto.txt --save-state D/link.txt D/in.wav D/out.wav",
         automation},
        {"H process --automation D/hard.txt --save-state D/auto.txt D/in.wav D/out.wav",
         automation},
        {"H process --automation D/./auto.txt --save-state D/sub/../auto.txt D/in.wav D/out.wav",
         automation},
        {"H process --automation - --save-state D/auto.txt D/in.wav D/out.wav < D/auto.txt",
         automation},
        // Standard streams stand for the files they are redirected to.
        {"H process --save-state D/in.wav - D/out.wav < D/in.wav", "names the input or the output"},
        {"H process --save-state D/auto.txt D/in.wav --type wav - > D/auto.txt",
         "names the input or the output"},
    };
    // The path D/sub/../auto.txt resolves only if sub exists. It is made before the first
    // snapshot, so it is not seen as a change.
    std::filesystem::create_directory(dir.file("sub"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Restores the contents for each case, since a "> D/auto.txt" redirection empties the file
        // before the program starts.
        WriteBytes(dir.file("auto.txt"), "100 Target 1000\n");
        const std::vector<std::string> before = Snapshot();
        RunResult r = Shell(c.line);
        EXPECT_EQ(r.status, 2);
        // Only the first case pins the option and path as well; the others look for the reason
        // alone.
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
        // The shell empties a file redirected to; the run must change nothing else.
        if (c.line.find("> D/auto.txt") == std::string::npos) {
            EXPECT_EQ(Snapshot(), before);
        }
    }
}
