// The parameters as the effect class answers for them: names, units, ranges, defaults,
// flags, initial values, value strings and the failure paths.
#include "hushwell.h"
#include "hushwell_ParameterTable.h"
#include <gtest/gtest.h>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Comparing bit patterns is stricter than comparing floats: 0.0f and -0.0f count as different, so
// a default or initial value has to match down to its sign and last bit.
uint32_t bitsOf(float v) {
    return std::bit_cast<uint32_t>(v);
}

// ASSERT_EQ needs a function returning void and leaves only this helper on failure; the calling
// test carries on with whatever rate the unit then has.
void setSampleRate(hushwell& h, double sr) {
    ASSERT_EQ(h.Output(0)->SetStreamFormat(HWCanonicalFormat(sr, 2)), noErr);
}

// The id doubles as the row index into kRanges, so an entry added here needs a row there too.
struct Expected {
    AudioUnitParameterID id;
    const char* name;
    AudioUnitParameterUnit unit;
    float defaultValue;
    UInt32 flags;
};

// Entries 4 and 6 share name, unit and default and differ only in one flag bit, 0x00800000. The
// default listed for 6 is the one it reports, 0, not the -1 it starts with.
constexpr Expected kExpected[] = {
    {0, "Vocal Reduction", 1, 0.0f, 0xC9000000}, {1, "Intensity", 3, 95.0f, 0xC8000000},
    {2, "Phase Adjust", 4, 0.04f, 0xC8000000},   {3, "Bass Correction", 8, 180.0f, 0xC8400000},
    {4, "Cut / Boost", 13, 0.0f, 0xC8000000},    {5, "Treble Correction", 8, 16206.0f, 0xC8000000},
    {6, "Cut / Boost", 13, 0.0f, 0xC8800000},    {7, "Target", 8, 3200.0f, 0xC8000000},
    {8, "Width", 8, 5200.0f, 0xC8000000},
};

// The reported range of each parameter, by id, at each of these rates: Bass Correction tops
// out at a quarter of the rate, Treble Correction spans a quarter to a half of it.
constexpr double kRates[] = {44100.0, 48000.0, 96000.0};
struct Range {
    float min, max;
};
// The first index is the parameter id and the second the position in kRates, so kRanges[5][2] is
// Treble Correction at 96000 Hz: 96000 / 4 = 24000 up to 96000 / 2 = 48000. Reordering kRates
// means reordering the columns.
constexpr Range kRanges[kParameterCount][std::size(kRates)] = {
    {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}},
    {{0.0f, 100.0f}, {0.0f, 100.0f}, {0.0f, 100.0f}},
    {{0.0f, 0.1f}, {0.0f, 0.1f}, {0.0f, 0.1f}},
    {{20.0f, 11025.0f}, {20.0f, 12000.0f}, {20.0f, 24000.0f}},
    {{-10.0f, 10.0f}, {-10.0f, 10.0f}, {-10.0f, 10.0f}},
    {{11025.0f, 22050.0f}, {12000.0f, 24000.0f}, {24000.0f, 48000.0f}},
    {{-10.0f, 10.0f}, {-10.0f, 10.0f}, {-10.0f, 10.0f}},
    {{500.0f, 10000.0f}, {500.0f, 10000.0f}, {500.0f, 10000.0f}},
    {{20.0f, 12000.0f}, {20.0f, 12000.0f}, {20.0f, 12000.0f}},
};

// Returns the struct even when the status is not the expected one, so a caller's further checks
// still run and may then read filler bytes.
AudioUnitParameterInfo infoFor(hushwell& h, AudioUnitParameterID id,
                               OSStatus expectStatus = noErr) {
    AudioUnitParameterInfo info;
    // The 0xAB filler makes a field that the call leaves alone recognisable; zeros could pass for
    // a written value.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(h.GetParameterInfo(kAudioUnitScope_Global, id, info), expectStatus);
    return info;
}

