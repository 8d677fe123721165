// The instance state (the class-info property): a dictionary with version, type, subtype,
// manufacturer, name and data. data holds the global parameters, big-endian:
//   UInt32 scope (0), UInt32 element (0), UInt32 count, then count × (UInt32 id, Float32 value).
#include "kit/AUBase.h"
#include <cmath>
#include <cstring>

// Turns a unit's global parameters and preset name into a property-list dictionary and back.
// SaveState packs the values into one big-endian byte block and stores it beside the codes that
// identify the component. RestoreState accepts a dictionary only if those codes match the running
// component, then checks the whole block before it sets the first parameter, so a rejected state
// leaves the parameters and the preset as they were.
static constexpr SInt32 kStateVersion = 0;

static CFStringRef Key(const char* k) {
    return __CFStringMakeConstantString(k);
}

// Appends the most significant byte first, whatever the machine's byte order: 0x01020304 goes out
// as 01 02 03 04. GetBE is the exact inverse.
static void PutBE(std::vector<UInt8>& out, UInt32 v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(UInt8(v >> s));
}
static UInt32 GetBE(const UInt8* p) {
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

static void SetNumber(CFMutableDictionaryRef d, const char* key, SInt64 v) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    CFDictionarySetValue(d, Key(key), n);
    // The dictionary retains the number through its value callbacks, so the reference from
    // CFNumberCreate has to be given up here.
    CFRelease(n);
}

OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    if (!outData) return kAudio_ParamError;
    AudioComponentDescription desc = GetComponentDescription();
    std::vector<UInt8> bytes;
    const AUElement* g = Globals();
    PutBE(bytes, kAudioUnitScope_Global);
    PutBE(bytes, 0);
    PutBE(bytes, g->GetNumberOfParameters());
    for (AudioUnitParameterID id = 0; id < g->GetNumberOfParameters(); ++id) {
        Float32 v = g->GetParameter(id);
        UInt32 bits;
        // Copies the float's bit pattern instead of converting its value, so it comes back
        // exactly: 1.0 is written as 0x3F800000.
        std::memcpy(&bits, &v, sizeof bits);
        PutBE(bytes, id);
        PutBE(bytes, bits);
    }
    // The reference created here passes to the caller through outData, and the caller must release
    // it.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    SetNumber(d, "version", kStateVersion);
    SetNumber(d, "type", desc.componentType);
    SetNumber(d, "subtype", desc.componentSubType);
    SetNumber(d, "manufacturer", desc.componentManufacturer);
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CFDictionarySetValue(d, Key("data"), data);
    CFRelease(data);
    CFDictionarySetValue(d, Key("name"),
                         mCurrentPreset.presetName ? mCurrentPreset.presetName : Key("Untitled"));
    *outData = d;
    return noErr;
}

// The dictionary's value for key when it is of type id, else null.
static CFTypeRef Get(CFDictionaryRef d, const char* key, CFTypeID id) {
    CFTypeRef v = CFDictionaryGetValue(d, Key(key));
    return v && CFGetTypeID(v) == id ? v : nullptr;
}

static bool CodeMatches(CFDictionaryRef d, const char* key, UInt32 expected) {
    auto n = static_cast<CFNumberRef>(Get(d, key, CFNumberGetTypeID()));
    // Codes are compared as 64-bit values, so one with its top bit set stays positive, and the
    // initial -1 can match no UInt32.
    SInt64 v = -1;
    return n && CFNumberGetValue(n, kCFNumberSInt64Type, &v) && v == SInt64(expected);
}

OSStatus AUBase::RestoreState(CFPropertyListRef inData) {
    if (!inData || CFGetTypeID(inData) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    auto d = static_cast<CFDictionaryRef>(inData);
    AudioComponentDescription desc = GetComponentDescription();
    if (!CodeMatches(d, "version", kStateVersion) || !CodeMatches(d, "type", desc.componentType) ||
        !CodeMatches(d, "subtype", desc.componentSubType) ||
        !CodeMatches(d, "manufacturer", desc.componentManufacturer))
        return kAudioUnitErr_InvalidPropertyValue;
    auto name = static_cast<CFStringRef>(Get(d, "name", CFStringGetTypeID()));
    auto data = static_cast<CFDataRef>(Get(d, "data", CFDataGetTypeID()));
    if (!name || !data) return kAudioUnitErr_InvalidPropertyValue;

    AUElement* g = Globals();
    const UInt8* p = CFDataGetBytePtr(data);
    CFIndex len = CFDataGetLength(data);
    // Exactly one block for the global element, no more values than it has parameters.
    if (len < 12 || GetBE(p) != kAudioUnitScope_Global || GetBE(p + 4) != 0)
        return kAudioUnitErr_InvalidPropertyValue;
    UInt32 count = GetBE(p + 8);
    // The length must fit the count exactly: two parameters need 12 + 2 × 8 = 28 bytes, and 27 or
    // 29 are refused. This also keeps the reads below inside the data. A smaller count than the
    // element has is allowed, and parameters not listed keep their current values.
    if (count > g->GetNumberOfParameters() || len != 12 + CFIndex(count) * 8)
        return kAudioUnitErr_InvalidPropertyValue;
    // A first pass that only checks, so that an unknown id or a NaN or infinite value in the last
    // entry cannot leave the earlier ones already applied.
    for (UInt32 i = 0; i < count; ++i) {
        UInt32 id = GetBE(p + 12 + 8 * i), bits = GetBE(p + 16 + 8 * i);
        Float32 v;
        std::memcpy(&v, &bits, sizeof v);
        if (!g->HasParameterID(id) || !std::isfinite(v)) return kAudioUnitErr_InvalidPropertyValue;
    }
    // Entries are applied in stored order, so if an id appears twice the later value stands.
    for (UInt32 i = 0; i < count; ++i) {
        UInt32 bits = GetBE(p + 16 + 8 * i);
        Float32 v;
        std::memcpy(&v, &bits, sizeof v);
        g->SetParameter(GetBE(p + 12 + 8 * i), v);
    }
    // Comes last, so the preset name changes only once every value has been accepted.
    SetCurrentPreset(-1, name);
    return noErr;
}
