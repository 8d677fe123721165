// Property dispatch: sizes and writability, and the error for every kind of bad request.
#include "host.h"

namespace {
// Two tables drive the first tests: kInfo holds requests that must succeed, with their size and
// writability, and kErrors holds requests that must fail, with their status. The same rows go
// through the info, get and set calls, which holds all three to one set of rules. The later tests
// take formats, slice size, initialisation, parameters and the version in turn. Each test makes
// its own unit, but steps within a test often build on each other, as when formats are set before
// and after initialising.
constexpr AudioUnitScope G = kAudioUnitScope_Global, I = kAudioUnitScope_Input,
                         O = kAudioUnitScope_Output;

// One valid request. The size is in bytes and must match exactly, since later tests also try one
// byte less and one byte more.
struct InfoCase {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    UInt32 size;
    bool writable;
};
// Sizes assume 8-byte pointers. A parameter list is 9 ids of 4 bytes, 36 in all, and is empty in
// the input scope. A stream format is an 8-byte rate and eight 4-byte fields, 40 in all. A preset
// is a 4-byte number, 4 bytes of padding and an 8-byte pointer, 16 in all.
const InfoCase kInfo[] = {
    {kAudioUnitProperty_ClassInfo, G, 0, 8, true},
    {kAudioUnitProperty_MakeConnection, I, 0, 16, true},
    {kAudioUnitProperty_SampleRate, I, 0, 8, true},
    {kAudioUnitProperty_SampleRate, O, 0, 8, true},
    {kAudioUnitProperty_ParameterList, G, 0, 36, false},
    {kAudioUnitProperty_ParameterList, I, 0, 0, false},
    {kAudioUnitProperty_ParameterInfo, G, 3, sizeof(AudioUnitParameterInfo), false},
    {kAudioUnitProperty_StreamFormat, I, 0, 40, true},
    {kAudioUnitProperty_StreamFormat, O, 0, 40, true},
    {kAudioUnitProperty_ElementCount, G, 0, 4, false},
    {kAudioUnitProperty_ElementCount, I, 0, 4, false},
    {kAudioUnitProperty_Latency, G, 0, 8, false},
    {kAudioUnitProperty_MaximumFramesPerSlice, G, 0, 4, true},
    {kAudioUnitProperty_ParameterValueStrings, G, 0, 8, false},
    {kAudioUnitProperty_BypassEffect, G, 0, 4, true},
    {kAudioUnitProperty_SetRenderCallback, I, 0, 16, true},
    {kAudioUnitProperty_FactoryPresets, G, 0, 8, false},
    {kAudioUnitProperty_InPlaceProcessing, G, 0, 4, true},
    {kAudioUnitProperty_CocoaUI, G, 0, 16, false},
    {kAudioUnitProperty_PresentPreset, G, 0, 16, true},
};

// One bad request and the status that info, get and set must all return for it.
struct ErrorCase {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    OSStatus status;
};
// Most rows name a wrong scope or element, but a few properties answer InvalidProperty instead:
// the value strings for any parameter other than 0 or outside the global scope, and the Cocoa view
// outside it. Tail time and last render error are real ids that this unit doesn't offer, and 9999
// is one it doesn't know.
const ErrorCase kErrors[] = {
    {kAudioUnitProperty_ClassInfo, I, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_ClassInfo, G, 1, kAudioUnitErr_InvalidElement},
    {kAudioUnitProperty_MakeConnection, O, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_MakeConnection, I, 1, kAudioUnitErr_InvalidElement},
    {kAudioUnitProperty_SampleRate, G, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_SampleRate, O, 1, kAudioUnitErr_InvalidElement},
    {kAudioUnitProperty_ParameterList, 7, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_ParameterList, G, 1, kAudioUnitErr_InvalidElement},
    {kAudioUnitProperty_StreamFormat, G, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_StreamFormat, I, 1, kAudioUnitErr_InvalidElement},
    {kAudioUnitProperty_ElementCount, kAudioUnitScope_Group, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_Latency, O, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_MaximumFramesPerSlice, G, 2, kAudioUnitErr_InvalidElement},
    {kAudioUnitProperty_ParameterValueStrings, G, 1, kAudioUnitErr_InvalidProperty},
    {kAudioUnitProperty_ParameterValueStrings, I, 0, kAudioUnitErr_InvalidProperty},
    {kAudioUnitProperty_TailTime, G, 0, kAudioUnitErr_InvalidProperty},
    {kAudioUnitProperty_BypassEffect, I, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_InPlaceProcessing, G, 1, kAudioUnitErr_InvalidElement},
    {kAudioUnitProperty_SetRenderCallback, O, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_FactoryPresets, I, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_FactoryPresets, O, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_PresentPreset, O, 0, kAudioUnitErr_InvalidScope},
    {kAudioUnitProperty_CocoaUI, I, 0, kAudioUnitErr_InvalidProperty},
    {kAudioUnitProperty_LastRenderError, G, 0, kAudioUnitErr_InvalidProperty},
    {9999, G, 0, kAudioUnitErr_InvalidProperty},
};
} // namespace

