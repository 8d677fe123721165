// Finding and opening the component: registration, both entry paths, the failure mapping
// and the state a new instance is in.
#include "host.h"
#include "hushwell_Identity.h"
#include "temp_bundle.h"

TEST(Registration, DescriptionNameAndVersionComeFromInfo) {
    AudioComponent c = HushwellComponent();
    ASSERT_NE(c, nullptr);
    AudioComponentDescription d{};
    EXPECT_EQ(AudioComponentGetDescription(c, &d), noErr);
    EXPECT_EQ(d.componentType, kAudioUnitType_Effect);
    EXPECT_EQ(d.componentSubType, HWFourCC(HW_COMPONENT_SUBTYPE));
    EXPECT_EQ(d.componentManufacturer, HWFourCC(HW_COMPONENT_MANUFACTURER));
    UInt32 v = 0;
    EXPECT_EQ(AudioComponentGetVersion(c, &v), noErr);
    // The version packs major, minor and patch as 0xMMMMmmpp, so 0x00010000 is 1.0.0.
    EXPECT_EQ(v, 0x00010000u);
    CFStringRef name = nullptr;
    EXPECT_EQ(AudioComponentCopyName(c, &name), noErr);
    EXPECT_STREQ(CFStringGetCStringPtr(name, kCFStringEncodingUTF8), HW_COMPONENT_NAME);
    // Registration has to be idempotent: a repeated call returns the existing component instead of
    // adding a duplicate.
    CFRelease(name);
    // The same folder again gives the same component.
    EXPECT_EQ(RegisterBundle(HW_COMPONENT_BUNDLE), c);
}

TEST(Registration, TheConfiguredIdentityIsTheOneTheEditorLocationNeeds) {
    EXPECT_STREQ(HW_BUNDLE_IDENTIFIER, "com.tarvo.audiounit.hushwell");
    EXPECT_EQ(HW_COMPONENT_VERSION, 0x00010000);
    EXPECT_STREQ(HW_VERSION_STRING, "1.0.0");
    EXPECT_STREQ(HW_COMPONENT_TYPE, "aufx");
    // Registration must come before the identifier lookup below, which can only find a bundle the
    // process already knows.
    ASSERT_NE(HushwellComponent(), nullptr);
    EXPECT_NE(CFBundleGetBundleWithIdentifier(CFSTR(HW_BUNDLE_IDENTIFIER)), nullptr);
}

TEST(Registration, FindNextMatchesZeroFieldsAsWildcards) {
    AudioComponent c = HushwellComponent();
    // Only the subtype is left open here, so the search can also return other effects of the same
    // manufacturer. The loop therefore walks through the matches and looks for c among them.
    AudioComponentDescription any{kAudioUnitType_Effect, 0, HWFourCC(HW_COMPONENT_MANUFACTURER), 0,
                                  0};
    bool found = false;
    for (AudioComponent it = AudioComponentFindNext(nullptr, &any); it;
         it = AudioComponentFindNext(it, &any))
        found |= it == c;
    EXPECT_TRUE(found);
    // A zero manufacturer does not loosen the other fields: the right subtype under the generator
    // type still matches nothing.
    AudioComponentDescription other{kAudioUnitType_Generator, HWFourCC(HW_COMPONENT_SUBTYPE), 0, 0,
                                    0};
    EXPECT_EQ(AudioComponentFindNext(nullptr, &other), nullptr);
}

namespace {
// info with the first `from` replaced by `to`.
std::string Replaced(std::string info, const std::string& from, const std::string& to) {
    // Only the first occurrence changes. If `from` is absent, find returns npos and replace throws
    // std::out_of_range, so a mistyped case fails loudly instead of testing an unchanged Info.
    info.replace(info.find(from), from.size(), to);
    return info;
}

// A bundle with this Info is refused with status and a reason that contains `reason`.
void ExpectRefused(const std::string& info, OSStatus status, const char* reason) {
    TempBundle b(info);
    // Starting from a non-null dummy pointer proves that the refusal itself writes null. The dummy
    // must not be dereferenced.
    AudioComponent comp = reinterpret_cast<AudioComponent>(1);
    CFStringRef why = nullptr;
    EXPECT_EQ(AudioComponentRegisterBundle(b.path.c_str(), &comp, &why), status) << info;
    EXPECT_EQ(comp, nullptr);
    // The reason is read just below, so a missing one ends this helper; the caller's loop still
    // goes on to its next case.
    ASSERT_NE(why, nullptr);
    std::string text = CFStringGetCStringPtr(why, kCFStringEncodingUTF8);
    EXPECT_NE(text.find(reason), std::string::npos) << text;
    CFRelease(why);
}
} // namespace

