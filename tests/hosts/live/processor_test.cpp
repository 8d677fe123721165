// The live host's processor over the real component: with the switch steady it renders what
// the component renders offline, in any quanta; a toggle crosses over with no click.
#include "LiveProcessor.h"

#include "hushwell_ParameterIds.h"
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

// What the component renders offline at the rate, in blocks of 512, with one parameter set.
Stereo Offline(const Stereo& in, AudioUnitParameterID id, float value, double rate = kRate) {
    hwsession::Instance instance(Component());
    instance.setSampleRate(rate);
    instance.setMaximumFramesPerSlice(512);
    instance.setParameter(id, value);
    hwsession::Renderer renderer(instance, 512);
    renderer.attach();
    instance.initialize();
    Stereo out = in;
    for (std::size_t done = 0; done < in.left.size(); done += 512) {
        const UInt32 n = UInt32(std::min<std::size_t>(512, in.left.size() - done));
        renderer.renderInPlace(out.left.data() + done, out.right.data() + done, n, nullptr, 0);
    }
    return out;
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
