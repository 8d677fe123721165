// Byte buffers.
#pragma once
#include "CoreFoundation/CFBase.h"

using CFDataRef = const struct __CFData*;
using CFMutableDataRef = struct __CFData*;

extern "C" {
CFTypeID CFDataGetTypeID(void);
CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
CFIndex CFDataGetLength(CFDataRef data);
// Valid while the data lives and is not changed; may be null for empty data.
const UInt8* CFDataGetBytePtr(CFDataRef data);
void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
}
