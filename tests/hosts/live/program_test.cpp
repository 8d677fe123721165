// The live program end to end over the fake server (fake_live.cpp): the one-line status, the
// saved state across runs and signals, a damaged state set aside, the state options, --list,
// and no display library with --no-editor.
#include "hushwell_ParameterIds.h"
#include "session/Instance.h"
#include "temp_dir.h"
#include "x_session.h"

#include <AppKit/HWWindowHost.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The program with its configuration folder in a scratch folder.
struct LiveRun {
    hwtest::TempDir dir;
    std::string config = dir.path() + "/config";
    std::string statePath = config + "/hushwell/live.plist";
    std::string errors = dir.file("stderr");
    LiveRun() { ::setenv("XDG_CONFIG_HOME", config.c_str(), 1); }
    ~LiveRun() { ::unsetenv("XDG_CONFIG_HOME"); }

    std::unique_ptr<hwtest::Child> start(std::vector<std::string> args,
                                         const std::string& display = "") {
        args.insert(args.begin(), {HW_TEST_FAKE_LIVE, "--component", HW_TEST_BUNDLE});
        return std::make_unique<hwtest::Child>(args, display, errors);
    }
    // Runs until the status line, then ends it with `sig`; the exit status.
    int runUntil(int sig, std::vector<std::string> args, std::string* status = nullptr,
                 std::string* maps = nullptr) {
        auto child = start(std::move(args));
        std::optional<std::string> line = child->readLine(20s);
        if (status) *status = line.value_or("");
        if (maps) *maps = hwtest::ReadBytes("/proc/" + std::to_string(child->pid()) + "/maps");
        child->signal(sig);
        return child->wait(20s);
    }
    std::string errorText() const { return hwtest::ReadBytes(errors); }
};

float SavedParameter(const std::string& path, AudioUnitParameterID id) {
    hwsession::Instance instance(hwsession::LoadComponent(HW_TEST_BUNDLE));
    instance.restoreState(hwtest::ReadBytes(path), path);
    return instance.parameter(id);
}

} // namespace

TEST(LiveProgram, SaysWhereItRunsAndKeepsTheStateAcrossSignals) {
    LiveRun run;
    std::string status;
    EXPECT_EQ(run.runUntil(SIGTERM, {"--no-editor", "--set", "Target=3000"}, &status), 143);
    EXPECT_EQ(status, "hushwell live: sink 'hushwell' -> fake-output, 48000 Hz, quantum 256");
    EXPECT_EQ(SavedParameter(run.statePath, kParam_Target), 3000.0f);
    // Started again without --set, the value is back; each ending signal saves.
    for (int sig : {SIGINT, SIGHUP}) {
        EXPECT_EQ(run.runUntil(sig, {"--no-editor"}), 128 + sig);
        EXPECT_EQ(SavedParameter(run.statePath, kParam_Target), 3000.0f) << sig;
    }
    EXPECT_EQ(run.errorText(), "");
}

// The user's instance runs at the server's rate, so that its ranges (and the notes on values
// outside them) are those of what is heard: Treble Correction reaches half the rate, 24000 Hz
// at 48000 and 22050 at 44100.
TEST(LiveProgram, TheUsersInstanceTakesTheServersRate) {
    const std::string note = "hushwell: note: --set Treble Correction=23000 is outside its range "
                             "11025 to 22050 Hz";
    struct Case {
        const char* rates;
        std::string status, errors;
    };
    for (const Case& c :
         {Case{"48000", "48000", ""}, Case{"44100", "44100", note + "; passed on unchanged\n"},
          Case{"48000,44100", "48000", note + " at 44100 Hz; passed on unchanged\n"}}) {
        SCOPED_TRACE(c.rates);
        LiveRun run;
        ::setenv("HW_FAKE_RATES", c.rates, 1);
        auto child = run.start({"--no-editor", "-v", "--set", "Treble Correction=23000"});
        ::unsetenv("HW_FAKE_RATES");
        EXPECT_EQ(child->readLine(20s), "hushwell live: sink 'hushwell' -> fake-output, " +
                                            c.status + " Hz, quantum 256");
        if (std::string(c.rates).find(',') != std::string::npos) {
            std::string format;
            while (std::optional<std::string> line = child->readLine(20s)) {
                if (line->rfind("format: ", 0) != 0) continue;
                format = *line;
                break;
            }
            EXPECT_EQ(format, "format: 44100 Hz, quantum 256");
            // Heard on the main thread beside the server's word of it.
            for (int i = 0; i < 100 && run.errorText().empty(); ++i)
                std::this_thread::sleep_for(50ms);
        }
        child->signal(SIGTERM);
        EXPECT_EQ(child->wait(20s), 143);
        EXPECT_EQ(run.errorText(), c.errors);
    }
}

