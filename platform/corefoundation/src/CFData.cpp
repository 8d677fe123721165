// Byte buffers.
#include "CFRuntime.h"

// Byte buffers that copy their input into a vector; only those made by CFDataCreateMutable accept
// appends.
extern "C" CFTypeID CFDataGetTypeID(void) {
    return kHWTypeData;
}

extern "C" CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (length > 0 && !bytes)) return nullptr;
    return new __CFData(std::vector<UInt8>(bytes, bytes + length), false);
}

extern "C" CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
    if (capacity < 0) return nullptr;
    // The capacity is checked for sign but not kept, so unlike an array's it sets no limit on
    // growth.
    return new __CFData({}, true);
}

static const __CFData* AsData(CFDataRef d) {
    return HWCast<__CFData>(d, kHWTypeData);
}

extern "C" CFIndex CFDataGetLength(CFDataRef d) {
    const __CFData* data = AsData(d);
    return data ? CFIndex(data->mBytes.size()) : 0;
}

extern "C" const UInt8* CFDataGetBytePtr(CFDataRef d) {
    const __CFData* data = AsData(d);
    // An empty buffer gives null, so test the length to tell what it holds. Appending may move the
    // bytes and invalidate an earlier pointer.
    return data && !data->mBytes.empty() ? data->mBytes.data() : nullptr;
}

extern "C" void CFDataAppendBytes(CFMutableDataRef d, const UInt8* bytes, CFIndex length) {
    auto* data = const_cast<__CFData*>(AsData(d));
    if (!data || !data->mMutable || length <= 0 || !bytes) return;
    data->mBytes.insert(data->mBytes.end(), bytes, bytes + length);
}