TEST(Properties, InfoGivesSizeAndWritabilityOfEveryProperty) {
    Unit u;
    for (const auto& c : kInfo) {
        // 12345 is no row's size, so a call that left the size unwritten would fail the
        // comparison.
        UInt32 size = 12345;
        Boolean writable = 7;
        EXPECT_EQ(AudioUnitGetPropertyInfo(u, c.id, c.scope, c.element, &size, &writable), noErr)
            << c.id;
        EXPECT_EQ(size, c.size) << c.id << " scope " << c.scope;
        // Boolean is an integer type in which any non-zero value counts as true, so it is
        // converted before comparing.
        EXPECT_EQ(bool(writable), c.writable) << c.id;
        // Either result may be left out.
        EXPECT_EQ(AudioUnitGetPropertyInfo(u, c.id, c.scope, c.element, nullptr, nullptr), noErr)
            << c.id;
    }
}

TEST(Properties, BadScopeElementOrIdFailsOnInfoGetAndSet) {
    Unit u;
    unsigned char buf[256] = {};
    for (const auto& c : kErrors) {
        UInt32 size = 99;
        Boolean w = 0;
        EXPECT_EQ(AudioUnitGetPropertyInfo(u, c.id, c.scope, c.element, &size, &w), c.status)
            << c.id;
        // A failing info call must leave the caller's size as it was.
        EXPECT_EQ(size, 99u) << c.id;
        // Reset for each row, because the get call takes the size in and may write it back.
        UInt32 io = sizeof buf;
        EXPECT_EQ(AudioUnitGetProperty(u, c.id, c.scope, c.element, buf, &io), c.status) << c.id;
        // The length is 8 whatever the property takes, so the scope, element and id must be judged
        // before the size: bypass takes 4 bytes, yet in the input scope it must answer
        // InvalidScope. They also come before writability, as the read-only factory preset list
        // shows.
        EXPECT_EQ(AudioUnitSetProperty(u, c.id, c.scope, c.element, buf, 8), c.status) << c.id;
    }
}

TEST(Properties, GetWithNullDataReportsTheSizeAndNullSizeFails) {
    Unit u;
    for (const auto& c : kInfo) {
        UInt32 size = 0;
        // Null data turns the get into a size query, which works even though the size passed in is
        // 0.
        EXPECT_EQ(AudioUnitGetProperty(u, c.id, c.scope, c.element, nullptr, &size), noErr) << c.id;
        EXPECT_EQ(size, c.size) << c.id;
        unsigned char buf[512];
        // The buffer is valid here, so the missing size alone causes the error.
        EXPECT_EQ(AudioUnitGetProperty(u, c.id, c.scope, c.element, buf, nullptr),
                  kAudio_ParamError)
            << c.id;
    }
}

TEST(Properties, GetIntoASmallerBufferFailsAndWritesNothing) {
    Unit u;
    for (const auto& c : kInfo) {
        // The input scope's parameter list has size 0. One byte less would wrap round to
        // 4294967295 and no longer be a smaller buffer.
        if (c.size == 0) continue;
        // The fill pattern reveals even a partial write before the failure.
        std::vector<unsigned char> buf(c.size, 0xAB);
        UInt32 io = c.size - 1;
        EXPECT_EQ(AudioUnitGetProperty(u, c.id, c.scope, c.element, buf.data(), &io),
                  kAudioUnitErr_InvalidPropertyValue)
            << c.id;
        EXPECT_EQ(io, c.size - 1);
        for (unsigned char b : buf)
            ASSERT_EQ(b, 0xAB) << c.id;
    }
}

