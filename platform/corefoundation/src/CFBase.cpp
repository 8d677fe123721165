// Retain counting shared by every CF type.
#include "CFRuntime.h"

// Reference counting, type lookup and equality for any CF object, done through the common base
// class. Immortal objects skip counting, and equality is left to the first object's own Equal.
struct __CFAllocator {};
static const __CFAllocator sDefaultAllocator{};
extern "C" const CFAllocatorRef kCFAllocatorDefault = &sDefaultAllocator;

extern "C" CFTypeRef CFRetain(CFTypeRef cf) {
    const __CFObject* o = HWObject(cf);
    if (o && !o->mImmortal)
        const_cast<__CFObject*>(o)->mRetainCount.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

extern "C" void CFRelease(CFTypeRef cf) {
    const __CFObject* o = HWObject(cf);
    if (!o || o->mImmortal) return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Acquire-release ordering lets the deleting thread see other threads' earlier writes.
    if (const_cast<__CFObject*>(o)->mRetainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete o;
}

extern "C" CFIndex CFGetRetainCount(CFTypeRef cf) {
    const __CFObject* o = HWObject(cf);
    if (!o) return 0;
    return o->mImmortal ? LONG_MAX : o->mRetainCount.load(std::memory_order_relaxed);
}

extern "C" CFTypeID CFGetTypeID(CFTypeRef cf) {
    return cf ? HWObject(cf)->TypeID() : 0;
}

extern "C" Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return HWObject(a)->Equal(*HWObject(b));
}
