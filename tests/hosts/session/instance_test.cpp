// Finding the effect a host asked for among the components of a bundle.
#include "session/CommandError.h"
#include "session/Configuration.h"
#include "session/Instance.h"

#include "temp_dir.h"

#include "hushwell_Identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace hwsession;

namespace {
// gtest's fatal ASSERT macros can't be used in a function that returns a value, so a failed
// description is reported with EXPECT and the caller still compares what comes back.
OSType SubtypeOf(AudioComponent c) {
    AudioComponentDescription d{};
    EXPECT_EQ(AudioComponentGetDescription(c, &d), noErr);
    return d.componentSubType;
}
} // namespace

TEST(LoadComponent, TheEffectOptionPicksAComponentOfTheBundle) {
    EXPECT_EQ(SubtypeOf(LoadComponent(HW_TEST_BUNDLE)), HWFourCC(HW_COMPONENT_SUBTYPE));
    EXPECT_EQ(SubtypeOf(LoadComponent(HW_TEST_BUNDLE, EffectSubtype("hushwell"))),
              HWFourCC(HW_COMPONENT_SUBTYPE));
    EXPECT_EQ(SubtypeOf(LoadComponent(HW_TEST_BUNDLE, EffectSubtype("stereo"))),
              HWFourCC(HW_STEREO_SUBTYPE));
    // The failure line is reached only if the lookup returns, so a missing exception can't pass
    // unnoticed. A well-formed subtype the bundle lacks gives the failure status, not the usage
    // one.
    try {
        LoadComponent(HW_TEST_BUNDLE, HWFourCC("none"));
        ADD_FAILURE() << "no component of that subtype";
    } catch (const CommandError& e) {
        EXPECT_EQ(e.status(), kExitFailure);
        EXPECT_NE(std::string(e.what()).find("holds no effect component of subtype none"),
                  std::string::npos)
            << e.what();
    }
    // Names match by exact case: "stereo" is accepted above and "Stereo" is refused. An unknown
    // name is a usage error, raised before any bundle is involved.
    for (const char* name : {"Stereo", "", "mono"}) {
        try {
            EffectSubtype(name);
            ADD_FAILURE() << name;
        } catch (const CommandError& e) {
            EXPECT_EQ(e.status(), kExitUsage) << name;
        }
    }
}

TEST(LoadComponent, ASubtypeIsLookedForInTheBundleNamedNotInAnother) {
    // A copy of the bundle under another identifier registers components of the same
    // descriptions; each bundle's stereo component is its own.
    AudioComponent original = LoadComponent(HW_TEST_BUNDLE, EffectSubtype("stereo"));
    hwtest::TempDir dir;
    const std::string copy = dir.file("copy.component");
    std::ifstream infoFile(std::string(HW_TEST_BUNDLE) + "/Contents/Info");
    std::stringstream info;
    info << infoFile.rdbuf();
    std::string text = info.str();
    const std::string id = HW_BUNDLE_IDENTIFIER;
    // If the identifier were absent from Info, find would give npos and replace would throw, so
    // the test can't go on with two bundles of one identifier.
    text.replace(text.find(id), id.size(), "com.tarvo.test.hushwell-copy");
    dir.write("copy.component/Contents/Info", text);
    std::filesystem::create_directories(copy + "/Contents/Linux");
    // The link shares the one binary, so the two bundles differ only in their path and Info text.
    std::filesystem::create_symlink(std::string(HW_TEST_BUNDLE) + "/Contents/Linux/hushwell.so",
                                    copy + "/Contents/Linux/hushwell.so");
    AudioComponent copied = LoadComponent(copy, EffectSubtype("stereo"));
    EXPECT_NE(copied, original);
    EXPECT_EQ(SubtypeOf(copied), HWFourCC(HW_STEREO_SUBTYPE));
    EXPECT_EQ(HWAudioComponentGetBundle(copied), HWAudioComponentGetBundle(LoadComponent(copy)));
    // Asked again once the copy is loaded, the first bundle must still give its own component, not
    // the one found last.
    EXPECT_EQ(LoadComponent(HW_TEST_BUNDLE, EffectSubtype("stereo")), original);
}