TEST(Properties, SetWithWrongSizeNullDataOrOnAReadOnlyPropertyFails) {
    Unit u;
    unsigned char zeros[256] = {};
    for (const auto& c : kInfo) {
        if (!c.writable) {
            // The size is the right one, so read-only is the only reason left to refuse.
            EXPECT_EQ(AudioUnitSetProperty(u, c.id, c.scope, c.element, zeros, c.size),
                      kAudioUnitErr_PropertyNotWritable)
                << c.id;
            continue;
        }
        // Sizes must match exactly in both directions: for the 4-byte bypass flag, 3 and 5 are
        // both refused. No writable row has size 0, so the subtraction can't wrap.
        EXPECT_EQ(AudioUnitSetProperty(u, c.id, c.scope, c.element, zeros, c.size - 1),
                  kAudioUnitErr_InvalidPropertyValue)
            << c.id;
        EXPECT_EQ(AudioUnitSetProperty(u, c.id, c.scope, c.element, zeros, c.size + 1),
                  kAudioUnitErr_InvalidPropertyValue)
            << c.id;
        // With the correct size, null data is a parameter error and not a bad value.
        EXPECT_EQ(AudioUnitSetProperty(u, c.id, c.scope, c.element, nullptr, c.size),
                  kAudio_ParamError)
            << c.id;
    }
    // Nothing above changed the unit.
    UInt32 bypass = 9, inPlace = 9;
    EXPECT_EQ(u.Get(kAudioUnitProperty_BypassEffect, bypass), noErr);
    EXPECT_EQ(u.Get(kAudioUnitProperty_InPlaceProcessing, inPlace), noErr);
    EXPECT_EQ(bypass, 0u);
    // Had any of the zero-filled sets been accepted for this property, it would now read 0 instead
    // of its default 1.
    EXPECT_EQ(inPlace, 1u);
    EXPECT_EQ(u.Param(1), 95.0f);
}

TEST(Properties, ParameterListIsZeroToEightInTheGlobalScope) {
    Unit u;
    AudioUnitParameterID ids[9];
    UInt32 size = sizeof ids;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterList, G, 0, ids, &size), noErr);
    // Ids come in ascending order without gaps, so an id equals its position in the list.
    for (UInt32 i = 0; i < 9; ++i)
        EXPECT_EQ(ids[i], i);
}

TEST(Properties, ElementCountsLatencyAndTail) {
    Unit u;
    for (AudioUnitScope s : {G, I, O}) {
        UInt32 n = 0;
        EXPECT_EQ(u.Get(kAudioUnitProperty_ElementCount, n, s), noErr);
        EXPECT_EQ(n, 1u);
    }
    // Starts at -1 so that a latency of 0 must have been written by the call.
    Float64 latency = -1;
    EXPECT_EQ(u.Get(kAudioUnitProperty_Latency, latency), noErr);
    EXPECT_EQ(latency, 0.0);
    Float64 tail = -1;
    // Tail time is not offered at all, which a host can tell apart from a tail of zero seconds.
    EXPECT_EQ(u.Get(kAudioUnitProperty_TailTime, tail), kAudioUnitErr_InvalidProperty);
}

TEST(Properties, DefaultStreamFormatIsCanonicalStereoAt44100) {
    Unit u;
    for (AudioUnitScope s : {I, O}) {
        AudioStreamBasicDescription f{};
        ASSERT_EQ(u.Get(kAudioUnitProperty_StreamFormat, f, s), noErr);
        EXPECT_EQ(f.mSampleRate, 44100.0);
        EXPECT_EQ(f.mFormatID, kAudioFormatLinearPCM);
        EXPECT_EQ(f.mFormatFlags, kAudioFormatFlagsAudioUnitCanonical);
        EXPECT_EQ(f.mChannelsPerFrame, 2u);
        // Still 4 bytes with two channels: the format is non-interleaved, so a frame in one buffer
        // holds a single 32-bit sample.
        EXPECT_EQ(f.mBytesPerFrame, 4u);
        EXPECT_EQ(f.mBitsPerChannel, 32u);
        Float64 sr = 0;
        EXPECT_EQ(u.Get(kAudioUnitProperty_SampleRate, sr, s), noErr);
        EXPECT_EQ(sr, 44100.0);
    }
}

