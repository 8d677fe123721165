// Bundles as wrappers of the Core Foundation bundles, with their code and class tables.
#include "AppKit/NSBundle.h"
#include "AppKit/NSNib.h"
#include "AppKit/NSURL.h"
#include <CoreFoundation/CFBundle.h>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#ifdef HW_TESTING
#include "AppKit/HWAppKitTesting.h"
#endif

namespace {
// Owns one reference and releases it at the end of the scope, on every return path. The test is
// needed because CFRelease does not accept null. Do not copy a holder: both copies would release
// the same reference.
struct CFHolder {
    CFTypeRef ref;
    ~CFHolder() {
        if (ref) CFRelease(ref);
    }
};

std::string stringOf(CFStringRef s) {
    const char* p = s ? CFStringGetCStringPtr(s, kCFStringEncodingUTF8) : nullptr;
    return p ? std::string(p) : std::string();
}

// The caller owns the result. Text with an embedded NUL gives null, since c_str() would otherwise
// be read only up to it and "a\0b" would silently become "a".
CFStringRef makeString(const std::string& s) {
    if (s.find('\0') != std::string::npos) return nullptr;
    return CFStringCreateWithCString(kCFAllocatorDefault, s.c_str(), kCFStringEncodingUTF8);
}

// Borrows the URL, which the caller still has to release; the path string copied from it is
// released here. A null URL gives an empty path.
std::string pathOf(CFURLRef url) {
    if (!url) return {};
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    CFHolder hold{path};
    return stringOf(path);
}

// Guards the map below. It is held from the lookup through the insertion, so two threads cannot
// both make a wrapper for the same bundle.
std::mutex gBundlesMutex;
std::map<CFBundleRef, NSBundle*>& bundles() {
    static auto* all = new std::map<CFBundleRef, NSBundle*>(); // bundles live for the process
    return *all;
}

void setError(std::string* error, const std::string& why) {
    if (error) *error = why;
}
} // namespace

// Starts with an empty class table, so mClasses is never null, even for a bundle that has no code;
// fill replaces it.
NSBundle::NSBundle(__CFBundle* bundle, std::string identifier, std::string path)
    : mBundle(bundle), mIdentifier(std::move(identifier)), mPath(std::move(path)),
      mClasses(std::make_unique<HWClassTable>(this)) {}

namespace {
// The one NSBundle of a registered Core Foundation bundle; takes over the reference given.
NSBundle* wrap(CFBundleRef ref, bool owned);
} // namespace

NSBundle* NSBundle::bundleWithIdentifier(const std::string& identifier) {
    if (identifier.empty()) return nullptr;
    CFStringRef id = makeString(identifier);
    if (!id) return nullptr;
    CFHolder hold{id};
    // A Get function lends its reference, hence the false passed to wrap, which then retains one
    // of its own.
    CFBundleRef ref = CFBundleGetBundleWithIdentifier(id);
    return ref ? wrap(ref, false) : nullptr;
}

NSBundle* NSBundle::bundleWithPath(const std::string& path, std::string* error) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        setError(error, "bundle: no folder given");
        return nullptr;
    }
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()), CFIndex(path.size()),
        true);
    if (!url) {
        setError(error, "bundle " + path + ": not a usable path");
        return nullptr;
    }
    CFHolder holdURL{url};
    CFStringRef why = nullptr;
    // The Create call gives us the reference, so wrap is told that it is owned. The holder for why
    // must come after this call, because it copies the pointer's value when it is constructed.
    CFBundleRef ref = HWBundleCreateWithError(url, &why);
    CFHolder holdWhy{why};
    if (!ref) {
        setError(error, why ? stringOf(why) : "bundle " + path + ": cannot be read");
        return nullptr;
    }
    return wrap(ref, true);
}

NSBundle* NSBundle::bundleWithURL(const NSURL& url, std::string* error) {
    if (!url.isFileURL()) {
        setError(error, "bundle " + url.absoluteString() + ": not a file URL");
        return nullptr;
    }
    return bundleWithPath(url.path(), error);
}

NSBundle* NSBundle::bundleForClass(Class cls) {
    return cls ? cls->bundle() : nullptr;
}

namespace {
// Keeps exactly one reference for each entry in the map. If the bundle is already known, an owned
// reference is surplus and is released; if it is new, a borrowed one is retained first. The same
// CFBundleRef always gives the same NSBundle, so its loaded state and classes are shared by
// everyone who looks it up.
NSBundle* wrap(CFBundleRef ref, bool owned) {
    std::lock_guard<std::mutex> lock(gBundlesMutex);
    auto& all = bundles();
    if (auto it = all.find(ref); it != all.end()) {
        if (owned) CFRelease(ref);
        return it->second;
    }
    if (!owned) CFRetain(ref);
    CFURLRef url = CFBundleCopyBundleURL(ref);
    CFHolder holdURL{url};
    NSBundle* b = NSBundle::HWMake(ref, stringOf(CFBundleGetIdentifier(ref)), pathOf(url));
    all.emplace(ref, b);
    return b;
}
} // namespace