TEST(Registration, MalformedInfoIsAClearError) {
    // This Info is complete, and each case below departs from it in one place, so the reason
    // reported can be tied to that one change.
    const std::string good =
        "CFBundleIdentifier = test.reg.ok\nCFBundleExecutable = hushwell.so\nAudioComponentType = "
        "aufx\n"
        "AudioComponentSubType = tst1\nAudioComponentManufacturer = Test\nAudioComponentName = T\n"
        "AudioComponentVersion = 1\nAudioComponentFactoryFunction = hushwellFactory\n";
    auto replace = [&](const std::string& from, const std::string& to) {
        return Replaced(good, from, to);
    };
    // The status separates two groups. A field with a bad value or a missing symbol gives
    // kAudioUnitErr_InvalidFile; an executable that cannot be loaded, or a line without '=', gives
    // fnfErr. 0x100000000 is 2^32, one more than a 32-bit version can hold, and "aufxx" is one
    // character too long for a four-character code.
    const struct {
        std::string info;
        const char* reason;
        OSStatus status;
    } cases[] = {
        {replace("AudioComponentType = aufx", "AudioComponentType = aufxx"),
         "AudioComponentType must be", kAudioUnitErr_InvalidFile},
        {replace("AudioComponentSubType = tst1\n", ""), "AudioComponentSubType must be",
         kAudioUnitErr_InvalidFile},
        {replace("AudioComponentName = T\n", ""), "AudioComponentName is missing",
         kAudioUnitErr_InvalidFile},
        {replace("AudioComponentVersion = 1", "AudioComponentVersion = 0x100000000"),
         "AudioComponentVersion must be", kAudioUnitErr_InvalidFile},
        {replace("AudioComponentVersion = 1", "AudioComponentVersion = 1.0"),
         "AudioComponentVersion must be", kAudioUnitErr_InvalidFile},
        {replace("hushwellFactory", "hushwell Factory"), "AudioComponentFactoryFunction must name",
         kAudioUnitErr_InvalidFile},
        {replace("hushwellFactory", "noSuchFactory"), "does not export noSuchFactory",
         kAudioUnitErr_InvalidFile},
        {replace("CFBundleExecutable = hushwell.so", "CFBundleExecutable = ../x.so"),
         "CFBundleExecutable must name", kAudioUnitErr_InvalidFile},
        {replace("CFBundleExecutable = hushwell.so", "CFBundleExecutable = missing.so"),
         "cannot load", fnfErr},
        {good + "ComponentEntryPoint = noSuchEntry\n", "does not export noSuchEntry",
         kAudioUnitErr_InvalidFile},
        {good + "broken\n", "expected 'Key = Value'", fnfErr},
    };
    for (const auto& c : cases)
        ExpectRefused(c.info, c.status, c.reason);
    CFStringRef why = nullptr;
    // The component pointer is optional: with null passed for it, the failure still arrives
    // through the status and the reason.
    EXPECT_EQ(AudioComponentRegisterBundle("/no/such/folder.component", nullptr, &why), fnfErr);
    ASSERT_NE(why, nullptr);
    CFRelease(why);
}

