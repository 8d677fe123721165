// The object model behind every CF reference: a counted, polymorphic object.
#pragma once
#include "CoreFoundation/CoreFoundation.h"
#include <atomic>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

// Gives CF references a common counted base, so an untyped pointer can be identified and downcast
// at run time. HWCast asks TypeID through HWObject before it casts, and string and data equality
// make the same check before comparing contents; those casts rest on the IDs being distinct. The
// array and the dictionary store raw pointers and leave ownership to callbacks copied at
// construction, which HWRetainCF, HWReleaseCF and HWEqualCF route to CFRetain, CFRelease and
// CFEqual.
enum : CFTypeID {
    kHWTypeString = 7,
    kHWTypeArray = 19,
    kHWTypeDictionary = 18,
    kHWTypeNumber = 22,
    kHWTypeBoolean = 21,
    kHWTypeData = 20,
    kHWTypeURL = 29,
    kHWTypeBundle = 31,
    kHWTypeError = 30,
};

struct __CFObject {
    explicit __CFObject(bool immortal = false) : mImmortal(immortal) {}
    __CFObject(const __CFObject&) = delete;
    __CFObject& operator=(const __CFObject&) = delete;
    virtual ~__CFObject() = default;
    virtual CFTypeID TypeID() const = 0;
    virtual bool Equal(const __CFObject& other) const { return this == &other; }

    // Starts at one: that first reference belongs to whoever created the object.
    std::atomic<long> mRetainCount{1};
    const bool mImmortal;
};

// The callbacks behind the kCFType* collection callbacks: elements as CF objects.
inline const void* HWRetainCF(CFAllocatorRef, const void* v) {
    return CFRetain(v);
}
inline void HWReleaseCF(CFAllocatorRef, const void* v) {
    CFRelease(v);
}
inline Boolean HWEqualCF(const void* a, const void* b) {
    return CFEqual(a, b);
}

inline const __CFObject* HWObject(CFTypeRef cf) {
    // The cast from an untyped pointer assumes the base sits at the object's own address, so
    // __CFObject has to stay the first, non-virtual base of the types here.
    return static_cast<const __CFObject*>(cf);
}

// Checked downcast: null when cf is null or of another type.
template <typename T> const T* HWCast(CFTypeRef cf, CFTypeID id) {
    const __CFObject* o = HWObject(cf);
    // The static_cast itself checks nothing, so T must be the type whose TypeID returns id.
    return (o && o->TypeID() == id) ? static_cast<const T*>(o) : nullptr;
}

struct __CFString final : __CFObject {
    explicit __CFString(std::string text, bool immortal = false)
        : __CFObject(immortal), mText(std::move(text)) {}
    CFTypeID TypeID() const override { return kHWTypeString; }
    bool Equal(const __CFObject& other) const override {
        return other.TypeID() == kHWTypeString &&
               static_cast<const __CFString&>(other).mText == mText;
    }
    const std::string mText;
};

struct __CFArray final : __CFObject {
    // Copies the callbacks, so the caller's struct need not outlive the array. With a null cb the
    // elements are plain pointers, neither retained nor released.
    __CFArray(const CFArrayCallBacks* cb, bool mutableArray, CFIndex capacity)
        : mCallBacks(cb ? *cb : CFArrayCallBacks{0, nullptr, nullptr, nullptr, nullptr}),
          mMutable(mutableArray), mCapacity(capacity) {}
    ~__CFArray() override {
        if (mCallBacks.release)
            for (const void* v : mValues)
                mCallBacks.release(kCFAllocatorDefault, v);
    }
    CFTypeID TypeID() const override { return kHWTypeArray; }
    bool Equal(const __CFObject& other) const override;
    // Stores what retain returns, and the destructor later releases that value. mMutable and
    // mCapacity are not consulted; a caller bound by them checks first.
    void Append(const void* v) {
        mValues.push_back(mCallBacks.retain ? mCallBacks.retain(kCFAllocatorDefault, v) : v);
    }

    const CFArrayCallBacks mCallBacks;
    const bool mMutable;
    const CFIndex mCapacity; // 0: unbounded
    std::vector<const void*> mValues;
};

