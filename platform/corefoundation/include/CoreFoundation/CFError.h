// Errors that carry a domain, a code and a one-line description.
#pragma once
#include "CoreFoundation/CFString.h"

using CFErrorRef = const struct __CFError*;

extern "C" {
extern const CFStringRef kCFErrorDomainCocoa;
CFTypeID CFErrorGetTypeID(void);
CFStringRef CFErrorGetDomain(CFErrorRef err);
CFIndex CFErrorGetCode(CFErrorRef err);
// The caller releases the string.
CFStringRef CFErrorCopyDescription(CFErrorRef err);
}
