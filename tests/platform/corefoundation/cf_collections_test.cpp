// Dictionaries, numbers, booleans and data.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

// Checks ownership, equality and conversion rules of the basic Core Foundation value types through
// their public calls. The tests share no objects: each one creates what it needs, reads the
// outcome from counts, retain counts, return flags or CFEqual, and releases what it created.
TEST(CFDictionary, SetReplaceRemoveAndRetainCounts) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    CFStringRef key = CFStringCreateWithCString(nullptr, "k", kCFStringEncodingUTF8);
    CFStringRef sameText = CFStringCreateWithCString(nullptr, "k", kCFStringEncodingUTF8);
    SInt32 one = 1, two = 2;
    CFNumberRef n1 = CFNumberCreate(nullptr, kCFNumberSInt32Type, &one);
    CFNumberRef n2 = CFNumberCreate(nullptr, kCFNumberSInt32Type, &two);
    CFDictionarySetValue(d, key, n1);
    // One reference belongs to the test and one to the dictionary, hence 2. After the replacement
    // below, n1 is back at 1.
    EXPECT_EQ(CFGetRetainCount(n1), 2);
    CFDictionarySetValue(d, sameText, n2); // equal key: replaces
    EXPECT_EQ(CFDictionaryGetCount(d), 1);
    EXPECT_EQ(CFDictionaryGetValue(d, key), n2);
    EXPECT_EQ(CFGetRetainCount(n1), 1);
    // The literal is yet another object with the text "k". Removal finds the entry because these
    // key callbacks compare content, not addresses.
    CFDictionaryRemoveValue(d, CFSTR("k"));
    EXPECT_EQ(CFDictionaryGetCount(d), 0);
    EXPECT_EQ(CFDictionaryGetValue(d, key), nullptr);
    EXPECT_EQ(CFGetRetainCount(n2), 1);
    for (CFTypeRef o :
         {CFTypeRef(d), CFTypeRef(key), CFTypeRef(sameText), CFTypeRef(n1), CFTypeRef(n2)})
        CFRelease(o);
}

TEST(CFDictionary, ImmutableIgnoresChangesAndCompareByContent) {
    const void* keys[] = {CFSTR("a"), CFSTR("b")};
    const void* values[] = {kCFBooleanTrue, CFSTR("x")};
    CFDictionaryRef d = CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks);
    // The cast only satisfies the compiler. The dictionary was created immutable, so the third
    // pair must not get in.
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(d), CFSTR("c"), CFSTR("y"));
    EXPECT_EQ(CFDictionaryGetCount(d), 2);
    // The same two pairs in reverse order, so equality cannot depend on the order of insertion.
    const void* rk[] = {CFSTR("b"), CFSTR("a")};
    const void* rv[] = {CFSTR("x"), kCFBooleanTrue};
    CFDictionaryRef e = CFDictionaryCreate(nullptr, rk, rv, 2, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks);
    EXPECT_TRUE(CFEqual(d, e));
    CFRelease(d);
    CFRelease(e);
}

TEST(CFNumber, ConversionsReportLoss) {
    // 2^40 needs more than 32 bits, so the SInt32 read must report failure. As a power of two it
    // is exact in a double.
    SInt64 big = SInt64(1) << 40;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
    SInt32 s32 = 7;
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &s32));
    SInt64 s64 = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt64Type, &s64));
    EXPECT_EQ(s64, big);
    double d = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberFloat64Type, &d));
    EXPECT_EQ(d, 1099511627776.0);
    CFRelease(n);

    // 2.5 would lose its fraction, 1e300 is out of range and NaN has no integer value. -3.0 alone
    // converts exactly.
    const double cases[] = {2.5, 1e300, std::numeric_limits<double>::quiet_NaN(), -3.0};
    const bool exactInt[] = {false, false, false, true};
    for (int i = 0; i < 4; ++i) {
        CFNumberRef r = CFNumberCreate(nullptr, kCFNumberFloat64Type, &cases[i]);
        EXPECT_TRUE(CFNumberIsFloatType(r));
        SInt32 v = 0;
        EXPECT_EQ(bool(CFNumberGetValue(r, kCFNumberSInt32Type, &v)), exactInt[i]) << cases[i];
        CFRelease(r);
    }
    // The value has 63 significant bits and a double holds 53, so the nearest double is 2^63, one
    // too many.
    SInt64 top = std::numeric_limits<SInt64>::max();
    CFNumberRef t = CFNumberCreate(nullptr, kCFNumberSInt64Type, &top);
    EXPECT_FALSE(CFNumberGetValue(t, kCFNumberFloat64Type, &d)); // 2^63 - 1 has no double
    CFRelease(t);
}

TEST(CFBoolean, ConstantsAndValues) {
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    CFRelease(kCFBooleanTrue); // constants ignore release
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
}

TEST(CFData, CreateAppendAndCompare) {
    const UInt8 bytes[] = {1, 2, 3};
    CFDataRef a = CFDataCreate(nullptr, bytes, 3);
    // Capacity 0 sets no limit, so the appends below may grow the data.
    CFMutableDataRef b = CFDataCreateMutable(nullptr, 0);
    EXPECT_EQ(CFDataGetLength(b), 0);
    // Appending 1, 2 and then 3 gives the bytes of a, so a mutable and an immutable object can
    // compare equal.
    CFDataAppendBytes(b, bytes, 2);
    CFDataAppendBytes(b, bytes + 2, 1);
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(CFDataGetBytePtr(a)[2], 3);
    // A null pointer with a length of 4 yields no object, so there is nothing to release.
    EXPECT_EQ(CFDataCreate(nullptr, nullptr, 4), nullptr);
    CFRelease(a);
    CFRelease(b);
}
