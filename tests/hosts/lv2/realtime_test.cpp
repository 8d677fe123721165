// run() on the render thread, for each plug-in of the bundle: no allocation and no lock (every
// malloc family call and mutex lock of this process is counted while it runs) and no system
// call (a child process runs it under a seccomp filter that kills on any call but exit), while
// every control changes from block to block, at block sizes below, at and above the slice
// limit, and with the host's block bound at the largest the component takes; also while the
// first plug-in asks a host with an inline display for redraws.
#include "PortLayout.h"
#include "lv2_harness.h"
#include "realtime_checks.h"

#include "session/Instance.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using namespace hwlv2test;

namespace {

// The largest slice the component takes (the kit's limit): a host bound above it is refused.
constexpr std::int32_t kLargestBound = 1 << 20;

// A host that states its largest block through options (0: states none).
struct BoundHost {
    UridMap map;
    std::int32_t bound;
    LV2_Options_Option options[2];
    LV2_Feature opts{LV2_OPTIONS__options, options};
    const LV2_Feature* features[4] = {&map.feature, &opts, nullptr, nullptr};
    explicit BoundHost(std::int32_t b, const LV2_Feature* extra = nullptr)
        : bound(b), options{{LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength),
                             sizeof(std::int32_t), map(LV2_ATOM__Int), &bound},
                            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}} {
        if (bound == 0) features[1] = nullptr;
        features[bound == 0 ? 1 : 2] = extra;
    }
};

struct Case {
    const char* name;
    std::uint32_t effect;
    std::int32_t bound;
    std::vector<std::uint32_t> blocks;
};
// 1156 frames is the component's own slice when the host states no bound. The largest block
// is the second, where the first effect's enable port is on (see Prepared::values).
const std::vector<std::uint32_t> kAroundTheSlice = {1, 9000, 64, 512, 1156, 1157, 4096};
const std::vector<std::uint32_t> kUpToTheBound = {1, 64, 4096, std::uint32_t(kLargestBound)};
const Case kCases[] = {
    {"First", hwlv2::kFirstEffect, 0, kAroundTheSlice},
    {"FirstAtTheLargestBound", hwlv2::kFirstEffect, kLargestBound, kUpToTheBound},
    {"Stereo", hwlv2::kStereoEffect, 0, kAroundTheSlice},
    {"StereoAtTheLargestBound", hwlv2::kStereoEffect, kLargestBound, kUpToTheBound},
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

struct Prepared {
    const Case& c;
    BoundHost host;
    Instance plugin;
    Stereo in, out;
    // Each block's control values, made beforehand: every control at an end of its range, the
    // one farther from its default in the first block and the other in the next (the first
    // effect's enable port at 0 and 1), so that every parameter, Output among them, changes in
    // every block.
    std::vector<std::vector<float>> values;
    std::vector<std::uint32_t> ids;

    explicit Prepared(const Case& k, const LV2_Feature* extra = nullptr)
        : c(k), host(k.bound, extra), plugin(44100, host.features, BundlePath(), k.effect) {
        if (!plugin) return;
        const std::uint32_t most = *std::max_element(c.blocks.begin(), c.blocks.end());
        in = Noise(most, 11);
        out = in;
        plugin.connectControls();
        plugin.connectLatency();
        hwsession::Instance unit(EffectComponent(c.effect));
        unit.setSampleRate(44100);
        const bool hasSwitch = hwlv2::kEffects[c.effect].hasSwitch;
        for (const hwsession::ParameterRow& row : unit.parameters())
            ids.push_back(row.id);
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            std::vector<float>& v = values.emplace_back();
            for (const hwsession::ParameterRow& row : unit.parameters()) {
                const AudioUnitParameterInfo& r = row.info;
                const bool farther = b % 2 == 0;
                if (hasSwitch && row.id == hwlv2::kSwitchParameter) {
                    v.push_back(farther ? 0.0f : 1.0f); // from 1, the enabled default
                    continue;
                }
                const bool low = (r.defaultValue - r.minValue > r.maxValue - r.defaultValue);
                v.push_back(low == farther ? r.minValue : r.maxValue);
            }
        }
        plugin.descriptor()->activate(plugin.handle());
        plugin.connect(hwlv2::kInLeft, in.left.data());
        plugin.connect(hwlv2::kInRight, in.right.data());
        plugin.connect(hwlv2::kOutLeft, out.left.data());
        plugin.connect(hwlv2::kOutRight, out.right.data());
        run(16); // first use of lazily bound symbols
    }
    void run(std::uint32_t n) { plugin.descriptor()->run(plugin.handle(), n); }
    // The case's blocks, then one more with every control at NaN (refused: nothing changes).
    void runMany() {
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            for (std::size_t i = 0; i < ids.size(); ++i)
                plugin.control(ids[i]) = values[b][i];
            run(c.blocks[b]);
        }
        for (std::uint32_t id : ids)
            plugin.control(id) = std::numeric_limits<float>::quiet_NaN();
        run(64);
    }
    // The largest block came out processed: neither silence nor the input as it was.
    bool rendered() const {
        const std::size_t most = out.frames();
        for (std::size_t i = most - 1000; i < most; ++i)
            if (out.left[i] != 0.0f && out.left[i] != in.left[i]) return true;
        return false;
    }
};

