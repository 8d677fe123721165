// Factory presets through the host API, the present preset, and its change report.
#include "host.h"

namespace {
// Each test drives fresh units through the host's property calls and compares what comes back with
// this second copy of the preset names and values. A row number serves three purposes: it is the
// preset number, the position in the factory list and the index into both tables, so rows must
// keep their order. Column c holds parameter c + 1, so kValues[3][1] = 0.22 is parameter 2 of
// Metal. Present reads the current preset back, and Reports collects the change reports that a set
// causes.
const char* kNames[4] = {"Jazz", "Light Rock", "Hard Rock", "Metal"};
// Parameters 1 to 8 of each preset.
const float kValues[4][8] = {
    {93, 0.03f, 114, -2, 16106, 0, 3000, 5850},
    {90, 0.03f, 124, 1, 16206, 0, 3500, 5800},
    {92, 0.04f, 200, 0, 16206, -1, 3200, 5266},
    {88, 0.22f, 400, 1, 18206, -1.2f, 3819, 5066},
};

// A null name becomes visible text, so a missing name fails as a readable mismatch with the
// expected one.
std::string Text(CFStringRef s) {
    return s ? CFStringGetCStringPtr(s, kCFStringEncodingUTF8) : "(null)";
}

// The number starts at -99, which no test here sets, so a Get that wrote nothing can't pass for a
// real preset. The caller gets a reference to presetName and has to release it.
AUPreset Present(const Unit& u) {
    AUPreset p{-99, nullptr};
    EXPECT_EQ(u.Get(kAudioUnitProperty_PresentPreset, p), noErr);
    return p;
}

// Keeps the ids in order of arrival. Listen is static because the C interface takes a plain
// function pointer; the recorder comes back through refCon, so one procedure can serve several
// recorders.
struct Reports {
    std::vector<AudioUnitPropertyID> ids;
    static void Listen(void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope,
                       AudioUnitElement el) {
        EXPECT_EQ(scope, kAudioUnitScope_Global);
        EXPECT_EQ(el, 0u);
        static_cast<Reports*>(refCon)->ids.push_back(id);
    }
};
} // namespace

TEST(FactoryPresets, ListHasFourEntriesInTableOrder) {
    Unit u;
    CFArrayRef list = nullptr;
    ASSERT_EQ(u.Get(kAudioUnitProperty_FactoryPresets, list), noErr);
    ASSERT_EQ(CFArrayGetCount(list), 4);
    for (CFIndex i = 0; i < 4; ++i) {
        // The array's values are pointers to AUPreset structs, not Core Foundation objects, hence
        // the cast.
        auto* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(list, i));
        EXPECT_EQ(p->presetNumber, i);
        EXPECT_EQ(Text(p->presetName), kNames[i]);
    }
    CFRelease(list);
}

TEST(FactoryPresets, EachSetsItsEightValuesAndBecomesPresent) {
    // A new unit for each preset keeps values left by the previous one from satisfying the checks.
    for (int i = 0; i < 4; ++i) {
        Unit u;
        u.SetParam(0, 1.0f); // pass-through stays as it is
        EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{i, CFSTR("ignored name")}),
                  noErr);
        // Parameter 0 has no column, so the index shifts by one: id 8 reads column 7.
        for (AudioUnitParameterID id = 1; id <= 8; ++id)
            EXPECT_EQ(u.Param(id), kValues[i][id - 1]) << i << "/" << id;
        EXPECT_EQ(u.Param(0), 1.0f);
        AUPreset p = Present(u);
        EXPECT_EQ(p.presetNumber, i);
        EXPECT_EQ(Text(p.presetName), kNames[i]); // the table's name, not the one passed
        CFRelease(p.presetName);
    }
}

