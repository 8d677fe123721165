// Saving and restoring the instance state: the dictionary's layout, an XML round trip,
// and every malformed state rejected with nothing changed.
#include "host.h"
#include "hushwell_Identity.h"

namespace {
// A constant string for a key held in a variable (CFSTR takes literals only).
CFStringRef Key(const char* k) {
    // The result is a constant string that lives as long as the process, so callers do not release
    // it.
    return __CFStringMakeConstantString(k);
}

// The caller owns the returned dictionary and has to release it.
CFDictionaryRef Save(const Unit& u) {
    CFPropertyListRef p = nullptr;
    EXPECT_EQ(u.Get(kAudioUnitProperty_ClassInfo, p), noErr);
    EXPECT_EQ(CFGetTypeID(p), CFDictionaryGetTypeID());
    return static_cast<CFDictionaryRef>(p);
}
OSStatus Restore(const Unit& u, CFPropertyListRef p) {
    return u.Set(kAudioUnitProperty_ClassInfo, p);
}

SInt64 Number(CFDictionaryRef d, const char* key) {
    SInt64 v = -1;
    auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(d, Key(key)));
    // The null test comes first because a missing key gives no number to read. On failure the
    // function still returns, with -1 or whatever the failed conversion left.
    EXPECT_TRUE(n && CFNumberGetValue(n, kCFNumberSInt64Type, &v)) << key;
    return v;
}

// Most significant byte first whatever the machine's own order: 0x42BE0000 is appended as 42 BE 00
// 00.
void BE(std::vector<UInt8>& b, UInt32 v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(UInt8(v >> s));
}
// Gives the exact bit pattern, for writing into the state and for comparisons that allow no
// rounding. Copying the bytes avoids reading a float through a pointer of another type.
UInt32 Bits(float f) {
    UInt32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The data a state with these values carries.
std::vector<UInt8> DataFor(const std::vector<float>& values) {
    std::vector<UInt8> b;
    // The header is three words: scope, element and the number of values. An ID and a value follow
    // for each parameter, so the size is 12 + 8 * n bytes, or 84 for nine.
    BE(b, 0);
    BE(b, 0);
    BE(b, UInt32(values.size()));
    for (UInt32 i = 0; i < values.size(); ++i) {
        BE(b, i);
        BE(b, Bits(values[i]));
    }
    return b;
}

// A shallow copy that retains the same keys and values. Replacing an entry leaves the original
// dictionary alone, and the caller releases the copy.
CFMutableDictionaryRef Copy(CFDictionaryRef d) {
    CFMutableDictionaryRef m = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    CFIndex n = CFDictionaryGetCount(d);
    std::vector<const void*> k(static_cast<size_t>(n)), v(static_cast<size_t>(n));
    CFDictionaryGetKeysAndValues(d, k.data(), v.data());
    for (CFIndex i = 0; i < n; ++i)
        CFDictionarySetValue(m, k[size_t(i)], v[size_t(i)]);
    return m;
}
void SetNumber(CFMutableDictionaryRef d, const char* key, SInt64 v) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    CFDictionarySetValue(d, Key(key), n);
    // The dictionary retains the number it was given, so only the reference created here is
    // dropped.
    CFRelease(n);
}
void SetData(CFMutableDictionaryRef d, const std::vector<UInt8>& bytes) {
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CFDictionarySetValue(d, CFSTR("data"), data);
    CFRelease(data);
}

// Indexed by parameter ID: the values a new unit starts with.
const float kInitial[9] = {0.0f, 95.0f, 0.04f, 180.0f, 0.0f, 16206.0f, -1.0f, 3200.0f, 5200.0f};
} // namespace

TEST(State, SavedDictionaryHasTheHostLayout) {
    Unit u;
    CFDictionaryRef d = Save(u);
    EXPECT_EQ(CFDictionaryGetCount(d), 6);
    EXPECT_EQ(Number(d, "version"), 0);
    EXPECT_EQ(Number(d, "type"), SInt64(HWFourCC(HW_COMPONENT_TYPE)));
    EXPECT_EQ(Number(d, "subtype"), SInt64(HWFourCC(HW_COMPONENT_SUBTYPE)));
    EXPECT_EQ(Number(d, "manufacturer"), SInt64(HWFourCC(HW_COMPONENT_MANUFACTURER)));
    auto name = static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("name")));
    EXPECT_STREQ(CFStringGetCStringPtr(name, kCFStringEncodingUTF8), "Hard Rock");
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(d, CFSTR("data")));
    ASSERT_NE(data, nullptr);
    std::vector<UInt8> want = DataFor(std::vector<float>(kInitial, kInitial + 9));
    // Fatal on a wrong length, because the next line reads 84 bytes straight from the data's
    // pointer.
    ASSERT_EQ(CFDataGetLength(data), 84);
    EXPECT_EQ(std::vector<UInt8>(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + 84), want);
    // Intensity 95.0 is 0x42BE0000, big-endian after its ID.
    EXPECT_EQ(want[12 + 8 + 3], 1);
    // The second entry starts at 12 + 8 = 20: four bytes of ID, then the value from byte 24.
    EXPECT_EQ(want[12 + 8 + 4], 0x42);
    EXPECT_EQ(want[12 + 8 + 5], 0xBE);
    CFRelease(d);
}

