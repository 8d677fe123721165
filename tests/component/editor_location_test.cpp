// The editor location property with the editor bundle in the component's resources.
#include "editor_location_cases.h"
#include "host.h"
#include "hushwell_Identity.h"

TEST(EditorLocation, Size16ReadOnlyGlobalOnlyOnEitherEntryPath) {
    // The flag selects the column of the shared case table in which the global-scope reads
    // succeed.
    CheckEditorLocationCases(HushwellComponent(), true);
}

TEST(EditorLocation, NamesTheEditorBundleInsideTheResourcesAndTheFactoryClass) {
    Unit u;
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info,
                                   &size),
              noErr);
    EXPECT_EQ(size, 16u);
    // This check is fatal because the calls below use the URL.
    ASSERT_NE(info.mCocoaAUViewBundleLocation, nullptr);
    char path[4096];
    // The path is extracted to show that the URL converts to a file path, and to name it if the
    // comparison below fails.
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(info.mCocoaAUViewBundleLocation, true,
                                                 reinterpret_cast<UInt8*>(path), sizeof path));
    CFURLRef expected = nullptr;
    {
        std::string p =
            std::string(HW_COMPONENT_BUNDLE) + "/Contents/Resources/HushwellPanel.bundle";
        // The last argument marks the path as a directory. CFURLs that differ in the trailing
        // slash do not compare equal, so it matters for the check that follows.
        expected = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(p.data()), CFIndex(p.size()), true);
    }
    EXPECT_TRUE(CFEqual(info.mCocoaAUViewBundleLocation, expected)) << path;
    EXPECT_STREQ(CFStringGetCStringPtr(info.mCocoaAUViewClass[0], kCFStringEncodingUTF8),
                 "hushwell_CocoaViewFactory");
    // The URL is the caller's own reference.
    EXPECT_EQ(CFGetRetainCount(info.mCocoaAUViewBundleLocation), 1);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(expected);
    // The component's bundle is registered under its identifier, as the editor expects.
    CFBundleRef b = CFBundleGetBundleWithIdentifier(CFSTR(HW_BUNDLE_IDENTIFIER));
    // A bundle obtained by a Get function is borrowed and is not released here, whereas the URL
    // from the Copy function below is owned and must be.
    ASSERT_NE(b, nullptr);
    CFURLRef arrow = CFBundleCopyResourceURL(b, CFSTR("arrowGlass"), CFSTR("png"), nullptr);
    EXPECT_NE(arrow, nullptr);
    if (arrow) CFRelease(arrow);
}

// The second effect names its own factory class, in the same editor bundle as the first's.
TEST(EditorLocation, TheStereoEffectNamesItsOwnFactoryInTheSameEditorBundle) {
    CheckEditorLocationCases(StereoComponent(), true);
    // Both units are alive at once, so the two answers are read side by side in one process.
    Unit first, stereo(StereoComponent());
    AudioUnitCocoaViewInfo a{}, b{};
    ASSERT_EQ(first.Get(kAudioUnitProperty_CocoaUI, a), noErr);
    ASSERT_EQ(stereo.Get(kAudioUnitProperty_CocoaUI, b), noErr);
    EXPECT_TRUE(CFEqual(a.mCocoaAUViewBundleLocation, b.mCocoaAUViewBundleLocation));
    EXPECT_STREQ(CFStringGetCStringPtr(b.mCocoaAUViewClass[0], kCFStringEncodingUTF8),
                 "hushwell_StereoViewFactory");
    EXPECT_EQ(CFGetRetainCount(b.mCocoaAUViewBundleLocation), 1);
    // Each read handed out its own reference, so both URLs are released even though they compare
    // equal.
    CFRelease(a.mCocoaAUViewBundleLocation);
    CFRelease(b.mCocoaAUViewBundleLocation);
}
