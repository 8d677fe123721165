// Where live keeps its state, and when it saves it: kSaveDelaySeconds after the last change,
// on the manual clock of the platform's test build.
#include "LiveState.h"

#include "hushwell_ParameterIds.h"
#include "session/CommandError.h"
#include "temp_dir.h"

#include <CoreFoundation/HWCoreFoundationTesting.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace hwlive;

namespace {

// Sets or unsets a variable for the test's length.
class Variable {
public:
    // The old value is copied into a string, since the pointer from getenv may not outlast the
    // setenv below. The name is kept as a bare pointer, so it must outlive the object, as a
    // literal does.
    Variable(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was unset before is unset again rather than left empty.
    ~Variable() { mOld ? ::setenv(mName, mOld->c_str(), 1) : ::unsetenv(mName); }

private:
    const char* mName;
    std::optional<std::string> mOld;
};

// Loaded at the first call and shared by the tests after it.
AudioComponent Component() {
    static AudioComponent c = hwsession::LoadComponent(HW_TEST_BUNDLE);
    return c;
}

} // namespace

TEST(LiveState, DefaultPathFollowsTheBaseDirectoryRules) {
    struct Case {
        const char* config;
        const char* home;
        const char* expected; // null: refused
    };
    // An empty or relative config value gives way to home plus /.config; with no absolute home to
    // fall back on, the call throws.
    const Case cases[] = {
        {"/c", "/h", "/c/hushwell/live.plist"},
        {nullptr, "/h", "/h/.config/hushwell/live.plist"},
        {"", "/h", "/h/.config/hushwell/live.plist"},
        {"relative", "/h", "/h/.config/hushwell/live.plist"}, // to be ignored
        {nullptr, nullptr, nullptr},
        {nullptr, "relative", nullptr},
    };
    for (const Case& c : cases) {
        // Both end with each pass of the loop, so every case starts from the environment the test
        // was given.
        Variable config("XDG_CONFIG_HOME", c.config), home("HOME", c.home);
        if (c.expected)
            EXPECT_EQ(DefaultStatePath(), c.expected);
        else
            EXPECT_THROW(DefaultStatePath(), hwsession::CommandError);
    }
}

TEST(LiveState, MissingFileIsNoStateAndAGoodOneIsKept) {
    hwtest::TempDir dir;
    const std::string path = dir.file("live.plist");
    EXPECT_EQ(LoadStateOrSetAside(Component(), path), "");
    hwsession::Instance instance(Component());
    instance.setParameter(kParam_Target, 4321);
    SaveStateFile(instance, dir.file("sub/folder/live.plist")); // folders made on the way
    const std::string saved = hwtest::ReadBytes(dir.file("sub/folder/live.plist"));
    EXPECT_EQ(LoadStateOrSetAside(Component(), dir.file("sub/folder/live.plist")), saved);
    // Asking for the missing live.plist must not have created it, or anything else at this level.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"sub"}));
}

TEST(LiveState, SavesOnlyOnceTheChangesHaveRestedForTheDelay) {
    HWClockSetManual(1000);
    hwtest::TempDir dir;
    const std::string path = dir.file("live.plist");
    hwsession::Instance instance(Component());
    std::vector<AudioUnitParameterID> heard;
    // Declared last, so it is destroyed while the instance and the list its callback fills still
    // exist.
    StateKeeper keeper(instance, path,
                       [&](AudioUnitParameterID id, float) { heard.push_back(id); });
    auto change = [&](float target) {
        // Null for the sending listener leaves no listener out of the notice, so the keeper hears
        // the change.
        AudioUnitParameter p{instance.unit(), kParam_Target, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, target, 0), noErr);
    };
    // Moves the manual clock, then lets the run loop handle what has come due, without real
    // waiting.
    auto pass = [](double seconds) {
        HWClockAdvance(seconds);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    };
    change(3000);
    pass(0.1); // delivered: the save is due kSaveDelaySeconds from here
    EXPECT_EQ(heard, std::vector<AudioUnitParameterID>{kParam_Target});
    pass(kSaveDelaySeconds - 0.3);
    EXPECT_FALSE(std::filesystem::exists(path));
    change(3500); // starts the wait again
    pass(0.1);
    // With D for the delay and the first delivery at 0, the second comes at D - 0.2, so the save
    // moves from D to 2D - 0.2. This step ends at 2D - 0.5, and the 0.3 below reaches the due
    // time.
    pass(kSaveDelaySeconds - 0.3);
    EXPECT_FALSE(std::filesystem::exists(path));
    pass(0.3);
    ASSERT_TRUE(std::filesystem::exists(path));
    // A fresh instance, so the value can only have come from the file.
    hwsession::Instance restored(Component());
    restored.restoreState(hwtest::ReadBytes(path), path);
    EXPECT_EQ(restored.parameter(kParam_Target), 3500.0f);
    // Saved once; nothing more is due until the next change.
    std::filesystem::remove(path);
    pass(10 * kSaveDelaySeconds);
    EXPECT_FALSE(std::filesystem::exists(path));
    HWClockUseSystem();
}
