// The live host's processor over the real component: with the switch steady it renders what
// the component renders offline, in any quanta; a toggle crosses over with no click. Over the
// second effect, hushwell Stereo, which has no switch among its parameters: a change of any of
// them is passed on as it is and never faded; the effect's latency is reported at each rate;
// and its bypass (the user's instance's property) crosses over to the input delayed by that
// latency, so that the fade joins two signals in time.
#include "LiveProcessor.h"

#include "hushwell_Identity.h"
#include "hushwell_ParameterIds.h"
#include "hushwell_StereoParameterIds.h"
#include "session/Instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace hwlive;

namespace {

constexpr double kRate = 48000;

struct Stereo {
    std::vector<float> left, right;
};

// Two sines that differ between the channels, so that the effect has a centre to take out
// and a side to keep.
Stereo Signal(std::size_t frames) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double centre = 0.5 * std::sin(2 * M_PI * 1000 * t);
        s.left[i] = float(centre + 0.2 * std::sin(2 * M_PI * 330 * t));
        s.right[i] = float(centre - 0.2 * std::sin(2 * M_PI * 440 * t));
    }
    return s;
}

AudioComponent Component() {
    static AudioComponent c = hwsession::LoadComponent(HW_TEST_BUNDLE);
    return c;
}

// What a component renders offline at the rate in blocks of 512, with `between` run on its
// instance before each block with the frame the block starts at.
template <class Between>
Stereo Rendered(AudioComponent component, const Stereo& in, double rate, Between between) {
    hwsession::Instance instance(component);
    instance.setSampleRate(rate);
    instance.setMaximumFramesPerSlice(512);
    hwsession::Renderer renderer(instance, 512);
    renderer.attach();
    instance.initialize();
    Stereo out = in;
    for (std::size_t done = 0; done < in.left.size(); done += 512) {
        const UInt32 n = UInt32(std::min<std::size_t>(512, in.left.size() - done));
        between(instance, done);
        renderer.renderInPlace(out.left.data() + done, out.right.data() + done, n, nullptr, 0);
    }
    return out;
}

// The first effect's offline render with one parameter set.
Stereo Offline(const Stereo& in, AudioUnitParameterID id, float value, double rate = kRate) {
    return Rendered(Component(), in, rate, [&](hwsession::Instance& instance, std::size_t done) {
        if (done == 0) instance.setParameter(id, value);
    });
}

// The signal through a processor in the given quanta, in place or not; `between` runs before
// each call with the frame the call starts at.
template <class Between>
Stereo Live(LiveProcessor& p, const Stereo& in, const std::vector<std::uint32_t>& quanta,
            bool inPlace, Between between) {
    Stereo out = in;
    if (!inPlace) std::fill(out.left.begin(), out.left.end(), 0.0f);
    if (!inPlace) std::fill(out.right.begin(), out.right.end(), 0.0f);
    std::size_t done = 0, q = 0;
    while (done < in.left.size()) {
        const std::uint32_t n = std::uint32_t(
            std::min<std::size_t>(quanta[q++ % quanta.size()], in.left.size() - done));
        between(done);
        const float* src[2] = {(inPlace ? out : in).left.data() + done,
                               (inPlace ? out : in).right.data() + done};
        float* dst[2] = {out.left.data() + done, out.right.data() + done};
        p.process(src, dst, n);
        done += n;
    }
    return out;
}

struct Live48k {
    hwsession::Instance user{Component()};
    LiveProcessor processor{Component(), user};
    explicit Live48k(std::uint32_t maxQuantum, float vocalReduction = 0) {
        user.setParameter(kParam_VocalReduction, vocalReduction);
        std::string error;
        EXPECT_TRUE(processor.formatChanged({kRate, maxQuantum}, error)) << error;
    }
};

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The effect's transform delay at 44.1 and 48 kHz.
constexpr std::uint32_t kStereoLatency = 2047;

AudioComponent StereoComponent() {
    static AudioComponent c = hwsession::LoadComponent(HW_TEST_BUNDLE, HWFourCC(HW_STEREO_SUBTYPE));
    return c;
}

struct StereoLive {
    hwsession::Instance user{StereoComponent()};
    LiveProcessor processor{StereoComponent(), user, std::nullopt};
    StereoLive() {
        std::string error;
        EXPECT_TRUE(processor.formatChanged({kRate, 512}, error)) << error;
    }
};

} // namespace

