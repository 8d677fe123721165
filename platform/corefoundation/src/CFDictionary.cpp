// Dictionaries: a small vector of pairs in insertion order, enough for property lists.
#include "CFRuntime.h"

// Key-value storage searched through Find, with ownership and equality supplied by callbacks.
// Creation and CFDictionarySetValue both go through Set, which replaces the value of a key already
// present or adds a new pair at the end. Reads funnel through CFDictionaryGetValueIfPresent and
// hand out pointers without retaining them. Changes to an immutable dictionary are ignored.
extern "C" const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, HWRetainCF, HWReleaseCF, nullptr, HWEqualCF, nullptr};
extern "C" const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {
    0, HWRetainCF, HWReleaseCF, nullptr, HWEqualCF};

void __CFDictionary::Set(const void* key, const void* value) {
    // The new value is retained before the old one is released. If both are the same object with
    // no other owner, the reverse order would destroy it midway.
    const void* v =
        mValueCallBacks.retain ? mValueCallBacks.retain(kCFAllocatorDefault, value) : value;
    long i = Find(key);
    if (i >= 0) {
        if (mValueCallBacks.release)
            mValueCallBacks.release(kCFAllocatorDefault, mEntries[size_t(i)].second);
        // The key already stored stays, and the new key is neither retained nor kept. The pair
        // also keeps its place in the order.
        mEntries[size_t(i)].second = v;
        return;
    }
    const void* k = mKeyCallBacks.retain ? mKeyCallBacks.retain(kCFAllocatorDefault, key) : key;
    mEntries.emplace_back(k, v);
}

// Order does not matter: each key is looked up in the other dictionary. With equal counts and
// unique keys, finding every key of one side is enough.
bool __CFDictionary::Equal(const __CFObject& other) const {
    if (other.TypeID() != kHWTypeDictionary) return false;
    const auto& o = static_cast<const __CFDictionary&>(other);
    if (o.mEntries.size() != mEntries.size()) return false;
    for (const auto& [k, v] : mEntries) {
        long j = o.Find(k);
        if (j < 0) return false;
        const void* ov = o.mEntries[size_t(j)].second;
        bool same = mValueCallBacks.equal ? mValueCallBacks.equal(v, ov) : v == ov;
        if (!same) return false;
    }
    return true;
}

static const __CFDictionary* AsDict(CFDictionaryRef d) {
    return HWCast<__CFDictionary>(d, kHWTypeDictionary);
}

extern "C" CFTypeID CFDictionaryGetTypeID(void) {
    return kHWTypeDictionary;
}

extern "C" CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys,
                                              const void** values, CFIndex numValues,
                                              const CFDictionaryKeyCallBacks* keyCallBacks,
                                              const CFDictionaryValueCallBacks* valueCallBacks) {
    if (numValues < 0 || (numValues > 0 && (!keys || !values))) return nullptr;
    auto* d = new __CFDictionary(keyCallBacks, valueCallBacks, false);
    // Going through Set makes a repeated key keep its first position but take its last value: keys
    // a, b, a with values 1, 2, 3 give a = 3, b = 2.
    for (CFIndex i = 0; i < numValues; ++i)
        d->Set(keys[i], values[i]);
    return d;
}

extern "C" CFMutableDictionaryRef
CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                          const CFDictionaryKeyCallBacks* keyCallBacks,
                          const CFDictionaryValueCallBacks* valueCallBacks) {
    if (capacity < 0) return nullptr;
    return new __CFDictionary(keyCallBacks, valueCallBacks, true);
}

extern "C" CFIndex CFDictionaryGetCount(CFDictionaryRef d) {
    const __CFDictionary* dict = AsDict(d);
    return dict ? CFIndex(dict->mEntries.size()) : 0;
}

extern "C" Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef d, const void* key,
                                                 const void** value) {
    const __CFDictionary* dict = AsDict(d);
    long i = dict ? dict->Find(key) : -1;
    if (i < 0) return false;
    // The output is written only on success, so a caller's variable keeps its old content when the
    // key is missing.
    if (value) *value = dict->mEntries[size_t(i)].second;
    return true;
}

// Null can mean a missing key or a stored null; CFDictionaryGetValueIfPresent tells them apart.
extern "C" const void* CFDictionaryGetValue(CFDictionaryRef d, const void* key) {
    const void* v = nullptr;
    return CFDictionaryGetValueIfPresent(d, key, &v) ? v : nullptr;
}

extern "C" Boolean CFDictionaryContainsKey(CFDictionaryRef d, const void* key) {
    return CFDictionaryGetValueIfPresent(d, key, nullptr);
}

// Each array given must have room for CFDictionaryGetCount entries. The same index in both belongs
// to one pair, and either array may be null.
extern "C" void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void** keys,
                                             const void** values) {
    const __CFDictionary* dict = AsDict(d);
    if (!dict) return;
    for (size_t i = 0; i < dict->mEntries.size(); ++i) {
        if (keys) keys[i] = dict->mEntries[i].first;
        if (values) values[i] = dict->mEntries[i].second;
    }
}

extern "C" void CFDictionarySetValue(CFMutableDictionaryRef d, const void* key, const void* value) {
    auto* dict = const_cast<__CFDictionary*>(AsDict(d));
    if (dict && dict->mMutable) dict->Set(key, value);
}

extern "C" void CFDictionaryRemoveValue(CFMutableDictionaryRef d, const void* key) {
    auto* dict = const_cast<__CFDictionary*>(AsDict(d));
    if (!dict || !dict->mMutable) return;
    long i = dict->Find(key);
    if (i < 0) return;
    // The pair is copied out and erased first, so its references are dropped only once the
    // dictionary no longer contains it.
    auto entry = dict->mEntries[size_t(i)];
    dict->mEntries.erase(dict->mEntries.begin() + i);
    dict->Drop(entry.first, entry.second);
}
