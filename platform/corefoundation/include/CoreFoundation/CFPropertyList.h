// Property lists (dictionaries, arrays, strings, numbers, booleans, data) to and from XML.
#pragma once
#include "CoreFoundation/CFData.h"
#include "CoreFoundation/CFError.h"

using CFPropertyListRef = CFTypeRef;
using CFPropertyListFormat = CFIndex;
enum : CFPropertyListFormat { kCFPropertyListXMLFormat_v1_0 = 100 };
using CFPropertyListMutabilityOptions = CFOptionFlags;
enum : CFPropertyListMutabilityOptions { kCFPropertyListImmutable = 0 };

enum : CFIndex {
    kCFPropertyListReadCorruptError = 3840,
    kCFPropertyListWriteStreamError = 3851,
};

// The most bytes CFPropertyListCreateWithData reads, so that a reader of files can stop there.
constexpr CFIndex kHWPropertyListMaxBytes = CFIndex(16) << 20;

extern "C" {
// XML only. Null (with *error, which the caller releases) for an object that is not a
// property list: a dictionary key that is not a string, a non-finite real, nesting over 64.
CFDataRef CFPropertyListCreateData(CFAllocatorRef alloc, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options,
                                   CFErrorRef* error);
// Parses an XML property list strictly; null (with *error) on anything malformed.
// The result is immutable whatever the options.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef alloc, CFDataRef data,
                                               CFPropertyListMutabilityOptions options,
                                               CFPropertyListFormat* format, CFErrorRef* error);
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);
}
