// hushwell Stereo through the host API, as a host uses it: the second component of the
// bundle, its parameters, presets, latency, state and render frame.
#include "host.h"
#include "hushwell_Identity.h"
#include "hushwell_StereoParameterIds.h"
#include "pm_StereoParameters.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace {

// CFStringGetCStringPtr hands back a pointer into the string itself and may return null, so a null
// reference and a string without a directly readable UTF-8 buffer both come out as "". The result
// is a copy; the reference stays with the caller, who releases it where it owns it.
std::string Text(CFStringRef s) {
    const char* t = s ? CFStringGetCStringPtr(s, kCFStringEncodingUTF8) : nullptr;
    return t ? t : "";
}

// Renders the whole signal in blocks of `block` frames through a fresh stereo unit at 44.1 kHz;
// `configure` runs before Initialize, `between(frame)` before the block that starts there.
template <typename Configure, typename Between>
Signal RenderStereo(const Signal& in, UInt32 block, Configure configure, Between between) {
    Unit u(StereoComponent());
    configure(u);
    // The unit is fed from a local copy, which outlives the last render call.
    Signal source = in;
    ConnectSignal(u, source);
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function that
    // returns a Signal cannot do.
    EXPECT_EQ(AudioUnitInitialize(u), noErr);
    Signal out;
    const size_t frames = in.ch[0].size();
    out.ch[0].resize(frames);
    out.ch[1].resize(frames);
    for (size_t at = 0; at < frames; at += block) {
        // The last block is cut to what is left: 20000 frames in blocks of 512 make 39 full blocks
        // and one of 32.
        const UInt32 n = UInt32(std::min<size_t>(block, frames - at));
        between(u, at);
        Output o(n);
        EXPECT_EQ(RenderBlock(u, o.list.get(), n, double(at)), noErr);
        EXPECT_TRUE(o.GuardsIntact());
        for (int c = 0; c < 2; ++c)
            std::copy(o.Channel(c), o.Channel(c) + n, out.ch[c].begin() + long(at));
    }
    return out;
}
// Passes an empty `between`, for tests that change nothing while rendering.
template <typename Configure> Signal RenderStereo(const Signal& in, UInt32 block, Configure c) {
    return RenderStereo(in, block, c, [](const Unit&, size_t) {});
}

// The largest difference between out and the input `delay` frames earlier (silence before
// it), in dB against full scale.
double DelayedErrorDb(const Signal& in, const Signal& out, size_t delay) {
    double worst = 0;
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < out.ch[c].size(); ++i) {
            // The comparison comes first because both numbers are unsigned: for the first samples
            // i - delay would wrap round to a huge index.
            const double want = i >= delay ? in.ch[c][i - delay] : 0.0;
            worst = std::max(worst, std::fabs(double(out.ch[c][i]) - want));
        }
    // Zero has no logarithm, so an exact match is reported as -400 dB, far below the -120 dB the
    // tests ask for. A worst difference of 0.000001 gives -120 dB.
    return worst > 0 ? 20 * std::log10(worst) : -400.0;
}

// The extractor's frame is 2048 points up to 64 kHz and 4096 up to 128 kHz; its output is
// the input one frame less a sample later.
constexpr UInt32 kLatency44 = 2047;

} // namespace

TEST(StereoComponent, TheBundleRegistersBothEffects) {
    AudioComponent first = HushwellComponent(), second = StereoComponent();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Zero in the subtype acts as a wildcard, so the search finds the effects of this manufacturer
    // whatever their subtype.
    const AudioComponentDescription any{kAudioUnitType_Effect, 0,
                                        HWFourCC(HW_COMPONENT_MANUFACTURER), 0, 0};
    std::vector<OSType> subtypes;
    // Each search resumes after the component found last. Comparing bundles keeps out effects of
    // the same manufacturer that another installed bundle registers.
    for (AudioComponent it = AudioComponentFindNext(nullptr, &any); it;
         it = AudioComponentFindNext(it, &any))
        if (HWAudioComponentGetBundle(it) == HWAudioComponentGetBundle(first)) {
            AudioComponentDescription d{};
            ASSERT_EQ(AudioComponentGetDescription(it, &d), noErr);
            subtypes.push_back(d.componentSubType);
        }
    // Comparing whole vectors also fixes the order in which the two are found, and fails on a
    // third or a repeated component.
    EXPECT_EQ(subtypes,
              (std::vector<OSType>{HWFourCC(HW_COMPONENT_SUBTYPE), HWFourCC(HW_STEREO_SUBTYPE)}));
    CFStringRef name = nullptr;
    ASSERT_EQ(AudioComponentCopyName(second, &name), noErr);
    EXPECT_EQ(Text(name), "Tarvo: hushwell Stereo");
    // AudioComponentCopyName gives the caller a reference of its own, which has to be released.
    CFRelease(name);
    UInt32 version = 0;
    EXPECT_EQ(AudioComponentGetVersion(second, &version), noErr);
    EXPECT_EQ(version, 0x00010000u);
    // Both entry paths make a unit of the second effect, not of the first.
    for (bool entry : {false, true}) {
        Unit u(second, entry);
        UInt32 size = 0;
        Boolean writable = false;
        ASSERT_EQ(AudioUnitGetPropertyInfo(u, kAudioUnitProperty_ParameterList,
                                           kAudioUnitScope_Global, 0, &size, &writable),
                  noErr);
        // The list holds one ID per parameter, so its size in bytes gives the number of parameters
        // without reading it.
        EXPECT_EQ(size, kStereoParameterCount * sizeof(AudioUnitParameterID)) << entry;
    }
}