NSBundle* NSBundle::HWMake(__CFBundle* ref, std::string identifier, std::string path) {
    return new NSBundle(ref, std::move(identifier), std::move(path));
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type) const {
    if (name.empty()) return {};
    CFStringRef cfName = makeString(name);
    CFHolder holdName{cfName};
    CFStringRef cfType = type.empty() ? nullptr : makeString(type);
    CFHolder holdType{cfType};
    // An empty type is allowed and is passed on as null. A type that was given but could not be
    // converted ends the search, so that it is not mistaken for no type.
    if (!cfName || (!type.empty() && !cfType)) return {};
    CFURLRef url = CFBundleCopyResourceURL(mBundle, cfName, cfType, nullptr);
    CFHolder holdURL{url};
    return pathOf(url);
}

// Registers into a separate table and swaps it in only when the registrar has returned without an
// exception or a recorded error. After a failure mClasses and mLoaded are as before, so no
// half-filled table is seen and load can be tried again.
bool NSBundle::fill(HWClassRegistrar registrar, std::string* error) {
    if (mLoaded) return true;
    auto table = std::make_unique<HWClassTable>(this);
    try {
        registrar(table.get());
    } catch (const std::exception& e) {
        setError(error, "bundle " + mPath + ": registering its classes failed: " + e.what());
        return false;
    } catch (...) {
        setError(error, "bundle " + mPath + ": registering its classes failed");
        return false;
    }
    if (!table->error().empty()) {
        setError(error, "bundle " + mPath + ": " + table->error());
        return false;
    }
    mClasses = std::move(table);
    mLoaded = true;
    return true;
}

#ifdef HW_TESTING
bool NSBundleLoadWithRegistrarForTesting(NSBundle& bundle, HWClassRegistrar registrar,
                                         std::string* error) {
    if (!registrar) {
        setError(error, "bundle " + bundle.mPath + ": no class registrar");
        return false;
    }
    return bundle.fill(registrar, error);
}
#endif

// Finds the executable, opens it, looks up the registrar and lets fill run it. Once loaded,
// further calls return true at once. Each failure after dlopen closes the handle again.
bool NSBundle::load(std::string* error) {
    if (mLoaded) return true;
    CFURLRef exe = CFBundleCopyExecutableURL(mBundle);
    CFHolder holdExe{exe};
    if (!exe) {
        setError(error, "bundle " + mPath + ": Info names no CFBundleExecutable");
        return false;
    }
    std::string path = pathOf(exe);
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load rather than a
    // later call. RTLD_LOCAL keeps the library's symbols out of the global scope, which matters
    // because each bundle exports a registrar under the same name.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message once it has been read, so it is called a single time and the
        // result kept.
        const char* why = dlerror();
        setError(error, "bundle " + mPath + ": cannot open " + path + ": " + (why ? why : "?"));
        return false;
    }
    auto registrar = reinterpret_cast<HWClassRegistrar>(dlsym(handle, HW_CLASS_REGISTRAR_SYMBOL));
    if (!registrar) {
        dlclose(handle);
        setError(error, "bundle " + mPath + ": " + path + " exports no " HW_CLASS_REGISTRAR_SYMBOL);
        return false;
    }
    if (!fill(registrar, error)) {
        // Closing is possible only because fill has already destroyed the rejected table, which
        // may refer to code in this library.
        dlclose(handle);
        return false;
    }
    return true; // the code stays: its classes and objects may be anywhere now
}

// Loads the code on first use. A failed load gives null without its reason; call load first if the
// message is wanted.
Class NSBundle::classNamed(const std::string& name) {
    if (!mLoaded && !load()) return nullptr;
    return mClasses->ownClassNamed(name);
}

bool NSBundle::loadNibNamed(const std::string& name, NSObject* owner,
                            std::vector<std::unique_ptr<NSObject>>* topLevelObjects,
                            std::string* error) {
    std::string path = pathForResource(name, HWNibFileType);
    if (path.empty()) {
        setError(error,
                 "bundle " + mPath + ": no interface resource " + name + "." + HWNibFileType);
        return false;
    }
    // The interface may name classes from the bundle's own code, so that is loaded before the text
    // is read. A bundle without an executable entry is allowed and goes on with its empty table.
    if (!mLoaded && CFBundleGetValueForInfoDictionaryKey(mBundle, kCFBundleExecutableKey) &&
        !load(error))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // Catches both a file that did not open and one that failed while being read. An empty file
    // passes, since only the output stream is marked as failed then, and it is left to HWNibLoad
    // to judge.
    if (!in || in.bad()) {
        setError(error, path + ": cannot be read");
        return false;
    }
    std::string why;
    if (!HWNibLoad(text.str(), *mClasses, this, owner, topLevelObjects, &why)) {
        setError(error, path + ": " + why);
        return false;
    }
    return true;
}