struct __CFDictionary final : __CFObject {
    __CFDictionary(const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb,
                   bool mutableDict)
        : mKeyCallBacks(kcb ? *kcb : CFDictionaryKeyCallBacks{}),
          mValueCallBacks(vcb ? *vcb : CFDictionaryValueCallBacks{}), mMutable(mutableDict) {}
    ~__CFDictionary() override {
        for (auto& [k, v] : mEntries)
            Drop(k, v);
    }
    CFTypeID TypeID() const override { return kHWTypeDictionary; }
    bool Equal(const __CFObject& other) const override;
    // Identity is tried first. Without an equal callback it is the only match, so two string
    // objects with the same text are then different keys.
    bool KeysEqual(const void* a, const void* b) const {
        return a == b || (mKeyCallBacks.equal && mKeyCallBacks.equal(a, b));
    }
    // Index of key, or -1.
    long Find(const void* key) const {
        for (size_t i = 0; i < mEntries.size(); ++i)
            if (KeysEqual(mEntries[i].first, key)) return long(i);
        return -1;
    }
    void Set(const void* key, const void* value);
    // Gives up the references of one entry but leaves the pair in mEntries, so a caller that keeps
    // the dictionary alive must also erase or overwrite the slot.
    void Drop(const void* k, const void* v) {
        if (mKeyCallBacks.release) mKeyCallBacks.release(kCFAllocatorDefault, k);
        if (mValueCallBacks.release) mValueCallBacks.release(kCFAllocatorDefault, v);
    }

    const CFDictionaryKeyCallBacks mKeyCallBacks;
    const CFDictionaryValueCallBacks mValueCallBacks;
    const bool mMutable;
    std::vector<std::pair<const void*, const void*>> mEntries; // insertion order
};

struct __CFNumber final : __CFObject {
    // An int argument converts equally well to both constructors and does not compile; cast it to
    // SInt64 or double. mIsFloat tells which field holds the value, and the other starts at 0.
    explicit __CFNumber(SInt64 v) : mIsFloat(false), mInt(v) {}
    explicit __CFNumber(double v) : mIsFloat(true), mDouble(v) {}
    CFTypeID TypeID() const override { return kHWTypeNumber; }
    bool Equal(const __CFObject& other) const override;
    const bool mIsFloat;
    SInt64 mInt = 0;
    double mDouble = 0.0;
};

// Keeps the base's identity Equal, so two objects with the same mValue would compare unequal.
struct __CFBoolean final : __CFObject {
    explicit __CFBoolean(bool v) : __CFObject(true), mValue(v) {}
    CFTypeID TypeID() const override { return kHWTypeBoolean; }
    const bool mValue;
};

struct __CFData final : __CFObject {
    __CFData(std::vector<UInt8> bytes, bool mutableData)
        : mBytes(std::move(bytes)), mMutable(mutableData) {}
    CFTypeID TypeID() const override { return kHWTypeData; }
    // Compares bytes only: mutable and immutable data with the same contents are equal.
    bool Equal(const __CFObject& other) const override {
        return other.TypeID() == kHWTypeData &&
               static_cast<const __CFData&>(other).mBytes == mBytes;
    }
    std::vector<UInt8> mBytes;
    const bool mMutable;
};

// mDomain is neither retained nor released here, which is why it has to be a string that outlives
// the error.
struct __CFError final : __CFObject {
    __CFError(CFStringRef domain, CFIndex code, std::string description)
        : mDomain(domain), mCode(code), mDescription(std::move(description)) {}
    CFTypeID TypeID() const override { return kHWTypeError; }
    const CFStringRef mDomain; // a constant string
    const CFIndex mCode;
    const std::string mDescription;
};

// A new error for *outError when the caller asked for one.
void HWSetError(CFErrorRef* outError, CFIndex code, std::string description);
// A new string holding text.
CFStringRef HWStringCreate(const std::string& text);
// The text of a string, empty for null or a non-string.
std::string HWStringText(CFTypeRef s);
// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool HWValidUTF8(std::string_view s);
