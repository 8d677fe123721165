// Strings hold UTF-8; constants are interned once per text and never freed.
#include "CFRuntime.h"
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>

// Creates strings, interns the constant ones and reads text back through C calls. Readers resolve
// their argument through AsString, so null or an object of another type leads to a fallback such
// as 0, false or null. The text is fixed at construction, so reading takes no lock; only the
// constant table needs one. Encoding arguments are ignored and bytes pass through unchanged.
extern "C" CFTypeID CFStringGetTypeID(void) {
    return kHWTypeString;
}

extern "C" CFStringRef __CFStringMakeConstantString(const char* cStr) {
    static std::mutex sLock;
    static std::map<std::string, const __CFString*, std::less<>>* sTable =
        new std::map<std::string, const __CFString*, std::less<>>(); // immortal on purpose
    // Held across both lookup and insert, so two threads asking for the same text get the same
    // object. Null shares the entry of the empty string.
    std::lock_guard<std::mutex> hold(sLock);
    std::string_view key(cStr ? cStr : "");
    auto it = sTable->find(key);
    if (it != sTable->end()) return it->second;
    auto* s = new __CFString(std::string(key), true);
    sTable->emplace(std::string(key), s);
    return s;
}

extern "C" CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr,
                                                 CFStringEncoding) {
    if (!cStr) return nullptr;
    return new __CFString(cStr);
}

extern "C" CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                               CFStringEncoding, Boolean) {
    // A negative count would turn into a huge size_t below; null bytes pass only with a count of
    // 0.
    if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
    return new __CFString(std::string(reinterpret_cast<const char*>(bytes), size_t(numBytes)));
}

static const __CFString* AsString(CFStringRef s) {
    return HWCast<__CFString>(s, kHWTypeString);
}

extern "C" CFIndex CFStringGetLength(CFStringRef s) {
    const __CFString* str = AsString(s);
    return str ? CFIndex(str->mText.size()) : 0;
}

extern "C" Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize,
                                      CFStringEncoding) {
    const __CFString* str = AsString(s);
    if (!buffer || bufferSize <= 0) return false;
    // The >= leaves room for the terminator: 5 bytes of text need a bufferSize of at least 6. On
    // failure the buffer becomes an empty string.
    if (!str || CFIndex(str->mText.size()) >= bufferSize) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, str->mText.c_str(), str->mText.size() + 1);
    return true;
}

// Returns the string's own storage, valid only while the caller keeps s alive.
extern "C" const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding) {
    const __CFString* str = AsString(s);
    return str ? str->mText.c_str() : nullptr;
}

extern "C" CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFOptionFlags options) {
    const char* x = CFStringGetCStringPtr(a, kCFStringEncodingUTF8);
    const char* y = CFStringGetCStringPtr(b, kCFStringEncodingUTF8);
    int c = (options & kCFCompareCaseInsensitive) ? strcasecmp(x ? x : "", y ? y : "")
                                                  : std::strcmp(x ? x : "", y ? y : "");
    // The comparison functions define only the sign of c, so it is reduced to three results.
    return c < 0 ? kCFCompareLessThan : c > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}
