// Bundles: strict Info reading, the registry by identifier, resource lookup on disk.
#include "temp_dir.h"
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <filesystem>

using hwtest::TempDir;

// The path need not exist. The true marks it as a folder, and the caller must release the URL.
static CFURLRef DirURL(const std::string& p) {
    return CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(p.data()), CFIndex(p.size()), true);
}
// Copies the characters into a std::string, so the result outlives a later release of s. A null s,
// or a string with no direct UTF-8 pointer, gives "". The cast is unchecked, so pass only a
// CFString or null.
static std::string Text(CFTypeRef s) {
    const char* t =
        s ? CFStringGetCStringPtr(static_cast<CFStringRef>(s), kCFStringEncodingUTF8) : nullptr;
    return t ? t : "";
}
// The bundle for folder dir with the given Info text, or null with the reason in why.
static CFBundleRef Make(const TempDir& t, const std::string& info, std::string* why = nullptr) {
    // Shared by all tests in the program, so each call gets a folder of its own. Without it, two
    // calls in one test would name the same folder and get the same bundle back.
    static int n = 0;
    std::string dir = t.path() + "/b" + std::to_string(++n) + ".bundle";
    // write() takes a path relative to the temporary folder, so the prefix and its slash are cut:
    // with path "/tmp/x", "/tmp/x/b1.bundle" becomes "b1.bundle".
    t.write(dir.substr(t.path().size() + 1) + "/Contents/Info", info);
    CFURLRef u = DirURL(dir);
    CFStringRef err = nullptr;
    CFBundleRef b = HWBundleCreateWithError(u, &err);
    CFRelease(u);
    // Copied before the release below. If no reason was set, why becomes empty.
    if (why) *why = Text(err);
    if (err) CFRelease(err);
    return b;
}

TEST(CFBundleInfo, ParsesKeysValuesCommentsAndBlankLines) {
    TempDir t;
    // Blanks around key and value are dropped, and the line splits at its first '=', so the second
    // one stays in the value. After its first letter a key may hold '_', '-', '.' and digits.
    CFBundleRef b = Make(t, "# a comment\n\n  CFBundleIdentifier = org.example.one  \n"
                            "CFBundleName=Two words = here\n\tX_y-z.1 = v\n");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Text(CFBundleGetIdentifier(b)), "org.example.one");
    EXPECT_EQ(Text(CFBundleGetValueForInfoDictionaryKey(b, CFSTR("CFBundleName"))),
              "Two words = here");
    EXPECT_EQ(Text(CFBundleGetValueForInfoDictionaryKey(b, CFSTR("X_y-z.1"))), "v");
    // Three entries from five lines: the comment and the blank line add none.
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(b)), 3);
    CFRelease(b);
}

TEST(CFBundleInfo, MalformedInfoIsRejectedWithItsReason) {
    // Lines count from 1, comments and blanks included. In the UTF-8 case, 0xC3 opens a two-byte
    // sequence that 0x28 cannot continue.
    const struct {
        const char* info;
        const char* reason;
    } cases[] = {
        {"CFBundleIdentifier = a.b\njunk line\n", "line 2: expected 'Key = Value'"},
        {"CFBundleIdentifier = a.b\nKey =\n", "line 2: expected 'Key = Value'"},
        {"CFBundleIdentifier = a.b\n= v\n", "line 2: expected 'Key = Value'"},
        {"CFBundleIdentifier = a.b\n1Key = v\n", "line 2: expected 'Key = Value'"},
        {"CFBundleIdentifier = a.b\nKe y = v\n", "line 2: expected 'Key = Value'"},
        {"CFBundleIdentifier = a.b\nCFBundleIdentifier = c.d\n",
         "line 2: repeated key CFBundleIdentifier"},
        {"CFBundleIdentifier = a\x01.b\n", "line 1: control character"},
        {"CFBundleIdentifier = a.b\r\n", "line 1: control character"},
        {"CFBundleIdentifier = \xC3\x28\n", "is not valid UTF-8"},
        {"CFBundleName = x\n", "has no CFBundleIdentifier"},
        {"", "has no CFBundleIdentifier"},
    };
    TempDir t;
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(Make(t, c.info, &why), nullptr) << c.info;
        // Matched as a substring, so the message may carry other text around the reason.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(CFBundleInfo, InfoOver64KiBIsRejected) {
    TempDir t;
    // The padding sits in a comment, leaving the text well formed, so only its size can reject it:
    // 65536 + 32 = 65568 bytes, 32 over the limit.
    std::string big = "CFBundleIdentifier = big.one\n# " + std::string(64 * 1024, 'x') + "\n";
    std::string why;
    EXPECT_EQ(Make(t, big, &why), nullptr);
    EXPECT_NE(why.find("larger than 64 KiB"), std::string::npos);
}

