// Bundles: Info read strictly, resources found on disk, a process-wide registry by identifier.
#include "CFRuntime.h"
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/stat.h>

// Loads bundle folders and answers questions about them. HWBundleCreateWithError turns a URL into
// a path, looks it up in the registry, and otherwise reads Contents/Info, parses it strictly into
// a dictionary and registers the new bundle. Later calls work from the stored path and dictionary,
// building URLs for the executable and resources on request. The registry is shared by all threads
// under one lock, and lookup by identifier finds only bundles that were created earlier.
extern "C" const CFStringRef kCFBundleIdentifierKey = CFSTR("CFBundleIdentifier");
extern "C" const CFStringRef kCFBundleExecutableKey = CFSTR("CFBundleExecutable");
extern "C" const CFStringRef kCFBundleNameKey = CFSTR("CFBundleName");
extern "C" const CFStringRef kCFBundleVersionKey = CFSTR("CFBundleVersion");

// The message in ReadSmallFile states this limit in words, so change both together.
static constexpr size_t kMaxInfoBytes = 64 * 1024;

// Takes over the caller's reference to info without retaining it; the destructor gives it back.
struct __CFBundle final : __CFObject {
    __CFBundle(std::string path, CFDictionaryRef info) : mPath(std::move(path)), mInfo(info) {}
    ~__CFBundle() override { CFRelease(mInfo); }
    CFTypeID TypeID() const override { return kHWTypeBundle; }
    const std::string mPath; // the bundle folder, normalised
    const CFDictionaryRef mInfo;
};

namespace {
struct Registry {
    // Guards both maps. The registry holds one reference per bundle, taken when it enters byPath;
    // byIdentifier borrows the same pointer.
    std::mutex lock;
    std::map<std::string, __CFBundle*> byIdentifier;
    std::map<std::string, __CFBundle*> byPath;
};
Registry& TheRegistry() {
    static Registry* r = new Registry(); // bundles stay registered for the process's life
    return *r;
}

} // namespace