TEST(Properties, NonCanonicalFormatsAreRefusedAndNothingChanges) {
    Unit u;
    AudioStreamBasicDescription good = HWCanonicalFormat(48000, 2);
    // Copies the good format and applies one change, so each entry below is wrong in one respect
    // and can't be refused for another.
    auto with = [&](auto change) {
        AudioStreamBasicDescription f = good;
        change(f);
        return f;
    };
    // Covers sample layout, sample type, codec, channel count and rate. 1.0 / 0.0 is infinity and
    // 0.0 / 0.0 is NaN; NaN compares false with everything, so a test for "too low or too high"
    // alone would let it through.
    const AudioStreamBasicDescription bad[] = {
        with([](auto& f) { f.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved; }),
        with([](auto& f) {
            // Stays non-interleaved, so the integer sample type is what gets refused.
            f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
        }),
        with([](auto& f) { f.mBitsPerChannel = 64; }),
        with([](auto& f) { f.mBytesPerFrame = 8; }),
        with([](auto& f) { f.mFormatID = HWFourCC("aac "); }),
        with([](auto& f) { f.mChannelsPerFrame = 0; }),
        with([](auto& f) { f.mChannelsPerFrame = 65; }),
        with([](auto& f) { f.mSampleRate = 0; }),
        with([](auto& f) { f.mSampleRate = -44100; }),
        with([](auto& f) { f.mSampleRate = 1.0 / 0.0; }),
        with([](auto& f) { f.mSampleRate = 0.0 / 0.0; }),
        with([](auto& f) { f.mSampleRate = 1536001; }),
    };
    for (const auto& f : bad)
        for (AudioUnitScope s : {I, O})
            EXPECT_EQ(u.Set(kAudioUnitProperty_StreamFormat, f, s),
                      kAudioUnitErr_FormatNotSupported);
    // Setting only the rate goes by the same limits as setting a whole format, and returns the
    // same error.
    for (Float64 sr : {0.0, -1.0, 1.0 / 0.0, 2e6})
        EXPECT_EQ(u.Set(kAudioUnitProperty_SampleRate, sr, O), kAudioUnitErr_FormatNotSupported);
    AudioStreamBasicDescription now{};
    u.Get(kAudioUnitProperty_StreamFormat, now, O);
    // Still the default after every refusal, including those aimed at this scope.
    EXPECT_EQ(now.mSampleRate, 44100.0);
    EXPECT_EQ(now.mChannelsPerFrame, 2u);
    EXPECT_EQ(u.Set(kAudioUnitProperty_StreamFormat, good, O), noErr);
    // The two scopes keep separate rates: 96000 on the input leaves the output at the 48000 set
    // just before.
    EXPECT_EQ(u.Set(kAudioUnitProperty_SampleRate, Float64(96000), I), noErr);
    u.Get(kAudioUnitProperty_StreamFormat, now, O);
    EXPECT_EQ(now.mSampleRate, 48000.0);
}

TEST(Properties, FormatsAndSliceSizeChangeOnlyWhileUninitialised) {
    Unit u;
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    // The values tried here would be accepted on an uninitialised unit, so the unit's state is
    // what refuses them.
    EXPECT_EQ(
        u.Set(kAudioUnitProperty_StreamFormat, HWCanonicalFormat(48000, 2), kAudioUnitScope_Output),
        kAudioUnitErr_Initialized);
    EXPECT_EQ(u.Set(kAudioUnitProperty_SampleRate, Float64(48000), kAudioUnitScope_Input),
              kAudioUnitErr_Initialized);
    EXPECT_EQ(u.Set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32(512)),
              kAudioUnitErr_Initialized);
    // Uninitialising unlocks the settings again, and the same slice size that was refused above
    // now goes through and reads back.
    ASSERT_EQ(AudioUnitUninitialize(u), noErr);
    EXPECT_EQ(u.Set(kAudioUnitProperty_SampleRate, Float64(48000), kAudioUnitScope_Output), noErr);
    EXPECT_EQ(u.Set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32(512)), noErr);
    UInt32 n = 0;
    EXPECT_EQ(u.Get(kAudioUnitProperty_MaximumFramesPerSlice, n), noErr);
    EXPECT_EQ(n, 512u);
}