TEST(CFBundle, MissingFolderOrInfoFails) {
    TempDir t;
    CFURLRef none = DirURL(t.path() + "/nothing.bundle");
    EXPECT_EQ(CFBundleCreate(nullptr, none), nullptr);
    CFRelease(none);
    // Contents exists but holds no Info, so the failure comes from reading the file, not from a
    // missing folder.
    std::filesystem::create_directories(t.path() + "/empty.bundle/Contents");
    CFURLRef empty = DirURL(t.path() + "/empty.bundle");
    CFStringRef why = nullptr;
    EXPECT_EQ(HWBundleCreateWithError(empty, &why), nullptr);
    EXPECT_NE(Text(why).find("Contents/Info cannot be read"), std::string::npos);
    CFRelease(why);
    CFRelease(empty);
}

TEST(CFBundle, RegistryFindsTheFirstBundleOfAnIdentifier) {
    TempDir t;
    // This needs an identifier no earlier test has used, because registered bundles outlive their
    // callers' references.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("test.registry.first")), nullptr);
    CFBundleRef a = Make(t, "CFBundleIdentifier = test.registry.first\n");
    CFBundleRef b = Make(t, "CFBundleIdentifier = test.registry.first\n");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The later bundle b does not displace a. The lookup lends its result, so it is not released
    // here.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("test.registry.first")), a);
    CFRelease(a);
    CFRelease(b);
    // The registry keeps its own reference.
    EXPECT_NE(CFBundleGetBundleWithIdentifier(CFSTR("test.registry.first")), nullptr);
}

TEST(CFBundle, SameFolderGivesTheSameBundle) {
    TempDir t;
    t.write("same.bundle/Contents/Info", "CFBundleIdentifier = test.same\n");
    // The second spelling adds "./" and a trailing slash, yet must resolve to the same folder.
    CFURLRef u1 = DirURL(t.path() + "/same.bundle"), u2 = DirURL(t.path() + "/./same.bundle/");
    CFBundleRef a = CFBundleCreate(nullptr, u1), b = CFBundleCreate(nullptr, u2);
    EXPECT_EQ(a, b);
    CFURLRef back = CFBundleCopyBundleURL(a);
    EXPECT_TRUE(CFEqual(back, u1));
    // a and b are one object, but each create call handed out a reference, so both are released.
    for (CFTypeRef o : {CFTypeRef(a), CFTypeRef(b), CFTypeRef(u1), CFTypeRef(u2), CFTypeRef(back)})
        CFRelease(o);
}

TEST(CFBundle, ResourceURLOnlyForWhatExists) {
    TempDir t;
    t.write("r.bundle/Contents/Info",
            "CFBundleIdentifier = test.resources\nCFBundleExecutable = r.so\n");
    t.write("r.bundle/Contents/Resources/arrow.png", "png");
    // Writing this file also creates Panel.bundle, a resource that is itself a folder.
    t.write("r.bundle/Contents/Resources/Panel.bundle/Contents/Info",
            "CFBundleIdentifier = test.panel\n");
    t.write("r.bundle/Contents/Resources/sub/deep.txt", "x");
    CFURLRef u = DirURL(t.path() + "/r.bundle");
    CFBundleRef b = CFBundleCreate(nullptr, u);
    ASSERT_NE(b, nullptr);
    std::string res = t.path() + "/r.bundle/Contents/Resources/";

    CFURLRef png = CFBundleCopyResourceURL(b, CFSTR("arrow"), CFSTR("png"), nullptr);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(Text(CFURLGetString(png)), "file://" + res + "arrow.png");
    CFURLRef panel = CFBundleCopyResourceURL(b, CFSTR("Panel"), CFSTR("bundle"), nullptr);
    ASSERT_NE(panel, nullptr);
    // A folder resource's URL ends in a slash, unlike the file's above.
    EXPECT_EQ(Text(CFURLGetString(panel)), "file://" + res + "Panel.bundle/");
    CFURLRef deep = CFBundleCopyResourceURL(b, CFSTR("deep"), CFSTR("txt"), CFSTR("sub"));
    EXPECT_NE(deep, nullptr);

    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR("missing"), CFSTR("png"), nullptr), nullptr);
    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR("arrow"), CFSTR("jpg"), nullptr), nullptr);
    // From Resources, ".." is Contents and "../Info" is the Info file. Both exist, so null here
    // means the lookup refuses to leave Resources, not that nothing was found.
    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR(".."), nullptr, nullptr), nullptr);
    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR("../Info"), nullptr, nullptr), nullptr);
    EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR("deep"), CFSTR("txt"), CFSTR("..")), nullptr);

    // r.so was never written: the executable's URL comes from the Info key and is given even when
    // no such file exists.
    CFURLRef exe = CFBundleCopyExecutableURL(b);
    EXPECT_EQ(Text(CFURLGetString(exe)), "file://" + t.path() + "/r.bundle/Contents/Linux/r.so");
    for (CFTypeRef o : {CFTypeRef(png), CFTypeRef(panel), CFTypeRef(deep), CFTypeRef(exe),
                        CFTypeRef(u), CFTypeRef(b)})
        CFRelease(o);
}