// A server with no descriptor for its events is polled from the run loop.
TEST(LiveProgram, HearsAServerWithoutAnEventDescriptor) {
    LiveRun run;
    ::setenv("HW_FAKE_NO_DESCRIPTOR", "1", 1);
    std::string status;
    EXPECT_EQ(run.runUntil(SIGTERM, {"--no-editor"}, &status), 143);
    ::unsetenv("HW_FAKE_NO_DESCRIPTOR");
    EXPECT_EQ(status, "hushwell live: sink 'hushwell' -> fake-output, 48000 Hz, quantum 256");
}

// A failure the server reports ends live with status 1, the state saved.
TEST(LiveProgram, AServerErrorEndsLiveWithTheStateSaved) {
    LiveRun run;
    ::setenv("HW_FAKE_ERROR", "1", 1);
    auto child = run.start({"--no-editor", "--set", "Target=2800"});
    const int status = child->wait(20s);
    ::unsetenv("HW_FAKE_ERROR");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run.errorText(), "hushwell: fake: the server went away\n");
    EXPECT_EQ(SavedParameter(run.statePath, kParam_Target), 2800.0f);
}

// A second signal ends live at once, even when the server will not stop.
TEST(LiveProgram, ASecondSignalEndsAStuckLive) {
    LiveRun run;
    ::setenv("HW_FAKE_STUCK_STOP", "1", 1);
    auto child = run.start({"--no-editor"});
    ASSERT_TRUE(child->readLine(20s));
    ::unsetenv("HW_FAKE_STUCK_STOP");
    child->signal(SIGINT);
    EXPECT_EQ(child->readLine(20s), "fake: stuck in stop"); // the first one was heard
    child->signal(SIGINT);
    EXPECT_EQ(child->wait(20s), 128 + SIGINT);
}

TEST(LiveProgram, NoEditorLoadsNoDisplayLibrary) {
    LiveRun run;
    std::string maps;
    EXPECT_EQ(run.runUntil(SIGTERM, {"--no-editor"}, nullptr, &maps), 143);
    EXPECT_NE(maps.find("hushwell.so"), std::string::npos); // the maps were read
    EXPECT_EQ(maps.find("libX11"), std::string::npos);
    EXPECT_EQ(maps.find("libxcb"), std::string::npos);
    EXPECT_EQ(maps.find("hushwell-live-window"), std::string::npos);
}

TEST(LiveProgram, DamagedStateIsSetAsideAndLiveStartsFromTheDefaults) {
    LiveRun run;
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>data</key>";
    std::filesystem::create_directories(run.config + "/hushwell");
    hwtest::WriteBytes(run.statePath, damaged);
    EXPECT_EQ(run.runUntil(SIGTERM, {"--no-editor"}), 143);
    const std::string errors = run.errorText();
    EXPECT_NE(errors.find(run.statePath), std::string::npos) << errors;
    EXPECT_NE(errors.find("set aside as " + run.statePath + ".damaged-"), std::string::npos)
        << errors;
    std::string aside;
    for (const auto& e : std::filesystem::directory_iterator(run.config + "/hushwell"))
        if (e.path().filename().string().rfind("live.plist.damaged-", 0) == 0)
            aside = e.path().string();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(hwtest::ReadBytes(aside), damaged);
    // The defaults, saved in its place.
    hwsession::Instance fresh(hwsession::LoadComponent(HW_TEST_BUNDLE));
    EXPECT_EQ(SavedParameter(run.statePath, kParam_Target), fresh.parameter(kParam_Target));
}

TEST(LiveProgram, StateOptionsNameWhereItStartsAndWhereItSaves) {
    LiveRun run;
    const std::string from = run.dir.file("from.plist"), to = run.dir.file("to.plist");
    {
        hwsession::Instance instance(hwsession::LoadComponent(HW_TEST_BUNDLE));
        instance.setParameter(kParam_Width, 1234);
        hwtest::WriteBytes(from, instance.saveState());
    }
    EXPECT_EQ(run.runUntil(SIGTERM, {"--no-editor", "--state", from, "--save-state", to, "--set",
                                     "Target=2500"}),
              143);
    EXPECT_EQ(SavedParameter(to, kParam_Width), 1234.0f);
    EXPECT_EQ(SavedParameter(to, kParam_Target), 2500.0f);
    EXPECT_FALSE(std::filesystem::exists(run.statePath));
    // A damaged --state is the user's own file: an error, left where it is.
    hwtest::WriteBytes(from, "not a state");
    auto child = run.start({"--no-editor", "--state", from});
    EXPECT_EQ(child->wait(20s), 1);
    EXPECT_EQ(hwtest::ReadBytes(from), "not a state");
}

TEST(LiveProgram, ListsTheOutputsItCouldForwardTo) {
    LiveRun run;
    auto child = run.start({"--list"});
    const std::vector<std::string> lines = child->readUntilEnd(20s);
    EXPECT_EQ(child->wait(20s), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"* fake-output\tFake output",
                                               "  fake-other\tAnother output"}));
}