TEST(Open, FactoryAndEntryPointBothGiveAWorkingInstance) {
    // false opens through the factory function and true through the bundle's entry point. Both
    // must give an instance that stores parameters, initializes and renders.
    for (bool entry : {false, true}) {
        Unit u(HushwellComponent(), entry);
        ASSERT_NE(u.u, nullptr);
        EXPECT_EQ(AudioComponentInstanceGetComponent(u), HushwellComponent());
        EXPECT_EQ(u.Param(1), 95.0f) << entry;
        // 4000 differs from the initial 3200, so reading it back shows that the set took effect.
        u.SetParam(7, 4000.0f);
        EXPECT_EQ(u.Param(7), 4000.0f);
        EXPECT_EQ(AudioUnitInitialize(u), noErr);
        Signal s = Signal::Noise(256, 3);
        // The unit pulls its input from this callback, so it has to be connected before the render
        // below. Setting it after AudioUnitInitialize is accepted too.
        ConnectSignal(u, s);
        Output out(256);
        EXPECT_EQ(RenderBlock(u, out.list.get(), 256), noErr);
        // Intact guard words show that rendering 256 frames wrote nothing before or after the two
        // 256-sample channels.
        EXPECT_TRUE(out.GuardsIntact());
        EXPECT_EQ(AudioUnitUninitialize(u), noErr);
    }
}

TEST(Open, EntryPointNeedsTheBundleToNameOne) {
    // ComponentEntryPoint is optional in an Info: this bundle registers without it, and only
    // opening through the entry path is refused.
    TempBundle b(
        "CFBundleIdentifier = test.noentry\nCFBundleExecutable = hushwell.so\nAudioComponentType = "
        "aufx\n"
        "AudioComponentSubType = tst2\nAudioComponentManufacturer = Test\nAudioComponentName = T\n"
        "AudioComponentVersion = 1\nAudioComponentFactoryFunction = hushwellFactory\n");
    AudioComponent c = RegisterBundle(b.path);
    // The dummy value shows that the failing call resets the instance to null instead of leaving
    // it untouched.
    AudioComponentInstance ci = reinterpret_cast<AudioComponentInstance>(1);
    EXPECT_EQ(HWAudioComponentInstanceNewWithEntry(c, &ci), kAudio_ParamError);
    EXPECT_EQ(ci, nullptr);
}

TEST(Open, AllocationFailureGivesMinus108OnBothPaths) {
    AudioComponent c = RegisterBundle(HW_NOMEM_BUNDLE);
    // Both paths have to turn a failed allocation into the same status, memFullErr, which is -108,
    // and leave no instance behind.
    for (bool entry : {false, true}) {
        AudioComponentInstance ci = reinterpret_cast<AudioComponentInstance>(1);
        OSStatus st = entry ? HWAudioComponentInstanceNewWithEntry(c, &ci)
                            : AudioComponentInstanceNew(c, &ci);
        EXPECT_EQ(st, memFullErr) << entry;
        EXPECT_EQ(ci, nullptr);
    }
    // The failure leaves the lock free: the real component still opens.
    Unit u;
    EXPECT_NE(u.u, nullptr);
}

TEST(Open, NewInstanceHasHardRockCurrentAndTheInitialValues) {
    Unit u;
    AUPreset p{};
    ASSERT_EQ(u.Get(kAudioUnitProperty_PresentPreset, p), noErr);
    EXPECT_EQ(p.presetNumber, 2);
    EXPECT_STREQ(CFStringGetCStringPtr(p.presetName, kCFStringEncodingUTF8), "Hard Rock");
    // The preset name comes back with a reference the caller owns, so it is released once it has
    // been compared.
    CFRelease(p.presetName);
    // Reading through the unit's API gives the stored start values, so parameter 6 shows -1 here
    // and not the default of 0 that its info reports.
    const float initial[9] = {0.0f, 95.0f, 0.04f, 180.0f, 0.0f, 16206.0f, -1.0f, 3200.0f, 5200.0f};
    for (AudioUnitParameterID id = 0; id < 9; ++id)
        EXPECT_EQ(u.Param(id), initial[id]) << id;
}