// A new unit already reports preset 2 as present but holds its own defaults, such as 95 where row
// 2 has 92. Choosing preset 2 must therefore write the values even though the number doesn't
// change.
TEST(FactoryPresets, HardRockOnANewInstanceChangesIntensityBassAndWidth) {
    Unit u;
    EXPECT_EQ(u.Param(1), 95.0f);
    EXPECT_EQ(u.Param(3), 180.0f);
    EXPECT_EQ(u.Param(8), 5200.0f);
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{2, CFSTR("Hard Rock")}), noErr);
    EXPECT_EQ(u.Param(1), 92.0f);
    EXPECT_EQ(u.Param(3), 200.0f);
    EXPECT_EQ(u.Param(8), 5266.0f);
}

TEST(FactoryPresets, MetalStoresPhaseAdjust022AboveTheReportedMaximum) {
    Unit u;
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{3, nullptr}), noErr);
    float v = u.Param(2);
    UInt32 bits;
    // Comparing bits shows that the value was neither clamped nor rounded on the way. 0x3E6147AE
    // is the single nearest to 0.22: exponent field 124 gives 2^-3, and 1.76 * 0.125 = 0.22.
    std::memcpy(&bits, &v, 4);
    EXPECT_EQ(bits, 0x3E6147AEu);
}

TEST(FactoryPresets, UnknownNumbersFailWithMinus10851AndChangeNothing) {
    Unit u;
    // 50 is neither the default 95 nor in any preset's first column, so any write to parameter 1
    // would show.
    u.SetParam(1, 50.0f);
    // 4 is the first number past the table, and 0x7FFFFFFF is the largest SInt32. The name passed
    // is a real preset's, which shows that the number alone selects.
    for (SInt32 n : {4, 5, 1000, 0x7FFFFFFF}) {
        EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{n, CFSTR("Jazz")}),
                  kAudioUnitErr_InvalidPropertyValue)
            << n;
        EXPECT_EQ(u.Param(1), 50.0f);
        for (AudioUnitParameterID id = 2; id <= 8; ++id)
            EXPECT_NE(u.Param(id), kValues[0][id - 1]) << id;
        AUPreset p = Present(u);
        // 2 is the preset a new unit starts with, so the refused set didn't replace it.
        EXPECT_EQ(p.presetNumber, 2);
        CFRelease(p.presetName);
    }
}

TEST(PresentPreset, NegativeNumberIsACustomPresetAndNeedsAName) {
    Unit u;
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{-1, nullptr}),
              kAudioUnitErr_InvalidPropertyValue);
    // A non-null object of another Core Foundation type is refused too, so the name is checked for
    // being a string and not only for being present.
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset,
                    AUPreset{-1, reinterpret_cast<CFStringRef>(kCFBooleanTrue)}),
              kAudioUnitErr_InvalidPropertyValue);
    AUPreset p = Present(u);
    EXPECT_EQ(p.presetNumber, 2);
    CFRelease(p.presetName);
    CFStringRef mine = CFStringCreateWithCString(nullptr, "My Mix", kCFStringEncodingUTF8);
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{-5, mine}), noErr);
    CFRelease(mine); // the unit keeps its own reference
    p = Present(u);
    EXPECT_EQ(p.presetNumber, -5);
    EXPECT_EQ(Text(p.presetName), "My Mix");
    CFRelease(p.presetName);
    EXPECT_EQ(u.Param(1), 95.0f); // a custom preset carries no values
}

