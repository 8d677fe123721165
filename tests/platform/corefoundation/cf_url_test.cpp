// File URLs: normalised absolute paths, string forms and path arithmetic.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>

// Checks file URLs made from POSIX paths: how a path is normalised, how directories are marked,
// and how components are added and removed. A helper builds each URL from a C string and a
// directory flag, and another turns it back into a path for comparison. Paths that a C string
// cannot express, such as one with a zero byte, go straight to the create call. The URLs made here
// are owned by the test and released by it.
static CFURLRef URL(const char* path, bool dir) {
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path),
                                                   CFIndex(std::strlen(path)), dir);
}
// The copied path string is owned here, so it is released after its text has been copied out.
static std::string PathOf(CFURLRef u) {
    CFStringRef s = CFURLCopyFileSystemPath(u, kCFURLPOSIXPathStyle);
    std::string out = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
    CFRelease(s);
    return out;
}

TEST(CFURL, FoldsDotSegmentsAndRepeatedSlashes) {
    // A ".." removes the component before it, so /a/b/../c becomes /a/c, and at the root it has
    // nothing to remove. The expected paths have no trailing slash, although the URLs are created
    // as directories.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/b/../c", "/a/c"}, {"/a//b/./c/", "/a/b/c"}, {"/..", "/"}, {"/", "/"},
        {"/a/b/..", "/a"},
    };
    for (const auto& c : cases) {
        CFURLRef u = URL(c.in, true);
        ASSERT_NE(u, nullptr) << c.in;
        EXPECT_EQ(PathOf(u), c.out) << c.in;
        CFRelease(u);
    }
}

TEST(CFURL, RelativePathIsMadeAbsolute) {
    CFURLRef u = URL("x/y", false);
    std::string p = PathOf(u);
    EXPECT_EQ(p.front(), '/');
    // The working directory that comes first is unknown to the test, so only the leading slash and
    // the last four characters are checked.
    EXPECT_EQ(p.substr(p.size() - 4), "/x/y");
    CFRelease(u);
}

TEST(CFURL, EmptyOrNulContainingPathIsRejected) {
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(""),
                                                      0, false),
              nullptr);
    // The length of 4 includes the zero byte. Accepting it would let later C string users see only
    // "/a".
    const UInt8 withNul[] = {'/', 'a', 0, 'b'};
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, withNul, 4, false), nullptr);
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, nullptr, 3, false), nullptr);
}

TEST(CFURL, StringFormMarksDirectoriesWithATrailingSlash) {
    CFURLRef d = URL("/tmp/b.bundle", true), f = URL("/tmp/a.png", false);
    // The string belongs to the URL, so unlike the copied ones it is not released.
    EXPECT_STREQ(CFStringGetCStringPtr(CFURLGetString(d), kCFStringEncodingUTF8),
                 "file:///tmp/b.bundle/");
    EXPECT_STREQ(CFStringGetCStringPtr(CFURLGetString(f), kCFStringEncodingUTF8),
                 "file:///tmp/a.png");
    EXPECT_TRUE(CFURLHasDirectoryPath(d));
    EXPECT_FALSE(CFURLHasDirectoryPath(f));
    CFRelease(d);
    CFRelease(f);
}

TEST(CFURL, FileSystemRepresentationNeedsRoomForTheNul) {
    CFURLRef u = URL("/abc", false);
    // "/abc" takes four bytes plus the terminator. A size of 4 must fail and leave the filler
    // untouched, while 5 just fits.
    UInt8 buf[5];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(u, true, buf, 4));
    EXPECT_EQ(buf[0], 'x');
    EXPECT_TRUE(CFURLGetFileSystemRepresentation(u, true, buf, 5));
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "/abc");
    CFRelease(u);
}

TEST(CFURL, AppendAndDeleteLastComponent) {
    CFURLRef base = URL("/r/Contents", true);
    CFURLRef child = CFURLCreateCopyAppendingPathComponent(nullptr, base, CFSTR("Info"), false);
    EXPECT_EQ(PathOf(child), "/r/Contents/Info");
    CFStringRef last = CFURLCopyLastPathComponent(child);
    EXPECT_STREQ(CFStringGetCStringPtr(last, kCFStringEncodingUTF8), "Info");
    CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(nullptr, child);
    // Removing the component that was added must lead back to a URL equal to the base.
    EXPECT_TRUE(CFEqual(parent, base));
    for (CFTypeRef o : {CFTypeRef(base), CFTypeRef(child), CFTypeRef(last), CFTypeRef(parent)})
        CFRelease(o);
}
