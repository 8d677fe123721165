// Immutable UTF-8 strings, with compile-site constants through CFSTR.
#pragma once
#include "CoreFoundation/CFBase.h"

using CFStringRef = const struct __CFString*;
using CFMutableStringRef = struct __CFString*;
using CFStringEncoding = UInt32;
enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100, kCFStringEncodingASCII = 0x0600 };
enum : CFOptionFlags { kCFCompareCaseInsensitive = 1 };

extern "C" {
CFTypeID CFStringGetTypeID(void);
// Interned, immortal string for a literal; what CFSTR expands to.
CFStringRef __CFStringMakeConstantString(const char* cStr);
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding enc);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding enc, Boolean isExternalRepresentation);
CFIndex CFStringGetLength(CFStringRef s);
// Copies the text and a terminating NUL; false (and an empty buffer) when it does not fit.
Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding enc);
// The UTF-8 text, valid while the string lives; never null for a valid string.
const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding enc);
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFOptionFlags options);
}

#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")
