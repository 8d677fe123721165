// `hushwell live` hands its options to the live program as a command line that the program,
// binding the same options, reads back as they were given.
#include "LiveOptions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace hwlive;

namespace {

LiveOptions Parse(std::vector<std::string> args) {
    CLI::App app;
    LiveOptions o;
    AddLiveOptions(&app, o);
    app.add_option("--effect", o.common.effect); // as the live program binds it
    std::reverse(args.begin(), args.end());      // CLI11 takes them last first
    app.parse(args);
    return o;
}

bool Same(const LiveOptions& a, const LiveOptions& b) {
    return a.common.preset == b.common.preset && a.common.sets == b.common.sets &&
           a.state == b.state && a.saveState == b.saveState && a.target == b.target &&
           a.jack == b.jack && a.makeDefault == b.makeDefault && a.noEditor == b.noEditor &&
           a.keepRunning == b.keepRunning && a.noConnect == b.noConnect && a.list == b.list &&
           a.verbose == b.verbose && a.common.effect == b.common.effect;
}

} // namespace

TEST(LiveOptions, ArgumentsReadBackAsGiven) {
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"--jack", "--no-connect", "-v", "--keep-running"},
        {"--target", "alsa_output.pci-0000_00_1f.3.analog-stereo", "--make-default", "--no-editor",
         "--list"},
        {"--preset", "Strong", "--set", "Target=3000", "--set", "Vocal Reduction=Bypass", "--state",
         "a b.plist", "--save-state", "-"},
        {"--effect", "stereo", "--no-editor", "--set", "Output=Isolate"},
    };
    for (const std::vector<std::string>& line : lines) {
        const LiveOptions given = Parse(line);
        EXPECT_TRUE(Same(Parse(LiveArguments(given)), given)) << ::testing::PrintToString(line);
    }
    EXPECT_EQ(Parse({"--set", "Target=3000", "--set", "Width=2000"}).common.sets,
              (std::vector<std::string>{"Target=3000", "Width=2000"}));
}