// Decodes each sequence to its code point and then checks the value, so overlong forms, surrogates
// and values above 0x10FFFF fail as well as malformed bytes. For E2 82 AC, n is 2 and the code
// point grows from 0x2 to 0x82 to 0x20AC, which is accepted.
bool HWValidUTF8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = UInt8(s[i]);
        size_t n; // continuation bytes
        if (c < 0x80)
            n = 0;
        else if ((c >> 5) == 0x6)
            n = 1;
        else if ((c >> 4) == 0xE)
            n = 2;
        else if ((c >> 3) == 0x1E)
            n = 3;
        else
            return false;
        // A sequence needs n + 1 bytes, so having n or fewer left means it is cut short. This
        // check keeps s[i + k] within the text.
        if (s.size() - i <= n) return false;
        // The mask keeps the lead byte's payload: 0x1F for n = 1, 0x0F for n = 2 and 0x07 for n =
        // 3.
        unsigned long cp = n == 0 ? c : (c & (0x3Fu >> n));
        for (size_t k = 1; k <= n; ++k) {
            unsigned char cc = UInt8(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code point that needs each length. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        static const unsigned long kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

namespace {
bool ValidKey(const std::string& k) {
    if (k.empty() || !((k[0] >= 'A' && k[0] <= 'Z') || (k[0] >= 'a' && k[0] <= 'z'))) return false;
    for (char c : k)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// Strips only spaces and tabs; a text made up of nothing else becomes empty.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The entries of an Info text, or null with the reason in why.
CFMutableDictionaryRef ParseInfo(const std::string& text, std::string& why) {
    if (!HWValidUTF8(text)) {
        why = "is not valid UTF-8";
        return nullptr;
    }
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    size_t start = 0;
    int lineNo = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // When the last line has no newline, this steps past the end of the text and ends the
        // loop.
        start = end + 1;
        ++lineNo;
        for (char c : line)
            if ((UInt8(c) < 0x20 && c != '\t') || c == 0x7F) {
                why = "line " + std::to_string(lineNo) + ": control character";
                CFRelease(d);
                return nullptr;
            }
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        // Only the first '=' separates, so "A = b=c" gives key A and value "b=c". A '#' later in
        // the line is part of the value.
        size_t eq = t.find('=');
        std::string key = eq == std::string::npos ? std::string() : Trim(t.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : Trim(t.substr(eq + 1));
        if (eq == std::string::npos || !ValidKey(key) || value.empty()) {
            why = "line " + std::to_string(lineNo) + ": expected 'Key = Value'";
            CFRelease(d);
            return nullptr;
        }
        CFStringRef k = HWStringCreate(key), v = HWStringCreate(value);
        bool dup = CFDictionaryContainsKey(d, k);
        if (!dup) CFDictionarySetValue(d, k, v);
        // The dictionary's callbacks took their own references if the pair was stored, so the
        // local ones are released whether or not the key was a duplicate.
        CFRelease(k);
        CFRelease(v);
        if (dup) {
            why = "line " + std::to_string(lineNo) + ": repeated key " + key;
            CFRelease(d);
            return nullptr;
        }
    }
    // The registry indexes bundles by this value. It cannot be empty, because empty values were
    // refused above.
    if (!CFDictionaryContainsKey(d, kCFBundleIdentifierKey)) {
        why = "has no CFBundleIdentifier";
        CFRelease(d);
        return nullptr;
    }
    return d;
}

bool ReadSmallFile(const std::string& path, std::string& out, std::string& why) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = "cannot be read";
        return false;
    }
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
        // Checked after each chunk, so an oversized file is abandoned at most one buffer past the
        // limit. Exactly 65536 bytes still passes.
        if (out.size() > kMaxInfoBytes) {
            std::fclose(f);
            why = "is larger than 64 KiB";
            return false;
        }
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it must be asked before fclose.
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) why = "cannot be read";
    return !failed;
}

bool IsDirectory(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Accepts text that stays a single path component, so a name cannot climb out of its folder with
// ".." or be cut short at a NUL. An empty string passes, so callers test for that separately.
bool SafeComponent(const std::string& s) {
    return s.find('/') == std::string::npos && s != "." && s != ".." &&
           s.find('\0') == std::string::npos;
}

const __CFBundle* AsBundle(CFBundleRef b) {
    return HWCast<__CFBundle>(b, kHWTypeBundle);
}

CFURLRef PathURL(const std::string& path, bool isDirectory) {
    return CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()), CFIndex(path.size()), isDirectory);
}
} // namespace

extern "C" CFTypeID CFBundleGetTypeID(void) {
    return kHWTypeBundle;
}

// Returns a reference the caller must release, or null with a message in *outError, which the
// caller also releases. The folder must exist even when the bundle is already registered.
extern "C" CFBundleRef HWBundleCreateWithError(CFURLRef bundleURL, CFStringRef* outError) {
    auto fail = [&](const std::string& why) -> CFBundleRef {
        if (outError) *outError = HWStringCreate(why);
        return nullptr;
    };
    if (outError) *outError = nullptr;
    char buf[4096];
    if (!CFURLGetFileSystemRepresentation(bundleURL, true, reinterpret_cast<UInt8*>(buf),
                                          sizeof buf))
        return fail("bundle: not a usable folder URL");
    std::string path = buf;
    if (!IsDirectory(path)) return fail("bundle " + path + ": no such folder");

    Registry& r = TheRegistry();
    {
        // The lock is dropped before the file is read, so slow disk work does not hold up other
        // threads. A registered path returns the existing bundle without reading Info again, so
        // later edits to the file go unnoticed.
        std::lock_guard<std::mutex> hold(r.lock);
        if (auto it = r.byPath.find(path); it != r.byPath.end()) {
            CFRetain(it->second);
            return it->second;
        }
    }
    std::string text, why;
    std::string infoPath = path + "/Contents/Info";
    if (!ReadSmallFile(infoPath, text, why)) return fail(infoPath + " " + why);
    CFMutableDictionaryRef info = ParseInfo(text, why);
    if (!info) return fail(infoPath + " " + why);

    auto* bundle = new __CFBundle(path, info);
    std::lock_guard<std::mutex> hold(r.lock);
    if (auto it = r.byPath.find(path); it != r.byPath.end()) { // lost a race: keep the first
        // Destroying the losing bundle also releases the info dictionary it took over.
        CFRelease(bundle);
        CFRetain(it->second);
        return it->second;
    }
    CFRetain(bundle); // the registry's reference
    r.byPath.emplace(path, bundle);
    // emplace keeps an existing entry, so when two folders share an identifier, the first one
    // registered stays the one found by it.
    r.byIdentifier.emplace(HWStringText(CFDictionaryGetValue(info, kCFBundleIdentifierKey)),
                           bundle);
    return bundle;
}