// A host with an inline display that has shown the picture once, as it does before the audio
// runs. runMany changes the target in every block but the last, so each of those asks for a
// redraw.
struct Displayed {
    DisplayHost host;
    Prepared p{kCases[0], &host.feature};
    Displayed() {
        EXPECT_NE(DisplayHost::Interface()->render(p.plugin.handle(), 160, 80), nullptr);
    }
};

class Lv2RealTime : public testing::TestWithParam<Case> {};

std::string Named(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

} // namespace

TEST_P(Lv2RealTime, RunAllocatesNothingAndTakesNoLock) {
    Prepared p(GetParam());
    ASSERT_TRUE(p.plugin);
    long allocations = hwtest::MallocCount(), locks = hwtest::MutexLockCount();
    p.runMany();
    EXPECT_EQ(hwtest::MallocCount() - allocations, 0);
    EXPECT_EQ(hwtest::MutexLockCount() - locks, 0);
    EXPECT_TRUE(p.rendered());
    // The counters do count: instantiating allocates.
    Instance other(44100, nullptr, BundlePath(), GetParam().effect);
    EXPECT_GT(hwtest::MallocCount() - allocations, 0);
}

TEST_P(Lv2RealTime, RunMakesNoSystemCall) {
    Prepared p(GetParam());
    ASSERT_TRUE(p.plugin);
    EXPECT_EQ(hwtest::RunWithoutSystemCalls([&] { p.runMany(); }), "");
}

INSTANTIATE_TEST_SUITE_P(EachPlugin, Lv2RealTime, testing::ValuesIn(kCases), Named);

// The bound of the cases above is the largest there is: one frame more and neither plug-in
// instantiates.
TEST(Lv2RealTimeBound, ABoundAboveTheLargestIsRefused) {
    for (std::uint32_t effect : {hwlv2::kFirstEffect, hwlv2::kStereoEffect}) {
        BoundHost largest(kLargestBound), above(kLargestBound + 1);
        EXPECT_TRUE(Instance(44100, largest.features, BundlePath(), effect)) << effect;
        EXPECT_FALSE(Instance(44100, above.features, BundlePath(), effect)) << effect;
    }
}

TEST(Lv2RealTimeDisplay, RunAskingForRedrawsAllocatesNothingAndTakesNoLock) {
    Displayed d;
    const long requests = d.host.requests.load();
    long allocations = hwtest::MallocCount(), locks = hwtest::MutexLockCount();
    d.p.runMany();
    EXPECT_EQ(hwtest::MallocCount() - allocations, 0);
    EXPECT_EQ(hwtest::MutexLockCount() - locks, 0);
    // One for each of the case's blocks; none for the refused values.
    EXPECT_EQ(d.host.requests.load() - requests, long(kCases[0].blocks.size()));
}

TEST(Lv2RealTimeDisplay, RunAskingForRedrawsMakesNoSystemCall) {
    Displayed d;
    EXPECT_EQ(hwtest::RunWithoutSystemCalls([&] { d.p.runMany(); }), "");
}
