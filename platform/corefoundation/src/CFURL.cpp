// File URLs hold a normalised absolute path; that is all a bundle or a host needs.
#include "CFRuntime.h"
#include <cstring>
#include <unistd.h>

// Represents a file URL as an absolute path plus a directory flag, with the URL text built once
// alongside. The creating functions all go through MakeURL and Normalise, so mPath has no "." or
// ".." segments and ends in a slash only when it is the root; the component functions depend on
// that. mPath must stay declared before mString, whose initialiser reads it.
struct __CFURL final : __CFObject {
    __CFURL(std::string path, bool isDirectory)
        : mPath(std::move(path)), mIsDirectory(isDirectory),
          mString(new __CFString("file://" + mPath + (isDirectory && mPath != "/" ? "/" : ""))) {}
    // Drops the reference the constructor created, so text obtained from CFURLGetString needs its
    // own retain to outlive the URL.
    ~__CFURL() override { CFRelease(mString); }
    CFTypeID TypeID() const override { return kHWTypeURL; }
    bool Equal(const __CFObject& other) const override {
        if (other.TypeID() != kHWTypeURL) return false;
        const auto& o = static_cast<const __CFURL&>(other);
        return o.mPath == mPath && o.mIsDirectory == mIsDirectory;
    }
    const std::string mPath;
    const bool mIsDirectory;
    const __CFString* const mString;
};

static const __CFURL* AsURL(CFURLRef u) {
    return HWCast<__CFURL>(u, kHWTypeURL);
}

// Absolute, without "." or ".." segments or repeated slashes; empty on failure.
static std::string Normalise(std::string_view path) {
    // A zero byte would cut the path short once it is read as a C string. The empty check also has
    // to precede front().
    if (path.empty() || path.find('\0') != std::string_view::npos) return {};
    std::string full;
    if (path.front() != '/') {
        char cwd[4096];
        // A relative path is bound to the working directory of this moment; a later change of
        // directory does not affect the URL. A directory too long for cwd makes the call fail.
        if (!getcwd(cwd, sizeof cwd)) return {};
        full = cwd;
        full += '/';
    }
    full.append(path);
    std::vector<std::string> parts;
    size_t i = 0;
    // Works on the text alone and does not resolve symbolic links. For "/a//b/./../c" it pushes a
    // and b, skips the empty and "." segments, pops b and pushes c, giving "/a/c".
    while (i < full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string seg = full.substr(i, j - i);
        if (seg == "..") {
            // At the root there is nothing to pop, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(std::move(seg));
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    // The root leaves no segments; it must come back as "/" because an empty result means failure
    // to MakeURL.
    return out.empty() ? "/" : out;
}

static CFURLRef MakeURL(std::string_view path, bool isDirectory) {
    std::string norm = Normalise(path);
    if (norm.empty()) return nullptr;
    return new __CFURL(std::move(norm), isDirectory);
}

extern "C" CFTypeID CFURLGetTypeID(void) {
    return kHWTypeURL;
}

extern "C" CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer,
                                                            CFIndex bufLen, Boolean isDirectory) {
    if (!buffer || bufLen <= 0) return nullptr;
    return MakeURL(std::string_view(reinterpret_cast<const char*>(buffer), size_t(bufLen)),
                   isDirectory);
}

extern "C" CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath,
                                                  CFURLPathStyle pathStyle, Boolean isDirectory) {
    if (pathStyle != kCFURLPOSIXPathStyle || !HWCast<__CFString>(filePath, kHWTypeString))
        return nullptr;
    return MakeURL(HWStringText(filePath), isDirectory);
}

extern "C" Boolean CFURLGetFileSystemRepresentation(CFURLRef u, Boolean, UInt8* buffer,
                                                    CFIndex maxBufLen) {
    const __CFURL* url = AsURL(u);
    // The path needs one byte more than its size for the terminator. On failure the buffer is left
    // untouched.
    if (!url || !buffer || maxBufLen <= 0 || CFIndex(url->mPath.size()) >= maxBufLen) return false;
    std::memcpy(buffer, url->mPath.c_str(), url->mPath.size() + 1);
    return true;
}

extern "C" CFStringRef CFURLCopyFileSystemPath(CFURLRef u, CFURLPathStyle pathStyle) {
    const __CFURL* url = AsURL(u);
    if (!url || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
    return HWStringCreate(url->mPath);
}

extern "C" CFStringRef CFURLGetString(CFURLRef u) {
    const __CFURL* url = AsURL(u);
    // Lends the URL's own string without adding a reference, whereas the Copy functions return a
    // new object the caller releases.
    return url ? url->mString : nullptr;
}

extern "C" Boolean CFURLHasDirectoryPath(CFURLRef u) {
    const __CFURL* url = AsURL(u);
    return url && url->mIsDirectory;
}

extern "C" CFStringRef CFURLCopyLastPathComponent(CFURLRef u) {
    const __CFURL* url = AsURL(u);
    if (!url) return nullptr;
    // The root needs its own case, since cutting after its only slash would give empty text.
    // Otherwise "/a/b" gives "b".
    if (url->mPath == "/") return HWStringCreate("/");
    return HWStringCreate(url->mPath.substr(url->mPath.rfind('/') + 1));
}

extern "C" CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef u,
                                                          CFStringRef pathComponent,
                                                          Boolean isDirectory) {
    const __CFURL* url = AsURL(u);
    if (!url || !HWCast<__CFString>(pathComponent, kHWTypeString)) return nullptr;
    // With the root as base this builds "//x", which normalising turns into "/x".
    return MakeURL(url->mPath + "/" + HWStringText(pathComponent), isDirectory);
}

extern "C" CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef u) {
    const __CFURL* url = AsURL(u);
    if (!url) return nullptr;
    // Lets Normalise do the removal: "/a/b/.." becomes "/a", and the root stays the root. The
    // result is marked as a directory whatever u was.
    return MakeURL(url->mPath + "/..", true);
}