extern "C" CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    return HWBundleCreateWithError(bundleURL, nullptr);
}

extern "C" CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    if (!HWCast<__CFString>(bundleID, kHWTypeString)) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.byIdentifier.find(HWStringText(bundleID));
    // Returned without a retain: the registry's own reference keeps the bundle alive, and the
    // caller must not release it.
    return it == r.byIdentifier.end() ? nullptr : it->second;
}

extern "C" CFStringRef CFBundleGetIdentifier(CFBundleRef b) {
    const __CFBundle* bundle = AsBundle(b);
    return bundle ? static_cast<CFStringRef>(
                        CFDictionaryGetValue(bundle->mInfo, kCFBundleIdentifierKey))
                  : nullptr;
}

extern "C" CFURLRef CFBundleCopyBundleURL(CFBundleRef b) {
    const __CFBundle* bundle = AsBundle(b);
    return bundle ? PathURL(bundle->mPath, true) : nullptr;
}

extern "C" CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef b) {
    const __CFBundle* bundle = AsBundle(b);
    return bundle ? PathURL(bundle->mPath + "/Contents/Resources", true) : nullptr;
}

extern "C" CFURLRef CFBundleCopyExecutableURL(CFBundleRef b) {
    const __CFBundle* bundle = AsBundle(b);
    if (!bundle) return nullptr;
    std::string exe = HWStringText(CFDictionaryGetValue(bundle->mInfo, kCFBundleExecutableKey));
    // ParseInfo refuses empty values, so empty text here means that Info names no executable. The
    // file itself is not checked for existence.
    if (exe.empty() || !SafeComponent(exe)) return nullptr;
    return PathURL(bundle->mPath + "/Contents/Linux/" + exe, false);
}

extern "C" CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef b) {
    const __CFBundle* bundle = AsBundle(b);
    return bundle ? bundle->mInfo : nullptr;
}

extern "C" CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef b, CFStringRef key) {
    const __CFBundle* bundle = AsBundle(b);
    return bundle ? CFDictionaryGetValue(bundle->mInfo, key) : nullptr;
}

// Name "icon", type "png" and subdirectory "art" give Contents/Resources/art/icon.png inside the
// bundle. The type is passed without its dot, and the subdirectory can be only one level deep.
// Null when nothing exists at that path.
extern "C" CFURLRef CFBundleCopyResourceURL(CFBundleRef b, CFStringRef resourceName,
                                            CFStringRef resourceType, CFStringRef subDirName) {
    const __CFBundle* bundle = AsBundle(b);
    if (!bundle || !HWCast<__CFString>(resourceName, kHWTypeString)) return nullptr;
    std::string name = HWStringText(resourceName);
    std::string type = resourceType ? HWStringText(resourceType) : std::string();
    std::string sub = subDirName ? HWStringText(subDirName) : std::string();
    if (name.empty() || !SafeComponent(name) || (!type.empty() && !SafeComponent(type)) ||
        (!sub.empty() && !SafeComponent(sub)))
        return nullptr;
    std::string path = bundle->mPath + "/Contents/Resources/";
    if (!sub.empty()) path += sub + "/";
    path += name;
    if (!type.empty()) path += "." + type;
    if (!Exists(path)) return nullptr;
    return PathURL(path, IsDirectory(path));
}
