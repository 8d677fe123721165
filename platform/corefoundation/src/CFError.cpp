// Errors, and the small string helpers the other sources share.
#include "CFRuntime.h"

// Error objects with a domain, code and description, plus helpers that convert between std::string
// and CF strings. The accessors return null or 0 for something that is not an error.
extern "C" const CFStringRef kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");

// The caller owns the new error. Any earlier pointer in *outError is overwritten without being
// released.
void HWSetError(CFErrorRef* outError, CFIndex code, std::string description) {
    if (outError) *outError = new __CFError(kCFErrorDomainCocoa, code, std::move(description));
}

CFStringRef HWStringCreate(const std::string& text) {
    return new __CFString(text);
}

// Returns a copy, so the text outlives the CF string; a non-string object gives empty text.
std::string HWStringText(CFTypeRef s) {
    const __CFString* str = HWCast<__CFString>(s, kHWTypeString);
    return str ? str->mText : std::string();
}

static const __CFError* AsError(CFErrorRef e) {
    return HWCast<__CFError>(e, kHWTypeError);
}

extern "C" CFTypeID CFErrorGetTypeID(void) {
    return kHWTypeError;
}
extern "C" CFStringRef CFErrorGetDomain(CFErrorRef e) {
    const __CFError* err = AsError(e);
    return err ? err->mDomain : nullptr;
}
extern "C" CFIndex CFErrorGetCode(CFErrorRef e) {
    const __CFError* err = AsError(e);
    return err ? err->mCode : 0;
}
extern "C" CFStringRef CFErrorCopyDescription(CFErrorRef e) {
    const __CFError* err = AsError(e);
    return err ? HWStringCreate(err->mDescription) : nullptr;
}