TEST(Open, CallsOnNullOrDisposedInstancesFail) {
    float v;
    EXPECT_EQ(AudioUnitGetParameter(nullptr, 0, 0, 0, &v), kAudio_ParamError);
    EXPECT_EQ(AudioUnitInitialize(nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioComponentInstanceDispose(nullptr), kAudio_ParamError);
    // Here both the component and the result pointer are null, so the call must check its
    // arguments before writing through either.
    EXPECT_EQ(AudioComponentInstanceNew(nullptr, nullptr), kAudio_ParamError);
}

namespace {
// An Info with a second component of the stereo effect, for manufacturer `maker`.
std::string TwoComponents(const std::string& maker, const std::string& id) {
    // The keys ending in .2 give only what differs: subtype, name and factory. Type, manufacturer
    // and version are left out so that they fall back to the first component's. A caller can
    // append further .2 keys, since the text ends in a newline.
    return "CFBundleIdentifier = " + id +
           "\nCFBundleExecutable = hushwell.so\nAudioComponentType = aufx\n"
           "AudioComponentSubType = tst1\nAudioComponentManufacturer = " +
           maker +
           "\nAudioComponentName = T\nAudioComponentVersion = 0x00020003\n"
           "AudioComponentFactoryFunction = hushwellFactory\n"
           "AudioComponentCount = 2\nAudioComponentSubType.2 = tst2\n"
           "AudioComponentName.2 = T Stereo\nAudioComponentFactoryFunction.2 = "
           "hushwellStereoFactory\n";
}
} // namespace

TEST(Registration, NumberedKeysAddAComponentThatDefaultsToTheFirstsCodes) {
    TempBundle b(TwoComponents("Tmc1", "test.reg.two") +
                 "ComponentEntryPoint.2 = hushwellStereoEntry\n");
    AudioComponent first = RegisterBundle(b.path);
    ASSERT_NE(first, nullptr);
    // With just the manufacturer set, the search finds this test's own components. Registrations
    // outlast a test, so the code Tmc1 must not be used by another one.
    const AudioComponentDescription maker{0, 0, HWFourCC("Tmc1"), 0, 0};
    std::vector<AudioComponent> found;
    for (AudioComponent it = AudioComponentFindNext(nullptr, &maker); it;
         it = AudioComponentFindNext(it, &maker))
        found.push_back(it);
    // A wrong count ends the test here, before found[1] is read.
    ASSERT_EQ(found.size(), 2u);
    // The search returns components in the order the Info numbers them, and RegisterBundle hands
    // back the first.
    EXPECT_EQ(found[0], first);
    AudioComponentDescription d{};
    ASSERT_EQ(AudioComponentGetDescription(found[1], &d), noErr);
    EXPECT_EQ(d.componentType, kAudioUnitType_Effect);
    EXPECT_EQ(d.componentSubType, HWFourCC("tst2"));
    UInt32 version = 0;
    EXPECT_EQ(AudioComponentGetVersion(found[1], &version), noErr);
    // No AudioComponentVersion.2 is given, so this value can only come from the first component's
    // key.
    EXPECT_EQ(version, 0x00020003u);
    CFStringRef name = nullptr;
    ASSERT_EQ(AudioComponentCopyName(found[1], &name), noErr);
    EXPECT_STREQ(CFStringGetCStringPtr(name, kCFStringEncodingUTF8), "T Stereo");
    CFRelease(name);
    EXPECT_EQ(HWAudioComponentGetBundle(found[1]), HWAudioComponentGetBundle(first));
    // The bundles stay distinct although both Infos name an executable called hushwell.so.
    EXPECT_NE(HWAudioComponentGetBundle(first), HWAudioComponentGetBundle(HushwellComponent()));
    // Each opens its own effect, on both paths (six parameters are the second effect's).
    for (bool entry : {false, true}) {
        Unit u(found[1], entry);
        AudioUnitParameterInfo info{};
        // Six parameters have ids 0 to 5, so 5 is the last that answers and 6 the first that
        // fails. The other effect has nine and would answer for 6, which shows that the right one
        // was opened.
        EXPECT_EQ(u.Get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, 5), noErr);
        EXPECT_EQ(u.Get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, 6),
                  kAudioUnitErr_InvalidParameter);
    }
    // The folder again gives the first component, and registers nothing more.
    EXPECT_EQ(RegisterBundle(b.path), first);
    size_t again = 0;
    for (AudioComponent it = AudioComponentFindNext(nullptr, &maker); it;
         it = AudioComponentFindNext(it, &maker))
        ++again;
    // Counting again catches a repeated registration that returns the right component but still
    // adds entries.
    EXPECT_EQ(again, 2u);
}