TEST(Properties, MaximumFramesPerSliceDefaultsTo1156AndRefusesZeroAndHugeValues) {
    Unit u;
    UInt32 n = 0;
    EXPECT_EQ(u.Get(kAudioUnitProperty_MaximumFramesPerSlice, n), noErr);
    EXPECT_EQ(n, 1156u);
    // The upper limit is inclusive: 1 << 20 = 1048576 is accepted below, while 1048577 is refused
    // here.
    for (UInt32 bad : {0u, (1u << 20) + 1, 0xFFFFFFFFu})
        EXPECT_EQ(u.Set(kAudioUnitProperty_MaximumFramesPerSlice, bad),
                  kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(u.Set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32(1u << 20)), noErr);
}

TEST(Initialize, NeedsTheSameNonZeroChannelCountOnBothSides) {
    const struct {
        UInt32 in, out;
        OSStatus status;
    } cases[] = {
        {2, 2, noErr},
        {1, 1, noErr},
        {1, 2, kAudioUnitErr_FormatNotSupported},
        {2, 1, kAudioUnitErr_FormatNotSupported},
        {6, 6, noErr},
    };
    for (const auto& c : cases) {
        Unit u;
        // Each side accepts its channel count on its own; a mismatch such as 1 and 2 only comes
        // out when the unit initialises. This lets a host set the two sides in either order.
        EXPECT_EQ(u.Set(kAudioUnitProperty_StreamFormat, HWCanonicalFormat(44100, c.in),
                        kAudioUnitScope_Input),
                  noErr);
        EXPECT_EQ(u.Set(kAudioUnitProperty_StreamFormat, HWCanonicalFormat(44100, c.out),
                        kAudioUnitScope_Output),
                  noErr);
        EXPECT_EQ(AudioUnitInitialize(u), c.status) << c.in << " -> " << c.out;
        // Repeating the call gives the same answer: success on a unit already initialised, and the
        // same error after a failure, so a failed attempt doesn't leave the unit counted as
        // initialised.
        EXPECT_EQ(AudioUnitInitialize(u), c.status) << "again";
    }
}

TEST(Parameters, GetAndSetCheckScopeElementIdAndValue) {
    Unit u;
    float v = 0;
    EXPECT_EQ(AudioUnitGetParameter(u, 9, G, 0, &v), kAudioUnitErr_InvalidParameter);
    // The input scope exists but has no parameters, so the id is at fault; scope 9 below doesn't
    // exist, so there the scope is.
    EXPECT_EQ(AudioUnitGetParameter(u, 0, I, 0, &v), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitGetParameter(u, 0, G, 1, &v), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitGetParameter(u, 0, 9, 0, &v), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(AudioUnitGetParameter(u, 0, G, 0, nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioUnitSetParameter(u, 9, G, 0, 1.0f, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitSetParameter(u, 1, O, 0, 1.0f, 0), kAudioUnitErr_InvalidParameter);
    // Both infinities and NaN are refused, and the default of 95 below shows that none of them was
    // stored.
    for (float bad : {1.0f / 0.0f, -1.0f / 0.0f, 0.0f / 0.0f})
        EXPECT_EQ(AudioUnitSetParameter(u, 1, G, 0, bad, 0), kAudioUnitErr_InvalidParameterValue);
    EXPECT_EQ(u.Param(1), 95.0f);
    // Out of the reported range is stored as it is.
    u.SetParam(2, 0.22f);
    EXPECT_EQ(u.Param(2), 0.22f);
    u.SetParam(7, -5.0e6f);
    EXPECT_EQ(u.Param(7), -5.0e6f);
}

TEST(Version, TheEntryPointReportsVersion1_0_0) {
    Unit cm(HushwellComponent(), true);
    // The version is packed with the major number in the upper 16 bits and the minor and bug-fix
    // numbers in a byte each, so 1.0.0 is 0x00010000.
    EXPECT_EQ(GetComponentVersion(cm), 0x00010000);
    Unit ac;
    EXPECT_EQ(GetComponentVersion(ac),
              badComponentSelector); // the plug-in interface has no such entry
    EXPECT_EQ(GetComponentVersion(nullptr), kAudio_ParamError);
}