// Quanta below, at and above the component's slice, in place and not, both switch positions.
TEST(LiveProcessor, SteadySwitchRendersWhatTheComponentRendersOffline) {
    const Stereo in = Signal(30000);
    struct Case {
        std::uint32_t maxQuantum;
        std::vector<std::uint32_t> quanta;
        bool inPlace;
        float vocalReduction;
    };
    const Case cases[] = {
        {1024, {1024}, false, 0},     {1024, {1024}, true, 0},
        {64, {64, 17, 1}, true, 0},   {8192, {8192, 4000, 333}, false, 0},
        {1024, {256, 1024}, true, 1}, {8192, {8192}, false, 1},
    };
    const Stereo processed = Offline(in, kParam_VocalReduction, 0),
                 passed = Offline(in, kParam_VocalReduction, 1);
    ASSERT_FALSE(SameBits(processed.left, in.left)); // the effect does something here
    for (const Case& c : cases) {
        Live48k live(c.maxQuantum, c.vocalReduction);
        EXPECT_LE(live.processor.sliceFrames(), c.maxQuantum);
        const Stereo out = Live(live.processor, in, c.quanta, c.inPlace, [](std::size_t) {});
        const Stereo& expected = c.vocalReduction == 0 ? processed : passed;
        EXPECT_TRUE(SameBits(out.left, expected.left) && SameBits(out.right, expected.right))
            << "max quantum " << c.maxQuantum << " first quantum " << c.quanta[0]
            << (c.inPlace ? " in place" : "") << " switch " << c.vocalReduction;
    }
}

// A new rate starts the component afresh at it: what follows is the offline render at that rate.
TEST(LiveProcessor, FormatChangeStartsAfreshAtTheNewRate) {
    const Stereo in = Signal(20000);
    Live48k live(1024);
    Live(live.processor, in, {1024}, true, [](std::size_t) {});
    live.user.setParameter(kParam_Target, 2500);
    std::string error;
    ASSERT_TRUE(live.processor.formatChanged({44100, 300}, error)) << error;
    EXPECT_LE(live.processor.sliceFrames(), 300u);
    EXPECT_EQ(live.processor.crossfadeFrames(), 221u); // 5 ms at 44.1 kHz, rounded
    const Stereo out = Live(live.processor, in, {300, 1}, false, [](std::size_t) {});
    const Stereo expected = Offline(in, kParam_Target, 2500, 44100);
    EXPECT_TRUE(SameBits(out.left, expected.left) && SameBits(out.right, expected.right));
}

TEST(LiveProcessor, ReportsNoLatencyAndTheFadeLength) {
    Live48k live(256);
    EXPECT_EQ(live.processor.latencyFrames(), 0u);
    EXPECT_EQ(live.processor.crossfadeFrames(), 240u); // 5 ms at 48 kHz
}

// The switch flips both ways mid-signal: no neighbouring samples of the output lie further
// apart than the signal's own do (the larger of the dry and the processed signal's largest
// step), where a jump between the two would be several times that.
TEST(LiveProcessor, ToggleCrossfadesWithoutAStep) {
    const Stereo in = Signal(24000);
    const Stereo processed = Offline(in, kParam_VocalReduction, 0);
    auto largestStep = [](const std::vector<float>& v, std::size_t from, std::size_t to) {
        double m = 0;
        for (std::size_t i = from + 1; i < to; ++i)
            m = std::max(m, std::fabs(double(v[i]) - double(v[i - 1])));
        return m;
    };
    auto own = [&](const std::vector<float> Stereo::*c) {
        return std::max(largestStep(in.*c, 0, (in.*c).size()),
                        largestStep(processed.*c, 0, (processed.*c).size()));
    };
    double jump = 0; // what switching at once could give
    for (std::size_t i = 0; i < in.left.size(); ++i)
        jump = std::max(jump, std::fabs(double(in.left[i]) - double(processed.left[i])));
    ASSERT_GT(jump, 3 * own(&Stereo::left));

    Live48k live(256);
    const std::size_t toBypass = 6000 + 77, toActive = 15000 + 5;
    const Stereo out = Live(live.processor, in, {256}, true, [&](std::size_t at) {
        if (at <= toBypass && toBypass < at + 256) live.user.setParameter(kParam_VocalReduction, 1);
        if (at <= toActive && toActive < at + 256) live.user.setParameter(kParam_VocalReduction, 0);
    });
    // A linear fade adds at most the distance between the two over its 240 frames.
    EXPECT_LE(largestStep(out.left, 0, out.left.size()), own(&Stereo::left) * 1.05);
    EXPECT_LE(largestStep(out.right, 0, out.right.size()), own(&Stereo::right) * 1.05);
    // Between the fades the output is the dry input itself; the user's switch never moved
    // but for the user's own changes.
    for (std::size_t i = 7000; i < 14000; ++i)
        ASSERT_EQ(out.left[i], in.left[i]) << i;
    EXPECT_EQ(live.user.parameter(kParam_VocalReduction), 0.0f);
}

