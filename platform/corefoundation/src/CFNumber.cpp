// Numbers keep an integer or a double; conversions report whether they were exact.
#include "CFRuntime.h"
#include <cmath>
#include <cstring>
#include <limits>

// Booleans as two static objects, and numbers stored as either a 64-bit integer or a double.
// CFNumberCreate widens the caller's value into one of those two forms, and CFNumberGetValue
// narrows it again through Store and ToInt or the floating-point cases. The original width is not
// remembered, so CFNumberGetType reports only the 64-bit types.
static const __CFBoolean sTrue{true}, sFalse{false};
extern "C" const CFBooleanRef kCFBooleanTrue = reinterpret_cast<CFBooleanRef>(&sTrue);
extern "C" const CFBooleanRef kCFBooleanFalse = reinterpret_cast<CFBooleanRef>(&sFalse);

extern "C" CFTypeID CFBooleanGetTypeID(void) {
    return kHWTypeBoolean;
}
extern "C" Boolean CFBooleanGetValue(CFBooleanRef b) {
    const __CFBoolean* v = HWCast<__CFBoolean>(b, kHWTypeBoolean);
    return v && v->mValue;
}

bool __CFNumber::Equal(const __CFObject& other) const {
    if (other.TypeID() != kHWTypeNumber) return false;
    const auto& o = static_cast<const __CFNumber&>(other);
    // An integer never equals a floating-point number, so 1 and 1.0 differ here.
    if (mIsFloat != o.mIsFloat) return false;
    return mIsFloat ? mDouble == o.mDouble : mInt == o.mInt;
}

extern "C" CFTypeID CFNumberGetTypeID(void) {
    return kHWTypeNumber;
}

// Copying the bytes means that p need not be aligned for T.
template <typename T> static T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

extern "C" CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* p) {
    if (!p) return nullptr;
    switch (type) {
    case kCFNumberSInt8Type:
        return new __CFNumber(SInt64(Load<SInt8>(p)));
    case kCFNumberSInt16Type:
        return new __CFNumber(SInt64(Load<SInt16>(p)));
    case kCFNumberSInt32Type:
        return new __CFNumber(SInt64(Load<SInt32>(p)));
    case kCFNumberSInt64Type:
        return new __CFNumber(Load<SInt64>(p));
    case kCFNumberIntType:
        return new __CFNumber(SInt64(Load<int>(p)));
    case kCFNumberLongType:
        return new __CFNumber(SInt64(Load<long>(p)));
    case kCFNumberLongLongType:
        return new __CFNumber(SInt64(Load<long long>(p)));
    case kCFNumberCFIndexType:
        return new __CFNumber(SInt64(Load<CFIndex>(p)));
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return new __CFNumber(double(Load<float>(p)));
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return new __CFNumber(Load<double>(p));
    }
    return nullptr;
}

static const __CFNumber* AsNumber(CFNumberRef n) {
    return HWCast<__CFNumber>(n, kHWTypeNumber);
}

extern "C" CFNumberType CFNumberGetType(CFNumberRef n) {
    const __CFNumber* num = AsNumber(n);
    return num && num->mIsFloat ? kCFNumberFloat64Type : kCFNumberSInt64Type;
}

extern "C" Boolean CFNumberIsFloatType(CFNumberRef n) {
    const __CFNumber* num = AsNumber(n);
    return num && num->mIsFloat;
}

// An integer of type T from the number; false when it does not fit exactly.
template <typename T> static bool ToInt(const __CFNumber& n, T& out) {
    using L = std::numeric_limits<T>;
    if (n.mIsFloat) {
        // The upper bound is -2 * min, which a double holds exactly: 128 for SInt8, 2^63 for
        // SInt64. Using max would not work for SInt64, since 2^63 - 1 rounds up to 2^63 as a
        // double. NaN fails the comparisons, and 127.5 is in range but fails the trunc test; both
        // store 0.
        double d = n.mDouble;
        // The range test comes first: converting an out-of-range double is undefined.
        if (!(d >= double(L::min()) && d < -2.0 * double(L::min())) || std::trunc(d) != d) {
            out = 0;
            return false;
        }
        out = T(d);
        return true;
    }
    if (n.mInt < SInt64(L::min()) || n.mInt > SInt64(L::max())) {
        // Out-of-range integers are clamped, unlike doubles, which become 0: 300 read as SInt8
        // stores 127 and -300 stores -128, both reported as inexact.
        out = T(n.mInt < 0 ? L::min() : L::max());
        return false;
    }
    out = T(n.mInt);
    return true;
}

// Writes to p even when the result is inexact, so the caller must check the return value before
// relying on the number.
template <typename T> static bool Store(const __CFNumber& n, void* p) {
    T v;
    bool exact = ToInt(n, v);
    std::memcpy(p, &v, sizeof v);
    return exact;
}

extern "C" Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* p) {
    const __CFNumber* n = AsNumber(number);
    if (!n || !p) return false;
    switch (type) {
    case kCFNumberSInt8Type:
        return Store<SInt8>(*n, p);
    case kCFNumberSInt16Type:
        return Store<SInt16>(*n, p);
    case kCFNumberSInt32Type:
        return Store<SInt32>(*n, p);
    case kCFNumberSInt64Type:
        return Store<SInt64>(*n, p);
    case kCFNumberIntType:
        return Store<int>(*n, p);
    case kCFNumberLongType:
        return Store<long>(*n, p);
    case kCFNumberLongLongType:
        return Store<long long>(*n, p);
    case kCFNumberCFIndexType:
        return Store<CFIndex>(*n, p);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: {
        double d = n->mIsFloat ? n->mDouble : double(n->mInt);
        // Converting a finite double beyond float's range is undefined, so it becomes an infinity
        // of the same sign: 1e300 stores +infinity and returns false.
        float f = (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                      ? (d < 0 ? -std::numeric_limits<float>::infinity()
                               : std::numeric_limits<float>::infinity())
                      : float(d);
        std::memcpy(p, &f, sizeof f);
        // NaN never equals itself, so it needs its own test to count as exact. The integer
        // 16777217 becomes 16777216 as a float and returns false.
        return std::isnan(d) || double(f) == d;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: {
        double d = n->mIsFloat ? n->mDouble : double(n->mInt);
        std::memcpy(p, &d, sizeof d);
        // 2^63 is the one double an SInt64 rounds up to that does not convert back.
        return n->mIsFloat || (d < 9223372036854775808.0 && SInt64(d) == n->mInt);
    }
    }
    return false;
}