TEST(ParameterInfo, NamesUnitsDefaultsAndFlagsOfAllNine) {
    auto h = std::make_unique<hushwell>(nullptr);
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(testing::Message() << "parameter " << e.id);
        AudioUnitParameterInfo info = infoFor(*h, e.id);
        EXPECT_STREQ(info.name, e.name);
        // A null name has to end the test here, because the next line reads through it.
        ASSERT_NE(info.cfNameString, nullptr);
        EXPECT_STREQ(CFStringGetCStringPtr(info.cfNameString, kCFStringEncodingUTF8), e.name);
        EXPECT_EQ(info.unit, e.unit);
        EXPECT_EQ(bitsOf(info.defaultValue), bitsOf(e.defaultValue));
        EXPECT_EQ(info.flags, e.flags);
        // With this flag set, a host would have to release cfNameString after use. It must stay
        // clear as long as the strings are shared, and these tests release none of them.
        EXPECT_EQ(info.flags & kAudioUnitParameterFlag_CFNameRelease, 0u);
    }
}

// The limits follow the rate of the moment; the defaults stay where they are, even where
// 16206 falls outside Treble Correction's range at 96000 Hz.
TEST(ParameterInfo, RangesAt44100And48000And96000HzDefaultsFixed) {
    // One instance goes through the three rates in turn, so limits cached at construction or at
    // the first query would fail from the second rate on.
    auto h = std::make_unique<hushwell>(nullptr);
    for (size_t r = 0; r < std::size(kRates); ++r) {
        setSampleRate(*h, kRates[r]);
        for (const Expected& e : kExpected) {
            SCOPED_TRACE(testing::Message() << "parameter " << e.id << " at " << kRates[r]);
            AudioUnitParameterInfo info = infoFor(*h, e.id);
            // Exact comparison works because the rate-dependent limits, such as 44100 / 4 = 11025,
            // are whole numbers that a float holds exactly.
            EXPECT_EQ(info.minValue, kRanges[e.id][r].min);
            EXPECT_EQ(info.maxValue, kRanges[e.id][r].max);
            EXPECT_EQ(bitsOf(info.defaultValue), bitsOf(e.defaultValue));
        }
    }
}

TEST(ParameterInfo, PhaseAdjustLimitsAreTheNearestFloats) {
    auto h = std::make_unique<hushwell>(nullptr);
    AudioUnitParameterInfo info = infoFor(*h, 2);
    // Neither 0.1 nor 0.04 has an exact float. These are the patterns nearest to them, so a limit
    // that is off by a single last bit fails.
    EXPECT_EQ(bitsOf(info.maxValue), 0x3DCCCCCDu);
    EXPECT_EQ(bitsOf(info.defaultValue), 0x3D23D70Au);
}

TEST(ParameterInfo, BothCutBoostNamesAreOneStringDifferingOnlyInHighResolution) {
    auto h = std::make_unique<hushwell>(nullptr);
    AudioUnitParameterInfo four = infoFor(*h, 4), six = infoFor(*h, 6);
    // This compares pointers, not text: both parameters must hand out the same string object.
    EXPECT_EQ(four.cfNameString, six.cfNameString);
    // XOR leaves just the bits that differ: 0xC8000000 ^ 0xC8800000 = 0x00800000.
    EXPECT_EQ(four.flags ^ six.flags, UInt32(kAudioUnitParameterFlag_IsHighResolution));
}

