// The editor location when the editor bundle is missing from the component's resources:
// this process registers a copy of the bundle without it, before anything else.
#include "editor_location_cases.h"
#include "host.h"
#include "hushwell_Identity.h"
#include "temp_bundle.h"
#include <filesystem>

namespace fs = std::filesystem;

static std::string CopyWithoutEditor() {
    static hwtest::TempDir dir;
    static std::string copy = [] {
        std::string to = dir.file("hushwell.component");
        fs::copy(HW_COMPONENT_BUNDLE, to, fs::copy_options::recursive);
        fs::remove_all(to + "/Contents/Resources/HushwellPanel.bundle");
        return to;
    }();
    return copy;
}

// Runs first: a bundle of another identifier, so nothing has registered the component's own.
TEST(EditorLocation, WithoutTheComponentBundleRegisteredGetFailsWithMinus43) {
    ASSERT_EQ(CFBundleGetBundleWithIdentifier(CFSTR(HW_BUNDLE_IDENTIFIER)), nullptr)
        << "the component's bundle was registered before this test";
    TempBundle b(
        "CFBundleIdentifier = test.other.identity\nCFBundleExecutable = "
        "hushwell.so\nAudioComponentType = aufx\n"
        "AudioComponentSubType = tst3\nAudioComponentManufacturer = Test\nAudioComponentName = T\n"
        "AudioComponentVersion = 1\nAudioComponentFactoryFunction = hushwellFactory\n",
        true);
    b.Write("Contents/Resources/HushwellPanel.bundle/Contents/Info",
            "CFBundleIdentifier = test.panel\n");
    Unit u(RegisterBundle(b.path));
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    EXPECT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info,
                                   &size),
              fnfErr);
}

// The size query still succeeds; reading fails with -43 and leaves the record alone.
TEST(EditorLocation, WithoutTheEditorBundleSizeQuerySucceedsButGetFailsWithMinus43) {
    CheckEditorLocationCases(RegisterBundle(CopyWithoutEditor()), false);
}

// The stereo effect of the same copy fails alike.
TEST(EditorLocation, WithoutTheEditorBundleTheStereoEffectsGetFailsToo) {
    const AudioComponent first = RegisterBundle(CopyWithoutEditor());
    const AudioComponentDescription d{kAudioUnitType_Effect, HWFourCC(HW_STEREO_SUBTYPE),
                                      HWFourCC(HW_COMPONENT_MANUFACTURER), 0, 0};
    AudioComponent stereo = nullptr;
    for (AudioComponent it = AudioComponentFindNext(nullptr, &d); it;
         it = AudioComponentFindNext(it, &d))
        if (HWAudioComponentGetBundle(it) == HWAudioComponentGetBundle(first)) stereo = it;
    ASSERT_NE(stereo, nullptr);
    CheckEditorLocationCases(stereo, false);
}
