// Arrays: immutable from CFArrayCreate, growable from CFArrayCreateMutable.
#include "CFRuntime.h"

// Array creation, lookup, appending and comparison over a vector of raw pointers. Both creators
// build the same type; a mutable flag and a capacity set at creation decide whether later appends
// take effect. Elements are compared through the array's callbacks, and the set defined here
// retains, releases and compares them as CF objects.
extern "C" const CFArrayCallBacks kCFTypeArrayCallBacks = {0, HWRetainCF, HWReleaseCF, nullptr,
                                                           HWEqualCF};

bool __CFArray::Equal(const __CFObject& other) const {
    if (other.TypeID() != kHWTypeArray) return false;
    const auto& o = static_cast<const __CFArray&>(other);
    if (o.mValues.size() != mValues.size()) return false;
    for (size_t i = 0; i < mValues.size(); ++i) {
        // Without an equal callback, elements match only as identical pointers. This array's
        // callbacks decide, not the other's.
        bool same = mCallBacks.equal ? mCallBacks.equal(mValues[i], o.mValues[i])
                                     : mValues[i] == o.mValues[i];
        if (!same) return false;
    }
    return true;
}

extern "C" CFTypeID CFArrayGetTypeID(void) {
    return kHWTypeArray;
}

extern "C" CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                                    const CFArrayCallBacks* callBacks) {
    if (numValues < 0 || (numValues > 0 && !values)) return nullptr;
    auto* a = new __CFArray(callBacks, false, numValues);
    a->mValues.reserve(size_t(numValues));
    for (CFIndex i = 0; i < numValues; ++i)
        a->Append(values[i]);
    return a;
}

extern "C" CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                  const CFArrayCallBacks* callBacks) {
    if (capacity < 0) return nullptr;
    auto* a = new __CFArray(callBacks, true, capacity);
    a->mValues.reserve(size_t(capacity));
    return a;
}

static const __CFArray* AsArray(CFArrayRef a) {
    return HWCast<__CFArray>(a, kHWTypeArray);
}

extern "C" CFIndex CFArrayGetCount(CFArrayRef a) {
    const __CFArray* arr = AsArray(a);
    return arr ? CFIndex(arr->mValues.size()) : 0;
}

extern "C" const void* CFArrayGetValueAtIndex(CFArrayRef a, CFIndex idx) {
    const __CFArray* arr = AsArray(a);
    // Negative and past-the-end indexes give null, the same answer as a stored null pointer.
    if (!arr || idx < 0 || idx >= CFIndex(arr->mValues.size())) return nullptr;
    return arr->mValues[size_t(idx)];
}

// The value is dropped without notice when the array is immutable or full. Capacity 0 means no
// limit; with capacity 2, a third append changes nothing.
extern "C" void CFArrayAppendValue(CFMutableArrayRef a, const void* value) {
    auto* arr = const_cast<__CFArray*>(AsArray(a));
    if (!arr || !arr->mMutable) return;
    if (arr->mCapacity > 0 && CFIndex(arr->mValues.size()) >= arr->mCapacity) return;
    arr->Append(value);
}