TEST(PresentPreset, ASuccessfulFactorySetIsReportedToItsListenersOnly) {
    Unit u;
    Reports a, b;
    EXPECT_EQ(
        AudioUnitAddPropertyListener(u, kAudioUnitProperty_PresentPreset, Reports::Listen, &a),
        noErr);
    EXPECT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitProperty_BypassEffect, Reports::Listen, &b),
              noErr);
    EXPECT_EQ(AudioUnitAddPropertyListener(u, 0, nullptr, &b), kAudio_ParamError);
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{1, nullptr}), noErr);
    EXPECT_EQ(a.ids, std::vector<AudioUnitPropertyID>{kAudioUnitProperty_PresentPreset});
    // A refused set sends no report, so the count stays at 1.
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{4, nullptr}),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(a.ids.size(), 1u);
    u.SetParam(1, 10.0f); // parameter changes are not property changes
    EXPECT_EQ(a.ids.size(), 1u);
    EXPECT_TRUE(b.ids.empty());

    // b is registered for the bypass property, not for this one, so nothing matches; the removal
    // still returns noErr.
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(u, kAudioUnitProperty_PresentPreset,
                                                          Reports::Listen, &b),
              noErr);
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{0, nullptr}), noErr);
    EXPECT_EQ(a.ids.size(), 2u); // another refCon's removal left a alone
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(u, kAudioUnitProperty_PresentPreset,
                                                          Reports::Listen, &a),
              noErr);
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{0, nullptr}), noErr);
    EXPECT_EQ(a.ids.size(), 2u);
}

TEST(PresentPreset, RemovingByProcedureDropsEveryRegistrationOfIt) {
    Unit u;
    Reports a, b;
    AudioUnitAddPropertyListener(u, kAudioUnitProperty_PresentPreset, Reports::Listen, &a);
    AudioUnitAddPropertyListener(u, kAudioUnitProperty_PresentPreset, Reports::Listen, &b);
    // This form takes no refCon, so a and b both lose their registration in one call.
    EXPECT_EQ(AudioUnitRemovePropertyListener(u, kAudioUnitProperty_PresentPreset, Reports::Listen),
              noErr);
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{3, nullptr}), noErr);
    EXPECT_TRUE(a.ids.empty());
    EXPECT_TRUE(b.ids.empty());
}

TEST(ParameterInfo, RoutesScopeAndElementToTheEffectAndKeepsItsFlagsOnFailure) {
    Unit u;
    AudioUnitParameterInfo info{};
    UInt32 size = sizeof info;
    // For this property the element argument carries the parameter id, so 3 asks for parameter 3.
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 3,
                                   &info, &size),
              noErr);
    EXPECT_STREQ(info.name, "Bass Correction");
    EXPECT_EQ(info.flags, 0xC8400000u);
    // A quarter of the default 44100 Hz rate: 44100 / 4 = 11025.
    EXPECT_EQ(info.maxValue, 11025.0f);
    // One id just past the last, then two valid ids in scopes that have no parameters.
    for (auto [scope, id] :
         {std::pair{kAudioUnitScope_Global, 9u}, std::pair{kAudioUnitScope_Input, 1u},
          std::pair{kAudioUnitScope_Output, 0u}}) {
        // Cleared before each call, so the flags seen afterwards must have been written by the
        // failing call itself.
        info.flags = 0;
        size = sizeof info;
        EXPECT_EQ(
            AudioUnitGetProperty(u, kAudioUnitProperty_ParameterInfo, scope, id, &info, &size),
            kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(info.flags, 0xC0000000u);
    }
}

TEST(ParameterValueStrings, OnlyParameterZeroHasBypassAndActive) {
    Unit u;
    CFArrayRef strings = nullptr;
    UInt32 size = sizeof strings;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterValueStrings,
                                   kAudioUnitScope_Global, 0, &strings, &size),
              noErr);
    ASSERT_EQ(CFArrayGetCount(strings), 2);
    EXPECT_EQ(Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 0))), "Bypass");
    EXPECT_EQ(Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 1))), "Active");
    CFRelease(strings);
    // The id travels as the element here as well, yet a parameter without strings gives
    // InvalidProperty, not InvalidElement.
    for (AudioUnitElement id = 1; id <= 8; ++id) {
        size = sizeof strings;
        EXPECT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterValueStrings,
                                       kAudioUnitScope_Global, id, &strings, &size),
                  kAudioUnitErr_InvalidProperty);
    }
}
