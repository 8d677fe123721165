// Every refusal: its message names the file or option, its exit status says usage (2) or
// failure (1), and nothing is written: no output, no hidden leftovers, an old output intact.
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace hwtest;

namespace {

// One row of the table of refusals: a command line, the exit status it must end with and a piece
// of the message it must print. An empty needle is found in whatever was printed, so such a row
// checks the status, the message's prefix and the folder.
struct Case {
    std::string label;
    std::vector<std::string> args; // "IN", "OUT", "D/" are replaced
    int status;
    std::string needle; // in stderr
};

// Gives each test a folder of its own, filled with inputs that are broken in one way each, beside
// a good one, in.wav. Tests take a Snapshot of the folder, run the program and compare, so
// whatever a test adds for itself has to be there before its first snapshot.
class Errors : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        Audio a{2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(2 * 3000, 0, 3)};
        WriteAudio(dir.file("in.wav"), a);
        Audio six{6, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(6 * 100, 0, 4)};
        WriteAudio(dir.file("six.wav"), six);
        // Sound as a file, and refused for its rate alone. Its plain 16-bit header is also what
        // rate0.wav is made from below.
        Audio slow{2, 4000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Noise(2 * 100, 16, 5)};
        WriteAudio(dir.file("slow.wav"), slow);
        WriteBytes(dir.file("text.wav"), "hello, this is text and not a sound file\n");
        WriteBytes(dir.file("empty.wav"), "");
        std::string whole = ReadBytes(dir.file("in.wav"));
        // The header still gives the full length while half of the bytes are there, which is how
        // the cut can be told.
        WriteBytes(dir.file("cut.wav"), whole.substr(0, whole.size() / 2));
        // A FLAC file cut short fails only when the reading reaches the cut.
        Audio flac{2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Noise(2 * 44100 * 2, 16, 7)};
        WriteAudio(dir.file("cut.flac"), flac);
        std::string flacBytes = ReadBytes(dir.file("cut.flac"));
        WriteBytes(dir.file("cut.flac"), flacBytes.substr(0, flacBytes.size() / 2));
        // Half an Ogg stream: its last page, which carries the length, is gone.
        Audio vorbis{2, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS, Noise(2 * 44100 * 4, 0, 6)};
        WriteAudio(dir.file("cut.ogg"), vorbis);
        std::string ogg = ReadBytes(dir.file("cut.ogg"));
        WriteBytes(dir.file("cut.ogg"), ogg.substr(0, ogg.size() / 2));
        WriteBytes(dir.file("bad-auto.txt"), "100 Target 1000\n50 Target 2000\n");
        WriteBytes(dir.file("garbled-auto.txt"), "100 Target\n");
        WriteBytes(dir.file("ambiguous-auto.txt"), "100 Cut / Boost 3\n");
        WriteBytes(dir.file("bad-state.plist"), "<plist><dict><key>x</key></plist>");
        // Two more names for in.wav. Comparing paths as text would miss both; the files themselves
        // have to be compared.
        std::filesystem::create_symlink(dir.file("in.wav"), dir.file("link.wav"));
        std::filesystem::create_hard_link(dir.file("in.wav"), dir.file("hard.wav"));
        // Not audio, just bytes to recognise: a refused or interrupted run that touched its output
        // would change them.
        WriteBytes(dir.file("old.wav"), "previous output");
        WriteBytes(dir.file("locked.wav"), "read-only output");
        std::filesystem::create_directory(dir.file("sub"));
        // A 16-bit stereo header that gives 0 Hz.
        std::string rate0 = ReadBytes(dir.file("slow.wav"));
        // In this header the sample rate is the four bytes at offset 24: 12 of RIFF and WAVE, 8 of
        // the fmt chunk's head, 2 of format tag and 2 of channel count. The string is built by
        // count because a literal would end at its first zero byte.
        rate0.replace(24, 4, std::string(4, '\0'));
        WriteBytes(dir.file("rate0.wav"), rate0);
        // A blocking open of a pipe for reading waits for a writer, and none comes here, so a
        // program that simply opened it would hang instead of failing.
        mkfifo(dir.file("sub/pipe.wav").c_str(), 0644);
        // This replaces the whole mode, leaving read permission for the owner, so it has to come
        // after the file's content is written.
        std::filesystem::permissions(dir.file("locked.wav"), std::filesystem::perms::owner_read);
        std::filesystem::create_directory(dir.file("folder.wav"));
    }
    // Replaces a leading D/ with the test's folder: D/in.wav becomes the path of in.wav there. The
    // prefix is looked for at the start of an argument, so --set=Target=3000 passes as it is.
    std::vector<std::string> Expand(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        for (const std::string& a : args)
            out.push_back(a.rfind("D/", 0) == 0 ? dir.file(a.substr(2)) : a);
        return out;
    }
    // The qualified name is needed: inside the class, plain Snapshot finds this member, which
    // hides the harness's function and takes no argument.
    std::vector<std::string> Snapshot() const { return hwtest::Snapshot(dir); }
};

} // namespace