TEST(Registration, AMalformedFurtherComponentMakesTheWholeBundleUnusable) {
    const std::string good = TwoComponents("Tmc2", "test.reg.bad");
    auto replace = [&](const std::string& from, const std::string& to) {
        return Replaced(good, from, to);
    };
    // The count is taken strictly: 0 and 17 fall just outside 1 to 16, and 02 is refused for its
    // leading zero. A count of 3 demands keys ending in .3, while without a count there is one
    // component, so the .2 keys name none. The suffix .1 is refused as well, because the first
    // component uses the plain keys. The last case gives both components the same three codes,
    // which a search could not tell apart.
    const struct {
        std::string info;
        const char* reason;
    } cases[] = {
        {replace("AudioComponentCount = 2", "AudioComponentCount = 0"),
         "AudioComponentCount must be a whole number from 1 to 16"},
        {replace("AudioComponentCount = 2", "AudioComponentCount = 02"),
         "AudioComponentCount must be a whole number from 1 to 16"},
        {replace("AudioComponentCount = 2", "AudioComponentCount = 17"),
         "AudioComponentCount must be a whole number from 1 to 16"},
        {replace("AudioComponentCount = 2", "AudioComponentCount = two"),
         "AudioComponentCount must be a whole number from 1 to 16"},
        {replace("AudioComponentCount = 2", "AudioComponentCount = 3"),
         "AudioComponentSubType.3 must be four printable characters"},
        {replace("AudioComponentCount = 2\n", ""), "AudioComponentSubType.2: names no component"},
        {replace("AudioComponentSubType.2 = tst2\n", ""),
         "AudioComponentSubType.2 must be four printable characters"},
        {replace("AudioComponentName.2 = T Stereo\n", ""), "AudioComponentName.2 is missing"},
        {replace("AudioComponentFactoryFunction.2 = hushwellStereoFactory\n", ""),
         "AudioComponentFactoryFunction.2 must name a function"},
        {replace("hushwellStereoFactory", "noSuchFactory"), "does not export noSuchFactory"},
        {good + "ComponentEntryPoint.2 = noSuchEntry\n", "does not export noSuchEntry"},
        {good + "ComponentEntryPoint.2 = no entry\n", "ComponentEntryPoint.2 must name a function"},
        {good + "AudioComponentType.2 = fx\n", "AudioComponentType.2 must be four printable"},
        {good + "AudioComponentManufacturer.2 = Tmc22\n",
         "AudioComponentManufacturer.2 must be four printable"},
        {good + "AudioComponentVersion.2 = 1.0\n", "AudioComponentVersion.2 must be a 32-bit"},
        {good + "AudioComponentName.3 = X\n", "AudioComponentName.3: names no component"},
        {good + "AudioComponentName.1 = X\n", "AudioComponentName.1: names no component"},
        {good + "AudioComponentName.02 = X\n", "AudioComponentName.02: names no component"},
        {replace("AudioComponentSubType.2 = tst2", "AudioComponentSubType.2 = tst1"),
         "components 1 and 2 have the same type, subtype and manufacturer"},
    };
    // Tmc2 appears only in this test's Infos, so finding nothing under it means that none of the
    // refused bundles left a component behind.
    const AudioComponentDescription maker{0, 0, HWFourCC("Tmc2"), 0, 0};
    for (const auto& c : cases) {
        ExpectRefused(c.info, kAudioUnitErr_InvalidFile, c.reason);
        // All or nothing: not even the well-formed first component is registered.
        EXPECT_EQ(AudioComponentFindNext(nullptr, &maker), nullptr) << c.info;
    }
}