TEST(State, RoundTripThroughXMLRestoresValuesAndName) {
    Unit a;
    a.SetParam(0, 1.0f);
    // 0.22 has no exact binary form, so it shows whether a value survives bit for bit.
    a.SetParam(2, 0.22f);
    a.SetParam(7, 1234.5f);
    // The angle brackets and the ampersand have to be escaped in XML, so the name tests that part
    // of the trip too.
    CFStringRef mine =
        CFStringCreateWithCString(nullptr, "Vocal <less> & more", kCFStringEncodingUTF8);
    ASSERT_EQ(a.Set(kAudioUnitProperty_PresentPreset, AUPreset{-1, mine}), noErr);
    // The test gives up its reference here, while the unit's name is still read by Save below.
    CFRelease(mine);
    CFDictionaryRef saved = Save(a);
    CFDataRef xml =
        CFPropertyListCreateData(nullptr, saved, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    ASSERT_NE(xml, nullptr);
    CFPropertyListRef parsed = CFPropertyListCreateWithData(nullptr, xml, 0, nullptr, nullptr);
    ASSERT_NE(parsed, nullptr);

    Unit b;
    ASSERT_EQ(Restore(b, parsed), noErr);
    for (AudioUnitParameterID id = 0; id < 9; ++id)
        EXPECT_EQ(Bits(b.Param(id)), Bits(a.Param(id))) << id;
    AUPreset p{};
    ASSERT_EQ(b.Get(kAudioUnitProperty_PresentPreset, p), noErr);
    EXPECT_EQ(p.presetNumber, -1);
    EXPECT_STREQ(CFStringGetCStringPtr(p.presetName, kCFStringEncodingUTF8), "Vocal <less> & more");
    // Reading the preset hands the caller a reference to its name, to be released after use.
    CFRelease(p.presetName);
    // Fewer values than parameters restore those given only.
    CFMutableDictionaryRef partial = Copy(saved);
    // Two values cover IDs 0 and 1 only, so parameter 3 below must keep its initial 180.
    SetData(partial, DataFor({1.0f, 11.0f}));
    Unit c;
    ASSERT_EQ(Restore(c, partial), noErr);
    EXPECT_EQ(c.Param(1), 11.0f);
    EXPECT_EQ(c.Param(3), 180.0f);
    for (CFTypeRef o : {CFTypeRef(saved), CFTypeRef(xml), parsed, CFTypeRef(partial)})
        CFRelease(o);
}

TEST(State, MalformedStatesAreRejectedAndChangeNothing) {
    Unit u;
    CFDictionaryRef good = Save(u);
    // Every variant starts from a fresh copy of a valid state and gets one change, so each
    // rejection has that change as its cause.
    auto variant = [&](auto change) {
        CFMutableDictionaryRef d = Copy(good);
        change(d);
        return CFPropertyListRef(d);
    };
    std::vector<float> nine(kInitial, kInitial + 9);
    std::vector<UInt8> tooShort = DataFor(nine);
    tooShort.pop_back();
    std::vector<UInt8> tooLong = DataFor(nine);
    tooLong.push_back(0);
    // Well formed in itself, with a length that fits its count, but it has one value more than the
    // unit has parameters.
    std::vector<UInt8> ten = DataFor(std::vector<float>(10, 1.0f));
    std::vector<UInt8> countLies = DataFor(nine);
    // Byte 11 is the low byte of the count, which now says 8 while the bytes for nine values are
    // still there.
    countLies[11] = 8;
    std::vector<UInt8> otherScope = DataFor(nine);
    otherScope[3] = 1;
    std::vector<UInt8> otherElement = DataFor(nine);
    otherElement[7] = 1;
    std::vector<UInt8> badId = DataFor(nine);
    // Byte 12 + 64 + 3 = 79 is the low byte of the last entry's ID, turning 8 into 9, which no
    // parameter has.
    badId[12 + 8 * 8 + 3] = 9;
    std::vector<UInt8> nan = DataFor(nine);
    // Bytes 16 to 19 are the value of parameter 0; 0x7FC00000 is a NaN.
    nan[16] = 0x7F, nan[17] = 0xC0, nan[18] = 0, nan[19] = 0;
    std::vector<UInt8> huge = DataFor(nine);
    // A mebibyte of data whose count still says nine, so the length has to be checked against the
    // count.
    huge.resize(1 << 20, 0);
    const UInt8 few[] = {0, 0, 0};

    CFArrayRef array = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
    std::vector<CFPropertyListRef> bad = {
        nullptr,
        array,
        CFSTR("a string"),
        variant([](auto d) { CFDictionaryRemoveValue(d, CFSTR("data")); }),
        variant([](auto d) { CFDictionaryRemoveValue(d, CFSTR("name")); }),
        variant([](auto d) { CFDictionaryRemoveValue(d, CFSTR("version")); }),
        variant([](auto d) { CFDictionarySetValue(d, CFSTR("name"), kCFBooleanTrue); }),
        variant([](auto d) { CFDictionarySetValue(d, CFSTR("data"), CFSTR("not data")); }),
        variant([](auto d) { CFDictionarySetValue(d, CFSTR("type"), CFSTR("aufx")); }),
        variant([](auto d) { SetNumber(d, "version", 1); }),
        variant([](auto d) { SetNumber(d, "type", HWFourCC("aumf")); }),
        variant([](auto d) { SetNumber(d, "subtype", HWFourCC("othr")); }),
        variant([](auto d) { SetNumber(d, "manufacturer", HWFourCC("Appl")); }),
        variant([](auto d) {
            // Adding 2 to the power 32 leaves the low 32 bits equal to the right code, so a unit
            // that cut the number to 32 bits would wrongly accept it.
            SetNumber(d, "manufacturer",
                      SInt64(HWFourCC(HW_COMPONENT_MANUFACTURER)) + (SInt64(1) << 32));
        }),
        variant([&](auto d) { SetData(d, tooShort); }),
        variant([&](auto d) { SetData(d, tooLong); }),
        variant([&](auto d) { SetData(d, ten); }),
        variant([&](auto d) { SetData(d, countLies); }),
        variant([&](auto d) { SetData(d, otherScope); }),
        variant([&](auto d) { SetData(d, otherElement); }),
        variant([&](auto d) { SetData(d, badId); }),
        variant([&](auto d) { SetData(d, nan); }),
        variant([&](auto d) { SetData(d, huge); }),
        variant([&](auto d) { SetData(d, std::vector<UInt8>(few, few + 3)); }),
        variant([&](auto d) { SetData(d, {}); }),
    };
    double real = 1718187638.0; // the right code, but as a real number
    CFNumberRef realCode = CFNumberCreate(nullptr, kCFNumberFloat64Type, &real);
    bad.push_back(variant([&](auto d) { CFDictionarySetValue(d, CFSTR("type"), realCode); }));

    // Most of the variants carry 95 for this parameter, so a state applied even in part would
    // overwrite the 12.
    u.SetParam(1, 12.0f);
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(Restore(u, bad[i]), kAudioUnitErr_InvalidPropertyValue) << "case " << i;
        EXPECT_EQ(u.Param(1), 12.0f) << "case " << i;
        EXPECT_EQ(u.Param(0), 0.0f) << "case " << i;
        AUPreset p{};
        u.Get(kAudioUnitProperty_PresentPreset, p);
        EXPECT_EQ(p.presetNumber, 2) << "case " << i;
        CFRelease(p.presetName);
    }
    for (CFPropertyListRef p : bad)
        if (p) CFRelease(p);
    CFRelease(realCode);
    CFRelease(good);
}

TEST(State, AnotherComponentsStateIsForeign) {
    // The same effect registered under other codes writes a state this one refuses.
    Unit u;
    CFDictionaryRef mine = Save(u);
    CFMutableDictionaryRef theirs = Copy(mine);
    // The subtype is the only entry that differs, so it alone causes the refusal, and the
    // unchanged state is accepted right after.
    SetNumber(theirs, "subtype", HWFourCC("hwNM"));
    EXPECT_EQ(Restore(u, theirs), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(Restore(u, mine), noErr);
    CFRelease(mine);
    CFRelease(theirs);
}