TEST_F(Errors, EachBadRequestIsRefusedAndWritesNothing) {
    // The table is built inside the test because some needles contain the path of its temporary
    // folder. Each needle is a fragment that names the file, option or value at fault, so the
    // wording around it can change without breaking the row.
    const Case cases[] = {
        {"missing input", {"process", "D/missing.wav", "D/new.wav"}, 1, "missing.wav: cannot open"},
        {"text input",
         {"process", "D/text.wav", "D/new.wav"},
         1,
         "text.wav: not a readable audio file"},
        {"empty input", {"process", "D/empty.wav", "D/new.wav"}, 1, "empty.wav: empty"},
        {"truncated input", {"process", "D/cut.wav", "D/new.wav"}, 1, "cut.wav: truncated"},
        {"truncated ogg",
         {"process", "D/cut.ogg", "D/new.wav"},
         1,
         "cut.ogg: truncated: the end of the stream is missing"},
        {"six channels", {"process", "D/six.wav", "D/new.wav"}, 1, "six.wav: 6 channels"},
        {"4000 Hz", {"process", "D/slow.wav", "D/new.wav"}, 1, "slow.wav: sample rate 4000 Hz"},
        {"missing folder", {"process", "D/in.wav", "D/nowhere/new.wav"}, 1, "nowhere"},
        {"output is a folder",
         {"process", "D/in.wav", "D/folder.wav"},
         2,
         "folder.wav: is a folder, not a file; give a file name (or --output-dir"},
        {"output names a folder",
         {"process", "D/in.wav", "D/sub/"},
         2,
         "sub/: is a folder, not a file"},
        {"same file", {"process", "D/in.wav", "D/in.wav"}, 1, "in.wav: is the input file itself"},
        {"same via symlink", {"process", "D/in.wav", "D/link.wav"}, 1, "is the input file itself"},
        {"same via hard link",
         {"process", "D/hard.wav", "D/in.wav"},
         1,
         "is the input file itself"},
        {"old output, bad input", {"process", "D/text.wav", "D/old.wav"}, 1, "text.wav"},
        // The state would replace the audio: the names are compared, not only the files.
        {"state over a new output",
         {"process", "--save-state", "D/./new.wav", "D/in.wav", "D/new.wav"},
         2,
         "names the input or the output"},
        {"output over the state read",
         {"process", "--state", "D/good-state.wav", "D/in.wav", "D/good-state.wav"},
         1,
         "good-state.wav: is the file --state reads"},
        // A pipe nobody writes to, as input or automation, is refused at once.
        {"pipe as input",
         {"process", "D/sub/pipe.wav", "D/new.wav"},
         1,
         "pipe.wav: cannot open: is a pipe"},
        {"pipe as automation",
         {"process", "--automation", "D/sub/pipe.wav", "D/in.wav", "D/new.wav"},
         1,
         "pipe.wav: cannot read the automation file: is a pipe"},
        {"name too long",
         {"process", "D/in.wav", "D/" + std::string(252, 'n') + ".wav"},
         1,
         "name too long (256 bytes; a name in a folder has at most 255)"},
        {"rate 0 in the header",
         {"process", "D/rate0.wav", "D/new.wav"},
         1,
         "rate0.wav: the header's sample rate or channel count is not valid"},
        {"word for a parameter without value strings",
         {"process", "--set", "Intensity=Active", "D/in.wav", "D/new.wav"},
         2,
         "--set Intensity=Active: this parameter takes numbers only"},
        {"word that is not a value string",
         {"process", "--set", "Vocal Reduction=On", "D/in.wav", "D/new.wav"},
         2,
         "not a number nor one of its values \"Bypass\" (0) and \"Active\" (1)"},
        {"read-only output",
         {"process", "D/in.wav", "D/locked.wav"},
         1,
         "locked.wav: is read-only"},
        {"block size 0",
         {"process", "--block-size", "0", "D/in.wav", "D/new.wav"},
         2,
         "--block-size 0"},
        {"block size 8193",
         {"process", "--block-size", "8193", "D/in.wav", "D/new.wav"},
         2,
         "--block-size"},
        {"block size text",
         {"process", "--block-size", "0x10", "D/in.wav", "D/new.wav"},
         2,
         "--block-size"},
        {"format", {"process", "--format", "mp3", "D/in.wav", "D/new.wav"}, 2, "--format mp3"},
        {"format in flac",
         {"process", "--format", "float", "D/in.wav", "D/new.flac"},
         2,
         "--format float"},
        {"extension", {"process", "D/in.wav", "D/new.xyz"}, 2, "new.xyz: unknown output type"},
        {"type", {"process", "--type", "xyz", "D/in.wav", "D/new.wav"}, 2, "--type xyz: use .wav"},
        {"unknown parameter",
         {"process", "--set", "Loudness=3", "D/in.wav", "D/new.wav"},
         2,
         "unknown parameter"},
        {"parameter id 9",
         {"process", "--set", "9=1", "D/in.wav", "D/new.wav"},
         2,
         "no parameter with id 9"},
        {"shared name",
         {"process", "--set", "cut / boost=1", "D/in.wav", "D/new.wav"},
         2,
         "4 and 6"},
        {"nan value",
         {"process", "--set", "Target=nan", "D/in.wav", "D/new.wav"},
         2,
         "not a finite number"},
        {"inf value",
         {"process", "--set", "Target=inf", "D/in.wav", "D/new.wav"},
         2,
         "not a finite number"},
        {"unknown preset",
         {"process", "--preset", "Polka", "D/in.wav", "D/new.wav"},
         2,
         "--preset Polka"},
        {"preset 4", {"process", "--preset", "4", "D/in.wav", "D/new.wav"}, 2, "--preset 4"},
        {"automation order",
         {"process", "--automation", "D/bad-auto.txt", "D/in.wav", "D/new.wav"},
         1,
         "bad-auto.txt:2"},
        {"automation syntax",
         {"process", "--automation", "D/garbled-auto.txt", "D/in.wav", "D/new.wav"},
         1,
         "garbled-auto.txt:1"},
        {"automation name",
         {"process", "--automation", "D/ambiguous-auto.txt", "D/in.wav", "D/new.wav"},
         1,
         "4 and 6"},
        {"automation missing",
         {"process", "--automation", "D/none.txt", "D/in.wav", "D/new.wav"},
         1,
         "none.txt"},
        {"bad state",
         {"process", "--state", "D/bad-state.plist", "D/in.wav", "D/new.wav"},
         1,
         "bad-state.plist"},
        {"automation is a folder",
         {"process", "--automation", "D/folder.wav", "D/in.wav", "D/new.wav"},
         1,
         "folder.wav: cannot read the automation file: is a folder"},
        {"state is a folder",
         {"process", "--state", "D/folder.wav", "D/in.wav", "D/new.wav"},
         1,
         "folder.wav: cannot read the saved state: is a folder"},
        {"truncated flac", {"process", "D/cut.flac", "D/new.wav"}, 1, "cut.flac: "},
        {"state folder missing, known before the input is read",
         {"process", "--save-state", "D/nowhere/s.plist", "D/cut.flac", "D/new.wav"},
         1,
         "s.plist: cannot create a file in " + dir.file("nowhere/")},
        {"missing state",
         {"process", "--state", "D/none.plist", "D/in.wav", "D/new.wav"},
         1,
         "none.plist"},
        // Each --set takes one value; a second one is named as such, not taken for a file.
        {"two values for one --set",
         {"process", "--set", "0=1", "1=150", "D/in.wav", "D/new.wav"},
         2,
         "1=150 follows --set 0=1, but each --set takes one PARAM=VALUE: give --set 0=1 --set "
         "1=150\n"},
        {"two values for one --set=, then one file",
         {"process", "--set=Target=3000", "Width=2000", "D/in.wav"},
         2,
         "Width=2000 follows --set Target=3000, but each --set takes one PARAM=VALUE"},
        {"one file", {"process", "D/in.wav"}, 2, "IN OUT"},
        {"no file", {"process"}, 2, "process: expected IN OUT"},
        {"folder without inputs",
         {"process", "--output-dir", "D/"},
         2,
         "--output-dir needs at least one input"},
        {"unknown option", {"process", "--loud", "D/in.wav", "D/new.wav"}, 2, "--loud"},
        {"jobs 0", {"process", "-j", "0", "--output-dir", "D/", "D/in.wav"}, 2, "-j 0"},
        {"output folder missing",
         {"process", "--output-dir", "D/nowhere", "D/in.wav"},
         1,
         "--output-dir " + dir.file("nowhere") + ": not an existing folder"},
        {"output folder is a file",
         {"process", "--output-dir", "D/in.wav", "D/text.wav"},
         1,
         "in.wav: not an existing folder"},
        {"no command", {}, 2, ""},
        {"mistyped command",
         {"proces", "D/in.wav", "D/new.wav"},
         2,
         "proces: unknown command (use process, info"},
        {"missing component",
         {"process", "--component", "D/none.component", "D/in.wav", "D/new.wav"},
         1,
         "none.component"},
    };
    // A state the component takes, under a name that could be an output's.
    ASSERT_EQ(RunHushwell({"process", "--save-state", dir.file("good-state.wav"),
                           dir.file("in.wav"), dir.file("made.wav")})
                  .status,
              0);
    // Only the state is wanted from that run. It has to exist before the loop, since the row that
    // names it as both state and output is about a state that could be read.
    std::filesystem::remove(dir.file("made.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Taken anew for each row, so a file left behind fails the row that left it and not the
        // ones after it.
        std::vector<std::string> before = Snapshot();
        RunResult r = RunHushwell(Expand(c.args));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
        // Position 0, not merely found: the message has to be the first thing on standard error,
        // with nothing printed before it.
        EXPECT_EQ(r.err.find("hushwell: "), 0u) << r.err;
        // Compared after refusals of every kind in the table, this catches a new.wav that should
        // not exist as well as a changed old.wav or locked.wav.
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(Errors, AStateLargerThan16MiBIsRefusedWithoutReadingItWhole) {
    // Sparse files elsewhere: the fixture's folder is read whole for its snapshots.
    TempDir big;
    // 16 * 1048576 = 16777216 bytes. The rows probe both sides of the limit: one byte more is
    // refused for its size, while exactly this many are read and then refused for what they
    // contain.
    const std::uintmax_t kLimit = 16u << 20;
    // The newline belongs to the needle, so the message has to end there, with no further reason
    // after it.
    const std::string kTooLarge =
        "cannot read the saved state: larger than 16 MiB, the most it may hold\n";
    // The size is cast before the shift in the 3 GiB row because 3 << 30 does not fit a 32-bit
    // int. A size of 0 serves as the mark for standard input, so an empty state file cannot be a
    // row here.
    const struct {
        std::string label;
        std::uintmax_t size; // of a file of zeros; 0: standard input from /dev/zero
        std::string says;
    } cases[] = {
        {"one byte over", kLimit + 1, kTooLarge},
        {"3 GiB", std::uintmax_t(3) << 30, kTooLarge},
        {"a stream without end", 0, kTooLarge},
        {"just the limit, read and refused as a state", kLimit, "not a saved state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string state = big.file("state.plist");
        if (c.size) {
            WriteBytes(state, "");
            // Extending the file leaves a hole that reads as zeros and takes next to no disk
            // space, so even the 3 GiB row is quick to set up. The call sets the size outright,
            // whatever the row before left.
            std::filesystem::resize_file(state, c.size);
        }
        // The stream goes through a shell for its redirection. exec puts the program in the
        // shell's place, so the status is the program's own, and the single quotes keep a path
        // with spaces in one piece. /dev/zero has no end, so a program that read up to the end
        // before checking the size would not return.
        RunResult r = c.size ? RunHushwell({"process", "--state", state, dir.file("in.wav"),
                                            dir.file("new.wav")})
                             : RunCommand({"/bin/sh", "-c",
                                           "exec '" + HushwellPath() + "' process --state - '" +
                                               dir.file("in.wav") + "' '" + dir.file("new.wav") +
                                               "' </dev/zero"});
        EXPECT_EQ(r.status, 1) << r.err;
        // The message names a stream in words, not by the - given on the command line.
        const std::string shown = c.size ? state : "standard input";
        EXPECT_EQ(r.err.rfind("hushwell: " + shown + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("new.wav")));
    }
}

TEST_F(Errors, ABadNameInTheAutomationIsReportedOnceForAWholeBatch) {
    std::filesystem::create_directory(dir.file("out"));
    // slow.wav would be refused for its 4000 Hz if it were looked at on its own, so the single
    // expected line also shows that the automation's error comes in place of messages about the
    // inputs.
    RunResult r = RunHushwell({"process", "--automation", dir.file("ambiguous-auto.txt"),
                               "--output-dir", dir.file("out"), dir.file("in.wav"),
                               dir.file("hard.wav"), dir.file("slow.wav")});
    EXPECT_EQ(r.status, 1);
    const std::string line = "hushwell: " + dir.file("ambiguous-auto.txt") +
                             ":1: \"Cut / Boost\" names parameters 4 and 6; give the id or "
                             "\"Bass Cut / Boost\" (4) and \"Treble Cut / Boost\" (6)\n";
    // The whole of standard error is compared: the same line repeated for a second input would
    // fail here, where a search for it would pass.
    EXPECT_EQ(r.err, line);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

TEST_F(Errors, AFullDiskFailsAndKeepsTheOldOutput) {
    // A file-size limit makes every write past 64 KiB fail, as a full disk would. Float, and
    // the 16 and 24 bits whose bytes are made outside the library, in mono and stereo.
    for (int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24})
        for (int channels : {1, 2}) {
            // One second of sound is enough to cross the limit in each case: the smallest, 16-bit
            // mono, has 44100 * 2 = 88200 bytes of samples against 65536.
            Audio big{channels, 44100, SF_FORMAT_WAV | subtype, Noise(channels * 44100, 0, 9)};
            WriteAudio(dir.file("big.wav"), big);
            std::vector<std::string> before = Snapshot();
            // prlimit sets the limit and then runs the program under it, so the test's own process
            // can go on writing larger files.
            RunResult r = RunCommand({"/usr/bin/prlimit", "--fsize=65536", HushwellPath(),
                                      "process", dir.file("big.wav"), dir.file("old.wav")});
            // At the limit the kernel also sends SIGXFSZ, which by default ends the process.
            // Status 1 and the message below need the program to survive that and see the failed
            // write.
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err,
                      "hushwell: " + dir.file("old.wav") + ": write failed: File too large\n");
            EXPECT_EQ(Snapshot(), before);
        }
}

namespace {

// Starts a render of `src` into `dst` in one-frame blocks, with the interrupting signals at
// their defaults except `ignored` (0: none), which the program inherits as ignored, as under
// nohup. Returns once the hidden output exists, so that a signal meets a render in progress.
pid_t StartLongRender(const std::string& watched, const std::vector<std::string>& tail, int ignored,
                      const std::string& errFile = "") {
    std::vector<std::string> args{HushwellPath(), "process", "--block-size", "1"};
    args.insert(args.end(), tail.begin(), tail.end());
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn is
    // done. posix_spawn takes pointers to non-const char and finds the end by the null added last.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the file as its descriptor 2, so the caller can read the messages once the
    // program has ended. Keep it outside the watched folder, where it would count as output.
    if (!errFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so a test run started with SIGINT ignored would
    // hand that on and the signal would do nothing. Resetting the three makes the outcome
    // independent of how the tests were started; the one to be ignored must stay out of the set,
    // or the reset would undo it.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sig != ignored) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without this flag the set above has no effect.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // The child inherits what this process ignores, so the signal is ignored here just for the
    // spawn and put back straight after. The setting holds for the whole test process, so keep the
    // span between the two calls short.
    if (ignored) sigaction(ignored, &ignore, &previous);
    pid_t pid = 0;
    // The result is an error number, 0 for success; errno is not the place to look. The null
    // environment starts the program without environment variables.
    int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), nullptr);
    if (ignored) sigaction(ignored, &previous, nullptr);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The caller
    // gets the pid either way and must wait for it.
    EXPECT_TRUE(WaitUntilWritingInto(pid, watched));
    return pid;
}

// Blocks until the program ends, then gives its exit status. A program that died of a signal has
// none and fails the check, so an expected 130 means that it caught the signal and left by itself
// with that number.
int WaitForExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
}

Audio LongInput() {
    // A long file and one-frame blocks keep the program busy until the signal comes.
    return Audio{2, 192000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(2 * 192000 * 20, 0, 11)};
}

} // namespace

TEST_F(Errors, InterruptLeavesNothingBehind) {
    WriteAudio(dir.file("long.wav"), LongInput());
    // Taken after long.wav is written and before the render starts, so it holds the input and the
    // old output but no hidden file.
    std::vector<std::string> before = Snapshot();
    pid_t pid = StartLongRender(dir.path(), {dir.file("long.wav"), dir.file("old.wav")}, 0);
    kill(pid, SIGINT);
    // 130 is 128 + 2, the number of SIGINT, as a shell reports a command ended by it.
    EXPECT_EQ(WaitForExit(pid), 130);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(Errors, ATerminationRequestEndsAsTheSignalWouldAndLeavesNothing) {
    WriteAudio(dir.file("long.wav"), LongInput());
    std::vector<std::string> before = Snapshot();
    pid_t pid = StartLongRender(dir.path(), {dir.file("long.wav"), dir.file("old.wav")}, 0);
    kill(pid, SIGTERM);
    // 128 + 15 = 143, and again reached by a normal exit, which WaitForExit checks.
    EXPECT_EQ(WaitForExit(pid), 128 + SIGTERM);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(Errors, AnInterruptedBatchReportsOnlyTheFilesItStarted) {
    WriteAudio(dir.file("long.wav"), LongInput());
    std::filesystem::create_directory(dir.file("out"));
    std::filesystem::create_directory(dir.file("more"));
    std::filesystem::copy(dir.file("long.wav"), dir.file("more/long2.wav"));
    // With one job the second file cannot begin while the first is being rendered, which makes the
    // counts below certain. The folder watched is the output's, and the copy and the messages go
    // to another one, so that out holds nothing but what the program puts there.
    pid_t pid = StartLongRender(dir.file("out"),
                                {"-j", "1", "--output-dir", dir.file("out"), dir.file("long.wav"),
                                 dir.file("more/long2.wav")},
                                0, dir.file("more/err.txt"));
    kill(pid, SIGINT);
    EXPECT_EQ(WaitForExit(pid), 130);
    std::string err = ReadBytes(dir.file("more/err.txt"));
    // The two files add up as 0 processed, 1 failed by the interruption and 1 not started. The
    // second is counted but not named, as nothing was done with it.
    EXPECT_EQ(err, "hushwell: processed 0 of 2 file(s) into " + dir.file("out") +
                       "; interrupted, 1 not started; failed:\n  " + dir.file("long.wav") +
                       ": interrupted\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

TEST_F(Errors, OneSignalEndsAWaitOnASilentStandardInput) {
    // The pipe stays silent for 2 s; a signal swallowed would end in "empty file" after it.
    RunResult r =
        RunCommand({"/bin/sh", "-c",
                    "sleep 2 </dev/null | '" + HushwellPath() + "' process - '" +
                        dir.file("new.wav") + "' & p=$!; sleep 0.3; kill -TERM $p; wait $p"});
    EXPECT_EQ(r.status, 128 + SIGTERM);
    // The shell reports 143 for a death by the signal too, so it is this message that shows the
    // program caught it.
    EXPECT_EQ(r.err, "hushwell: standard input: interrupted\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.wav")));
}

TEST_F(Errors, AKillThatCannotBeCaughtLeavesNothingBehind) {
    WriteAudio(dir.file("long.wav"), LongInput());
    std::vector<std::string> before = Snapshot();
    pid_t pid = StartLongRender(dir.path(), {dir.file("long.wav"), dir.file("old.wav")}, 0);
    // No handler or destructor runs after SIGKILL, so the program has no chance to delete
    // anything: its unfinished output has to be of a kind that vanishes with the process.
    kill(pid, SIGKILL);
    int status = 0;
    // Waited for here and not through WaitForExit, which expects a normal exit. The wait also
    // ensures that the process is gone before the folder is compared.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(Errors, AHangUpIgnoredAsUnderNohupDoesNotStopTheRender) {
    Audio input = LongInput();
    WriteAudio(dir.file("long.wav"), input);
    // The program starts with SIGHUP ignored. If it installed its handler without looking at that,
    // the signal below would interrupt the render.
    pid_t pid = StartLongRender(dir.path(), {dir.file("long.wav"), dir.file("new.wav")}, SIGHUP);
    kill(pid, SIGHUP);
    // This waits for the whole render, one frame at a time. The frame count then tells a finished
    // output from one that ended early with status 0.
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_EQ(ReadAudio(dir.file("new.wav")).frames(), input.frames());
}