TEST(StereoComponent, ParametersReportTheExtractorsTable) {
    Unit u(StereoComponent());
    // The expected tables are written out here and not read from the shared ranges, so that a
    // change to those shows up. They are indexed by parameter ID: a new parameter needs an entry
    // in each, at its ID's place, or the loop reads past their end.
    const AudioUnitParameterUnit units[] = {
        kAudioUnitParameterUnit_Hertz,   kAudioUnitParameterUnit_Hertz,
        kAudioUnitParameterUnit_Percent, kAudioUnitParameterUnit_Percent,
        kAudioUnitParameterUnit_Percent, kAudioUnitParameterUnit_Indexed};
    const char* names[] = {"Low Frequency", "High Frequency", "Strength",
                           "Centre Width",  "Smoothing",      "Output"};
    // Minimum, maximum and default, in that order: the first parameter runs from 0 to 20000 Hz and
    // starts at 120.
    const float ranges[][3] = {{0, 20000, 120}, {0, 20000, 8000}, {0, 100, 100},
                               {0, 100, 30},    {0, 100, 50},     {0, 1, 0}};
    for (AudioUnitParameterID id = 0; id < kStereoParameterCount; ++id) {
        AudioUnitParameterInfo info{};
        ASSERT_EQ(u.Get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, id), noErr);
        // The name is reported twice, as a CFString and as a C string, and the two must agree.
        EXPECT_EQ(Text(info.cfNameString), names[id]);
        EXPECT_STREQ(info.name, names[id]);
        EXPECT_EQ(info.unit, units[id]) << id;
        EXPECT_EQ(info.minValue, ranges[id][0]) << id;
        EXPECT_EQ(info.maxValue, ranges[id][1]) << id;
        EXPECT_EQ(info.defaultValue, ranges[id][2]) << id;
        // A new unit starts at the defaults it reports.
        EXPECT_EQ(u.Param(id), ranges[id][2]) << id;
    }
    AudioUnitParameterInfo info{};
    // IDs run from 0, so the count itself is the first number that is no parameter.
    EXPECT_EQ(u.Get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global,
                    kStereoParameterCount),
              kAudioUnitErr_InvalidParameter);
    CFArrayRef strings = nullptr;
    ASSERT_EQ(u.Get(kAudioUnitProperty_ParameterValueStrings, strings, kAudioUnitScope_Global,
                    kStereoParam_Output),
              noErr);
    ASSERT_EQ(CFArrayGetCount(strings), 2);
    EXPECT_EQ(Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 0))), "Remove");
    EXPECT_EQ(Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 1))), "Isolate");
    CFRelease(strings);
    // Strength is a percentage without named values. Its ID is valid but the property does not
    // apply to it, hence another error than for an unknown ID.
    EXPECT_EQ(u.Get(kAudioUnitProperty_ParameterValueStrings, strings, kAudioUnitScope_Global,
                    kStereoParam_Strength),
              kAudioUnitErr_InvalidProperty);
}