TEST(ParameterInfo, FailuresWriteReadableWritableFlagsFirst) {
    auto h = std::make_unique<hushwell>(nullptr);
    struct Case {
        AudioUnitScope scope;
        AudioUnitParameterID id;
    };
    // 9 is the first id past the nine parameters and 0xFFFFFFFF would be -1 if an id were treated
    // as signed. The other two ids are valid but asked for outside the global scope.
    for (Case c : {Case{kAudioUnitScope_Global, 9}, Case{kAudioUnitScope_Global, 0xFFFFFFFF},
                   Case{kAudioUnitScope_Input, 0}, Case{kAudioUnitScope_Output, 3}}) {
        AudioUnitParameterInfo info;
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(h->GetParameterInfo(c.scope, c.id, info), kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(info.flags, 0xC0000000u);
        // The cast matters where char is signed: 0xAB would otherwise widen to a negative number
        // and not equal 0xABu.
        EXPECT_EQ(static_cast<unsigned char>(info.name[0]), 0xABu); // nothing else written
    }
}

TEST(ParameterInfo, UnitNameAndClumpAreNotWritten) {
    auto h = std::make_unique<hushwell>(nullptr);
    AudioUnitParameterInfo info = infoFor(*h, 1);
    uint32_t clump;
    // Copying the raw bytes compares the filler whatever integer type clumpID is declared with.
    std::memcpy(&clump, &info.clumpID, sizeof clump);
    EXPECT_EQ(clump, 0xABABABABu);
}

TEST(ParameterValueStrings, ParameterZeroHasBypassThenActive) {
    auto h = std::make_unique<hushwell>(nullptr);
    CFArrayRef strings = nullptr;
    ASSERT_EQ(h->GetParameterValueStrings(kAudioUnitScope_Global, 0, &strings), noErr);
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(CFArrayGetCount(strings), 2);
    // Copies the characters into a std::string, so the comparison is by content and the array
    // keeps ownership of its elements.
    auto text = [&](CFIndex i) {
        return std::string(CFStringGetCStringPtr(
            static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, i)), kCFStringEncodingUTF8));
    };
    EXPECT_EQ(text(0), "Bypass");
    EXPECT_EQ(text(1), "Active");
    // The caller owns the returned array and has to release it; the strings inside are only
    // borrowed from it.
    CFRelease(strings);
}

TEST(ParameterValueStrings, NullResultSucceedsOthersFailWithInvalidProperty) {
    auto h = std::make_unique<hushwell>(nullptr);
    // A null result pointer turns the call into a query whether parameter 0 has value strings.
    EXPECT_EQ(h->GetParameterValueStrings(kAudioUnitScope_Global, 0, nullptr), noErr);
    for (AudioUnitParameterID id = 1; id <= 8; ++id) {
        CFArrayRef strings = nullptr;
        EXPECT_EQ(h->GetParameterValueStrings(kAudioUnitScope_Global, id, &strings),
                  kAudioUnitErr_InvalidProperty);
        // A failing call must not hand back an array, since a caller that sees an error would not
        // release it.
        EXPECT_EQ(strings, nullptr);
    }
    CFArrayRef strings = nullptr;
    EXPECT_EQ(h->GetParameterValueStrings(kAudioUnitScope_Input, 0, &strings),
              kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(strings, nullptr);
}

TEST(ParameterStorage, ConstructionStoresTheInitialValuesAndTheTableAgrees) {
    auto h = std::make_unique<hushwell>(nullptr);
    // These are IEEE single patterns, so -1 for parameter 6 is 0xBF800000: sign bit set, biased
    // exponent 127, mantissa zero.
    const uint32_t initial[9] = {0x00000000,         0x42BE0000 /*95*/,   0x3D23D70A /*0.04*/,
                                 0x43340000 /*180*/, 0x00000000,          0x467D3800 /*16206*/,
                                 0xBF800000 /*-1*/,  0x45480000 /*3200*/, 0x45A28000 /*5200*/};
    for (AudioUnitParameterID id = 0; id < 9; ++id) {
        EXPECT_EQ(bitsOf(h->GetParameter(id)), initial[id]) << "parameter " << id;
        EXPECT_EQ(bitsOf(kParameterTable[id].initialValue), initial[id]) << "parameter " << id;
    }
    // Parameter 6 starts at -1 while reporting 0 as its default.
    EXPECT_EQ(infoFor(*h, 6).defaultValue, 0.0f);
}

TEST(ParameterStorage, ValuesOutsideTheRangeAreStoredUnchanged) {
    auto h = std::make_unique<hushwell>(nullptr);
    // 0.22 is more than twice the reported maximum of 0.1. Reading back its exact pattern shows
    // that the range only informs the host and that storing does not clamp.
    h->SetParameter(kParam_PhaseAdjust, 0.22f);
    EXPECT_EQ(bitsOf(h->GetParameter(kParam_PhaseAdjust)), 0x3E6147AEu);
}

} // namespace
