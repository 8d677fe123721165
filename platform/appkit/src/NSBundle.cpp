// Bundles by identifier, as wrappers of the Core Foundation bundles.
#include "AppKit/NSBundle.h"
#include <CoreFoundation/CFBundle.h>
#include <map>
#include <memory>
#include <mutex>

namespace {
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

CFBundleRef lookUp(const std::string& identifier) {
    CFStringRef id =
        CFStringCreateWithCString(kCFAllocatorDefault, identifier.c_str(), kCFStringEncodingUTF8);
    if (!id) return nullptr;
    CFHolder hold{id};
    return CFBundleGetBundleWithIdentifier(id);
}
} // namespace

NSBundle* NSBundle::bundleWithIdentifier(const std::string& identifier) {
    if (identifier.empty() || identifier.find('\0') != std::string::npos || !lookUp(identifier))
        return nullptr;
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<NSBundle>> bundles;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = bundles[identifier];
    if (!slot) slot.reset(new NSBundle(identifier));
    return slot.get();
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type) const {
    CFBundleRef bundle = lookUp(mIdentifier);
    if (!bundle || name.empty()) return {};
    CFStringRef cfName =
        CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8);
    CFHolder holdName{cfName};
    CFStringRef cfType = type.empty() ? nullptr
                                      : CFStringCreateWithCString(kCFAllocatorDefault, type.c_str(),
                                                                  kCFStringEncodingUTF8);
    CFHolder holdType{cfType};
    if (!cfName || (!type.empty() && !cfType)) return {};
    CFURLRef url = CFBundleCopyResourceURL(bundle, cfName, cfType, nullptr);
    if (!url) return {};
    CFHolder holdURL{url};
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    CFHolder holdPath{path};
    return stringOf(path);
}