// The editor attached, in a real window: the display libraries are loaded then, and closing the
// window ends live with the state saved, unless --keep-running, which goes on to a signal.
TEST(LiveProgram, ClosingTheWindowEndsLiveUnlessKeptRunning) {
    hwtest::XServer x;
    ASSERT_FALSE(x.display().empty()) << x.why();
    for (bool keep : {false, true}) {
        LiveRun run;
        std::vector<std::string> args{"-v", "--set", "Width=1500"};
        if (keep) args.push_back("--keep-running");
        auto child = run.start(args, x.display());
        std::string window, status;
        while ((window.empty() || status.empty()) && child->started()) {
            std::optional<std::string> line = child->readLine(30s);
            if (!line) break;
            if (line->rfind("ready: window ", 0) == 0) window = line->substr(14);
            if (line->rfind("hushwell live: ", 0) == 0) status = *line;
        }
        ASSERT_FALSE(window.empty()) << run.errorText();
        EXPECT_FALSE(status.empty());
        const std::string maps =
            hwtest::ReadBytes("/proc/" + std::to_string(child->pid()) + "/maps");
        EXPECT_NE(maps.find("libX11"), std::string::npos);
        std::string error;
        ASSERT_TRUE(HWWindowHost::requestClose(x.display(), std::stoul(window, nullptr, 16), error))
            << error;
        if (keep) {
            std::optional<std::string> line;
            while ((line = child->readLine(30s)) && *line != "window closed; live keeps running") {
            }
            EXPECT_TRUE(line) << "no word of the window's closing";
            child->signal(SIGTERM);
            EXPECT_EQ(child->wait(30s), 143);
        } else {
            EXPECT_EQ(child->wait(30s), 0);
        }
        EXPECT_EQ(SavedParameter(run.statePath, kParam_Width), 1500.0f) << keep;
    }
}

// The panel edits the running instance: Bypass clicked in the window is heard at once, -v
// prints the change, and the state saved on the way out holds it.
TEST(LiveProgram, TheWindowEditsWhatIsHeard) {
    hwtest::XServer x;
    ASSERT_FALSE(x.display().empty()) << x.why();
    LiveRun run;
    auto child = run.start({"-v"}, x.display());
    std::string window;
    bool processed = false;
    while (window.empty() || !processed) {
        std::optional<std::string> line = child->readLine(30s);
        ASSERT_TRUE(line) << run.errorText();
        if (line->rfind("ready: window ", 0) == 0) window = line->substr(14);
        processed |= *line == "xrun: output is processed";
    }
    // Bypass (20, 24, 130 x 28 in the panel, y up; the panel is 440 high).
    ASSERT_EQ(hwtest::Run({"xdotool", "mousemove", "--window", window, "85", "402", "click", "1"},
                          x.display()),
              0);
    bool changed = false, heard = false;
    while (!changed || !heard) {
        std::optional<std::string> line = child->readLine(30s);
        ASSERT_TRUE(line) << run.errorText();
        changed |= *line == "parameter 0 = 1";
        heard |= *line == "xrun: output is the input";
    }
    std::string error;
    ASSERT_TRUE(HWWindowHost::requestClose(x.display(), std::stoul(window, nullptr, 16), error))
        << error;
    EXPECT_EQ(child->wait(30s), 0);
    EXPECT_EQ(SavedParameter(run.statePath, kParam_VocalReduction), 1.0f);
}

// `hushwell live` runs the live program with what it was given: the program's own checks
// answer, before any server is asked.
TEST(LiveProgram, HushwellLiveHandsItsOptionsToTheLiveProgram) {
    LiveRun run;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--set", "Nope=1"}, 2, "Nope"},
        {{"--state", run.dir.file("missing.plist")}, 1, run.dir.file("missing.plist")},
        // Handed on: the stereo effect has no Target.
        {{"--effect", "stereo", "--set", "Target=3000"}, 2, "unknown parameter \"Target\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{HW_TEST_HUSHWELL, "live", "--no-editor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        hwtest::Child child(argv, "", run.errors);
        EXPECT_EQ(child.wait(20s), c.status) << c.message;
        EXPECT_NE(run.errorText().find(c.message), std::string::npos) << run.errorText();
        EXPECT_FALSE(std::filesystem::exists(run.statePath));
    }
}

// The window follows GDK_SCALE as the editor's does: the 640 x 440 panel at twice its size.
TEST(LiveProgram, TheWindowFollowsGdkScale) {
    hwtest::XServer x("2048x1536x24");
    ASSERT_FALSE(x.display().empty()) << x.why();
    LiveRun run;
    ::setenv("GDK_SCALE", "2", 1);
    auto child = run.start({"-v"}, x.display());
    ::unsetenv("GDK_SCALE");
    std::optional<std::string> line;
    while ((line = child->readLine(30s)) && line->rfind("ready: window ", 0) != 0) {
    }
    ASSERT_TRUE(line) << run.errorText();
    hwtest::Child geometry({"xdotool", "getwindowgeometry", line->substr(14)}, x.display());
    bool seen = false;
    for (const std::string& l : geometry.readUntilEnd(30s))
        seen |= l.find("Geometry: 1280x880") != std::string::npos;
    EXPECT_TRUE(seen);
    child->signal(SIGTERM);
    EXPECT_EQ(child->wait(30s), 143);
}
