// The live program with --effect stereo over the fake server (fake_live.cpp): its state kept
// in a file of its own beside the first effect's, a state of the one effect refused by the
// other with a word of which it is, and a clear word when the effect has no window.
#include "hushwell_Identity.h"
#include "hushwell_ParameterIds.h"
#include "hushwell_StereoParameterIds.h"
#include "session/Instance.h"
#include "temp_dir.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

AudioComponent Effect(bool stereo) {
    return hwsession::LoadComponent(HW_TEST_BUNDLE, stereo ? HWFourCC(HW_STEREO_SUBTYPE) : 0);
}

struct StereoRun {
    hwtest::TempDir dir;
    std::string config = dir.path() + "/config";
    std::string firstState = config + "/hushwell/live.plist";
    std::string stereoState = config + "/hushwell/live-stereo.plist";
    std::string errors = dir.file("stderr");
    StereoRun() { ::setenv("XDG_CONFIG_HOME", config.c_str(), 1); }
    ~StereoRun() { ::unsetenv("XDG_CONFIG_HOME"); }

    std::unique_ptr<hwtest::Child> start(std::vector<std::string> args) {
        args.insert(args.begin(), {HW_TEST_FAKE_LIVE, "--component", HW_TEST_BUNDLE});
        return std::make_unique<hwtest::Child>(args, "", errors);
    }
    // Runs until the status line, then ends it with SIGTERM; the exit status.
    int runStereo(std::vector<std::string> args, std::string* status = nullptr) {
        args.insert(args.begin(), {"--effect", "stereo", "--no-editor"});
        auto child = start(std::move(args));
        std::optional<std::string> line = child->readLine(20s);
        if (status) *status = line.value_or("");
        child->signal(SIGTERM);
        return child->wait(20s);
    }
    std::string errorText() const { return hwtest::ReadBytes(errors); }
};

float Saved(bool stereo, const std::string& path, AudioUnitParameterID id) {
    hwsession::Instance instance(Effect(stereo));
    instance.restoreState(hwtest::ReadBytes(path), path);
    return instance.parameter(id);
}

} // namespace

// A value set on one run is there on the next, in live-stereo.plist; the first effect's
// live.plist is neither read nor written by it, and the first effect keeps its own.
TEST(LiveStereoProgram, KeepsItsStateApartFromTheFirstEffects) {
    StereoRun run;
    {
        auto first = run.start({"--no-editor", "--set", "Target=3000"});
        ASSERT_TRUE(first->readLine(20s));
        first->signal(SIGTERM);
        ASSERT_EQ(first->wait(20s), 143);
    }
    const std::string firstBytes = hwtest::ReadBytes(run.firstState);
    std::string status;
    EXPECT_EQ(run.runStereo({"--set", "Strength=40", "--preset", "Gentle"}, &status), 143);
    EXPECT_EQ(status, "hushwell live: sink 'hushwell' -> fake-output, 48000 Hz, quantum 256");
    EXPECT_EQ(Saved(true, run.stereoState, kStereoParam_Strength), 40.0f);
    EXPECT_EQ(Saved(true, run.stereoState, kStereoParam_Smoothing), 70.0f); // Gentle's
    EXPECT_EQ(hwtest::ReadBytes(run.firstState), firstBytes);
    // Again without --set: started from its own file.
    EXPECT_EQ(run.runStereo({"--set", "Output=Isolate"}), 143);
    EXPECT_EQ(Saved(true, run.stereoState, kStereoParam_Strength), 40.0f);
    EXPECT_EQ(Saved(true, run.stereoState, kStereoParam_Output), 1.0f);
    EXPECT_EQ(hwtest::ReadBytes(run.firstState), firstBytes);
    EXPECT_EQ(Saved(false, run.firstState, kParam_Target), 3000.0f);
    EXPECT_EQ(run.errorText(), "");
}

// A state of the other effect, given with --state, is an error that says whose it is, and
// nothing is saved; found in the effect's own file, it is set aside with the same word.
TEST(LiveStereoProgram, RefusesTheOtherEffectsStateSayingWhoseItIs) {
    struct Case {
        bool stereoRuns;
        std::string message;
    };
    const Case cases[] = {
        {true, "a saved state of hushwell (--effect hushwell), not of hushwell Stereo "
               "(--effect stereo)"},
        {false, "a saved state of hushwell Stereo (--effect stereo), not of hushwell "
                "(--effect hushwell)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stereoRuns);
        StereoRun run;
        const std::string other = run.dir.file("other.plist");
        hwtest::WriteBytes(other, hwsession::Instance(Effect(!c.stereoRuns)).saveState());
        std::vector<std::string> args{"--no-editor", "--state", other};
        if (c.stereoRuns) args.insert(args.begin(), {"--effect", "stereo"});
        auto child = run.start(args);
        EXPECT_EQ(child->wait(20s), 1);
        EXPECT_EQ(run.errorText(), "hushwell: " + other + ": " + c.message +
                                       ": each effect keeps a state of its own\n");
        EXPECT_FALSE(std::filesystem::exists(run.config));

        // The same bytes where the effect keeps its own.
        const std::string own = c.stereoRuns ? run.stereoState : run.firstState;
        std::filesystem::create_directories(run.config + "/hushwell");
        std::filesystem::copy_file(other, own);
        args = {"--no-editor"};
        if (c.stereoRuns) args.insert(args.begin(), {"--effect", "stereo"});
        auto again = run.start(args);
        ASSERT_TRUE(again->readLine(20s));
        again->signal(SIGTERM);
        EXPECT_EQ(again->wait(20s), 143);
        const std::string said = run.errorText();
        EXPECT_NE(said.find(own + ": " + c.message), std::string::npos) << said;
        EXPECT_NE(said.find("set aside as " + own + ".damaged-"), std::string::npos) << said;
        // Its own defaults saved in its place.
        EXPECT_NO_THROW(Saved(c.stereoRuns, own, 0));
    }
}
