// The object model behind every CF reference: a counted, polymorphic object.
#pragma once
#include "CoreFoundation/CoreFoundation.h"
#include <atomic>
#include <climits>
#include <string>
#include <vector>

enum : CFTypeID {
    kHWTypeString = 7,
    kHWTypeArray = 19,
    kHWTypeDictionary = 18,
    kHWTypeNumber = 22,
    kHWTypeBoolean = 21,
    kHWTypeData = 20,
    kHWTypeURL = 29,
    kHWTypeBundle = 31,
};

struct __CFObject {
    explicit __CFObject(bool immortal = false) : mImmortal(immortal) {}
    __CFObject(const __CFObject&) = delete;
    __CFObject& operator=(const __CFObject&) = delete;
    virtual ~__CFObject() = default;
    virtual CFTypeID TypeID() const = 0;
    virtual bool Equal(const __CFObject& other) const { return this == &other; }

    std::atomic<long> mRetainCount{1};
    const bool mImmortal;
};

inline const __CFObject* HWObject(CFTypeRef cf) { return static_cast<const __CFObject*>(cf); }

// Checked downcast: null when cf is null or of another type.
template <typename T> const T* HWCast(CFTypeRef cf, CFTypeID id) {
    const __CFObject* o = HWObject(cf);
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
    __CFArray(const CFArrayCallBacks* cb, bool mutableArray, CFIndex capacity)
        : mCallBacks(cb ? *cb : CFArrayCallBacks{0, nullptr, nullptr, nullptr, nullptr}),
          mMutable(mutableArray), mCapacity(capacity) {}
    ~__CFArray() override {
        if (mCallBacks.release)
            for (const void* v : mValues) mCallBacks.release(kCFAllocatorDefault, v);
    }
    CFTypeID TypeID() const override { return kHWTypeArray; }
    bool Equal(const __CFObject& other) const override;
    void Append(const void* v) {
        mValues.push_back(mCallBacks.retain ? mCallBacks.retain(kCFAllocatorDefault, v) : v);
    }

    const CFArrayCallBacks mCallBacks;
    const bool mMutable;
    const CFIndex mCapacity;  // 0: unbounded
    std::vector<const void*> mValues;
};