TEST(StereoComponent, PresetsSetEveryParameterAndAnUnknownOneChangesNothing) {
    Unit u(StereoComponent());
    AUPreset current{};
    ASSERT_EQ(u.Get(kAudioUnitProperty_PresentPreset, current), noErr);
    EXPECT_EQ(current.presetNumber, 0);
    EXPECT_EQ(Text(current.presetName), "Default");
    // The test owns the name in a preset it reads from the unit, here and below, and releases it.
    CFRelease(current.presetName);

    CFArrayRef list = nullptr;
    ASSERT_EQ(u.Get(kAudioUnitProperty_FactoryPresets, list), noErr);
    std::vector<std::string> names;
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        auto* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(list, i));
        // A preset's number is its place in the list, so 1 and 2 in these tests mean Gentle and
        // Isolate voice.
        EXPECT_EQ(p->presetNumber, SInt32(i));
        names.push_back(Text(p->presetName));
    }
    CFRelease(list);
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "Gentle", "Isolate voice"}));

    // The number alone chooses: the name passed is not that of preset 2, yet the unit later reads
    // back Isolate voice.
    ASSERT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{2, CFSTR("any")}), noErr);
    EXPECT_EQ(u.Param(kStereoParam_Output), float(kStereoOutput_Isolate));
    // Strength is moved by hand first, so that a refused preset that still wrote its values can be
    // noticed. Number 3 is one past the last, and the valid name Gentle does not save it.
    u.SetParam(kStereoParam_Strength, 40.0f);
    EXPECT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{3, CFSTR("Gentle")}),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(u.Param(kStereoParam_Strength), 40.0f);
    ASSERT_EQ(u.Get(kAudioUnitProperty_PresentPreset, current), noErr);
    // Neither the refused preset nor the parameter moved by hand has changed which preset is the
    // present one.
    EXPECT_EQ(Text(current.presetName), "Isolate voice");
    CFRelease(current.presetName);
    // Every preset's values lie in the ranges the parameters report.
    for (SInt32 n = 0; n < 3; ++n) {
        ASSERT_EQ(u.Set(kAudioUnitProperty_PresentPreset, AUPreset{n, nullptr}), noErr);
        for (AudioUnitParameterID id = 0; id < kStereoParameterCount; ++id) {
            const float v = u.Param(id);
            EXPECT_TRUE(v >= kStereoParameterRanges[id].min && v <= kStereoParameterRanges[id].max)
                << "preset " << n << " parameter " << id;
        }
    }
}

TEST(StereoComponent, LatencyAndTailAreTheTransformsAtEachRate) {
    const struct {
        Float64 rate;
        UInt32 frames;
    } cases[] = {{44100, kLatency44}, {48000, 2047}, {96000, 4095}};
    for (const auto& c : cases) {
        Unit u(StereoComponent());
        const AudioStreamBasicDescription f = HWCanonicalFormat(c.rate, 2);
        ASSERT_EQ(u.Set(kAudioUnitProperty_StreamFormat, f, kAudioUnitScope_Input), noErr);
        ASSERT_EQ(u.Set(kAudioUnitProperty_StreamFormat, f, kAudioUnitScope_Output), noErr);
        // False has to come first, as the second pass initialises the same unit and nothing undoes
        // it. The answers must be the same in both states.
        for (bool initialised : {false, true}) {
            if (initialised) {
                ASSERT_EQ(AudioUnitInitialize(u), noErr);
            }
            // Minus one is no possible answer, so a call that reports success without writing the
            // value fails below.
            Float64 latency = -1, tail = -1;
            EXPECT_EQ(u.Get(kAudioUnitProperty_Latency, latency), noErr);
            // In seconds and compared exactly: 2047 / 44100 is about 46.4 ms, 4095 / 96000 about
            // 42.7 ms.
            EXPECT_EQ(latency, c.frames / c.rate) << c.rate << " " << initialised;
            EXPECT_EQ(u.Get(kAudioUnitProperty_TailTime, tail), noErr);
            EXPECT_EQ(tail, c.frames / c.rate);
        }
    }
}

TEST(StereoComponent, OnlyStereoStreamsInitialise) {
    Unit u(StereoComponent());
    const AudioStreamBasicDescription mono = HWCanonicalFormat(44100, 1);
    // Setting a mono format succeeds; the refusal comes only at initialisation. Both scopes are
    // mono, so the two sides agree and it is the channel count itself that is refused.
    ASSERT_EQ(u.Set(kAudioUnitProperty_StreamFormat, mono, kAudioUnitScope_Input), noErr);
    ASSERT_EQ(u.Set(kAudioUnitProperty_StreamFormat, mono, kAudioUnitScope_Output), noErr);
    EXPECT_EQ(AudioUnitInitialize(u), kAudioUnitErr_FormatNotSupported);
}

// A positive rate so low that the transform's bins have no width (found by fuzzing): the
// instance refuses to initialise, and reports no latency rather than an infinite one.
TEST(StereoComponent, ARateTooLowForTheTransformIsRefused) {
    Unit u(StereoComponent());
    // The smallest positive double is still above zero, but divided by a frame of 2048 points it
    // underflows to 0.
    const AudioStreamBasicDescription f =
        HWCanonicalFormat(std::numeric_limits<double>::denorm_min(), 2);
    ASSERT_EQ(u.Set(kAudioUnitProperty_StreamFormat, f, kAudioUnitScope_Input), noErr);
    ASSERT_EQ(u.Set(kAudioUnitProperty_StreamFormat, f, kAudioUnitScope_Output), noErr);
    Float64 latency = -1;
    EXPECT_EQ(u.Get(kAudioUnitProperty_Latency, latency), noErr);
    EXPECT_EQ(latency, 0.0);
    EXPECT_EQ(AudioUnitInitialize(u), kAudioUnitErr_FormatNotSupported);
}