// Parameter 0 is Low Frequency here, not a switch: moved across the first effect's switch
// values it is heard as the component renders it, with nothing faded or held.
TEST(StereoLiveProcessor, ParameterChangesAreHeardAsTheComponentRendersThem) {
    const Stereo in = Signal(24000);
    const std::size_t at = 8192;
    auto change = [&](auto set, std::size_t done) {
        if (done == 0) set(kStereoParam_LowFrequency, 0.5f);
        if (done == at) set(kStereoParam_LowFrequency, 500.0f);
    };
    const Stereo expected =
        Rendered(StereoComponent(), in, kRate, [&](hwsession::Instance& i, std::size_t done) {
            change([&](AudioUnitParameterID id, float v) { i.setParameter(id, v); }, done);
        });
    StereoLive live;
    const Stereo out = Live(live.processor, in, {512}, true, [&](std::size_t done) {
        change([&](AudioUnitParameterID id, float v) { live.user.setParameter(id, v); }, done);
    });
    ASSERT_FALSE(SameBits(expected.left, in.left)); // the effect does something here
    EXPECT_TRUE(SameBits(out.left, expected.left) && SameBits(out.right, expected.right));
}

TEST(StereoLiveProcessor, ReportsTheEffectsLatencyAtEachRate) {
    StereoLive live;
    EXPECT_EQ(live.processor.latencyFrames(), kStereoLatency);
    std::string error;
    ASSERT_TRUE(live.processor.formatChanged({44100, 1024}, error)) << error;
    EXPECT_EQ(live.processor.latencyFrames(), kStereoLatency);
    // What the component says at a rate where its transform is longer.
    ASSERT_TRUE(live.processor.formatChanged({96000, 1024}, error)) << error;
    hwsession::Instance at96(StereoComponent());
    at96.setSampleRate(96000);
    const double seconds = at96.float64Property(kAudioUnitProperty_Latency, nullptr).value_or(0);
    EXPECT_EQ(live.processor.latencyFrames(), std::uint32_t(std::lround(seconds * 96000)));
    EXPECT_GT(live.processor.latencyFrames(), kStereoLatency);
}

// Bypassed and back while playing: between the fades the output is the input 2047 frames
// late, bit for bit, and no neighbouring samples lie further apart than the signal's own do
// (fading to the undelayed input would cross two signals 2047 frames apart).
TEST(StereoLiveProcessor, BypassCrossesToTheInputDelayedByTheLatency) {
    const Stereo in = Signal(30000);
    const Stereo processed =
        Rendered(StereoComponent(), in, kRate, [](hwsession::Instance&, std::size_t) {});
    auto largestStep = [](const std::vector<float>& v) {
        double m = 0;
        for (std::size_t i = 1; i < v.size(); ++i)
            m = std::max(m, std::fabs(double(v[i]) - double(v[i - 1])));
        return m;
    };
    const double own = std::max(largestStep(in.left), largestStep(processed.left));

    StereoLive live;
    const std::size_t toBypass = 8192, toActive = 20480;
    auto bypass = [&](bool on) {
        const UInt32 value = on;
        ASSERT_EQ(AudioUnitSetProperty(live.user.unit(), kAudioUnitProperty_BypassEffect,
                                       kAudioUnitScope_Global, 0, &value, sizeof value),
                  noErr);
    };
    const Stereo out = Live(live.processor, in, {512}, true, [&](std::size_t done) {
        if (done == toBypass) bypass(true);
        if (done == toActive) bypass(false);
    });
    const std::uint32_t fade = live.processor.crossfadeFrames();
    for (std::size_t i = toBypass + fade; i < toActive; ++i)
        ASSERT_EQ(out.left[i], in.left[i - kStereoLatency]) << i;
    EXPECT_LE(largestStep(out.left), own * 1.05);
    // Processed again after the fade back, as the component went on rendering meanwhile.
    for (std::size_t i = toActive + fade; i < in.left.size(); ++i)
        ASSERT_EQ(out.left[i], processed.left[i]) << i;
}