TEST(StereoComponent, StrengthZeroGivesTheInputBackOneLatencyLater) {
    Signal in = Signal::Noise(20000, 11);
    // 512 divides the 2048-point frame, 37 and 1156 do not, so blocks end at changing places
    // within a frame. The delay must not depend on that.
    for (UInt32 block : {512u, 37u, 1156u}) {
        Signal out =
            RenderStereo(in, block, [](const Unit& u) { u.SetParam(kStereoParam_Strength, 0.0f); });
        // Allows differences of up to a millionth of full scale, where the bypass test below
        // demands equal bits.
        EXPECT_LT(DelayedErrorDb(in, out, kLatency44), -120.0) << block;
    }
}

TEST(StereoComponent, BypassIsTheInputExactlyOneLatencyLaterAndSwitchesWithoutAJump) {
    Signal in = Signal::Noise(16384, 12);
    // Bypass from the start: bit for bit the delayed input.
    Signal out = RenderStereo(in, 512, [](const Unit& u) {
        // An ASSERT that fails here leaves only the lambda; the render goes on.
        ASSERT_EQ(u.Set(kAudioUnitProperty_BypassEffect, UInt32(1)), noErr);
    });
    for (int c = 0; c < 2; ++c) {
        std::vector<float> want(in.ch[c].size(), 0.0f);
        // The last 2047 input samples have not come out when the render ends, so they are left
        // off: 2047 zeros are followed by 16384 - 2047 = 14337 samples.
        std::copy(in.ch[c].begin(), in.ch[c].end() - kLatency44, want.begin() + kLatency44);
        EXPECT_EQ(FirstDifference(out.ch[c].data(), want.data(), want.size()), -1) << c;
    }
    // At Strength 0 the processed and the bypassed output are the same signal: switching
    // back and forth in the middle leaves it so.
    Signal toggled = RenderStereo(
        in, 512, [](const Unit& u) { u.SetParam(kStereoParam_Strength, 0.0f); },
        [](const Unit& u, size_t at) {
            // Every fourth block of 512 starts at a multiple of 2048: bypass is set to 0 at frame
            // 0, to 1 at 2048, to 0 at 4096 and so on. The block size has to divide 2048, or
            // switches would be missed.
            if (at % 2048 == 0) {
                EXPECT_EQ(u.Set(kAudioUnitProperty_BypassEffect, UInt32(at / 2048 % 2)), noErr);
            }
        });
    EXPECT_LT(DelayedErrorDb(in, toggled, kLatency44), -120.0);
}

TEST(StereoComponent, StateRoundTripsAndABadOneChangesNothing) {
    Unit a(StereoComponent());
    ASSERT_EQ(a.Set(kAudioUnitProperty_PresentPreset, AUPreset{1, nullptr}), noErr);
    // A value set on top of the preset shows that the state carries the parameters themselves and
    // not just a preset number.
    a.SetParam(kStereoParam_CentreWidth, 12.5f);
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(a.Get(kAudioUnitProperty_ClassInfo, state), noErr);

    Unit b(StereoComponent());
    ASSERT_EQ(b.Set(kAudioUnitProperty_ClassInfo, state), noErr);
    for (AudioUnitParameterID id = 0; id < kStereoParameterCount; ++id)
        EXPECT_EQ(b.Param(id), a.Param(id)) << id;
    AUPreset preset{};
    ASSERT_EQ(b.Get(kAudioUnitProperty_PresentPreset, preset), noErr);
    // The preset travels with the state too, although a parameter was set after it.
    EXPECT_EQ(Text(preset.presetName), "Gentle");
    CFRelease(preset.presetName);

    // The first effect's state is not this one's, and this one's is not the first effect's.
    Unit first;
    CFPropertyListRef firstState = nullptr;
    ASSERT_EQ(first.Get(kAudioUnitProperty_ClassInfo, firstState), noErr);
    Unit c(StereoComponent());
    EXPECT_EQ(c.Set(kAudioUnitProperty_ClassInfo, firstState), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(first.Set(kAudioUnitProperty_ClassInfo, state), kAudioUnitErr_InvalidPropertyValue);
    // A string is a valid property list, but not the dictionary that a unit's state is.
    EXPECT_EQ(c.Set(kAudioUnitProperty_ClassInfo, CFPropertyListRef(CFSTR("no state"))),
              kAudioUnitErr_InvalidPropertyValue);
    // By now c has refused two states and must still hold its defaults, with nothing taken over
    // before the refusal.
    for (AudioUnitParameterID id = 0; id < kStereoParameterCount; ++id)
        EXPECT_EQ(c.Param(id), kStereoParameterRanges[id].defaultValue) << id;
    EXPECT_EQ(first.Param(1), 95.0f);
    // Both states were read with a reference that the test owns.
    CFRelease(state);
    CFRelease(firstState);
}
