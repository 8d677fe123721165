// hushwell.lv2 driven as an LV2 host drives it: its output against the component's own,
// block sizes, in place, the enable port, activation, and what a careless host may do.
#include "PortLayout.h"
#include "lv2_harness.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <limits>

using namespace hwlv2test;

namespace {

// Every parameter away from its default, so that a port wired to the wrong one shows.
const Settings kMoved = {{0, 0.0f},     {1, 80.0f}, {2, 0.025f},  {3, 150.0f}, {4, 2.5f},
                         {5, 15000.0f}, {6, -3.0f}, {7, 2500.0f}, {8, 4000.0f}};

struct Running {
    Instance plugin;
    explicit Running(double rate, const Settings& s = kMoved) : plugin(rate) {
        plugin.connectControls();
        plugin.set(s);
        Descriptor()->activate(plugin.handle());
    }
    ~Running() { Descriptor()->deactivate(plugin.handle()); }
};

} // namespace

TEST(Lv2Plugin, AnyBlockSizeOutOfPlaceOrInPlaceMatchesTheComponentBitForBit) {
    const Stereo in = Noise(9000, 1);
    const Stereo expected = RenderComponent(in, 44100, kMoved);
    // 1156 frames is the component's own slice limit when the host states no bound.
    const std::vector<std::vector<std::uint32_t>> patterns = {{512},  {1},    {7, 300, 1}, {1156},
                                                              {1157}, {4096}, {9000}};
    for (bool inPlace : {false, true})
        for (const auto& blocks : patterns) {
            Running r(44100);
            Stereo out = r.plugin.render(in, blocks, inPlace);
            EXPECT_EQ(FirstDifference(out, expected), -1)
                << "first block " << blocks[0] << (inPlace ? ", in place" : "");
        }
}

TEST(Lv2Plugin, RatesOtherThanTheDefaultReachTheComponent) {
    const Stereo in = Noise(3000, 2);
    for (double rate : {22050.0, 48000.0, 96000.0, 192000.0}) {
        Running r(rate);
        EXPECT_EQ(FirstDifference(r.plugin.render(in, {256}), RenderComponent(in, rate, kMoved)),
                  -1)
            << rate;
    }
}

TEST(Lv2Plugin, EnablePortOffPassesTheInputThroughAndOnProcesses) {
    const Stereo in = Noise(2000, 3);
    Settings off = kMoved;
    off[0] = 1.0f; // pass-through
    Running r(44100, off);
    EXPECT_EQ(FirstDifference(r.plugin.render(in, {512}), in), -1);
    // Any value above 0 enables; 0, negative values and NaN do not.
    for (float enabled : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Running q(44100);
        q.plugin.control(0) = enabled;
        EXPECT_EQ(FirstDifference(q.plugin.render(in, {512}), in), -1) << enabled;
    }
    Running on(44100);
    on.plugin.control(0) = 0.5f;
    EXPECT_EQ(FirstDifference(on.plugin.render(in, {512}), RenderComponent(in, 44100, kMoved)), -1);
    EXPECT_EQ(on.plugin.monitor(0), 1.0f); // enabled: parameter 0 at 0
}

static Stereo Concat(const Stereo& a, const Stereo& b) {
    Stereo s = a;
    s.left.insert(s.left.end(), b.left.begin(), b.left.end());
    s.right.insert(s.right.end(), b.right.begin(), b.right.end());
    return s;
}

// A control changed between two runs reaches the component before the second; a value the
// component refuses (not finite) leaves the parameter as it was.
TEST(Lv2Plugin, AChangedControlTakesEffectAtTheNextRunARefusedOneNever) {
    const Stereo a = Noise(1024, 4), b = Noise(1024, 5), ab = Concat(a, b);
    struct Case {
        std::uint32_t id;
        float value;
        bool refused;
    } const cases[] = {{7, 4000.0f, false},
                       {2, 0.22f, false}, // above the reported 0.1: passed on unchanged
                       {1, std::numeric_limits<float>::quiet_NaN(), true},
                       {8, -std::numeric_limits<float>::infinity(), true}};
    for (const Case& c : cases) {
        Running r(44100);
        Stereo first = r.plugin.render(a, {1024});
        r.plugin.control(c.id) = c.value;
        Stereo out = Concat(first, r.plugin.render(b, {1024}));
        Settings later;
        if (!c.refused) later[c.id] = c.value;
        EXPECT_EQ(FirstDifference(out, RenderComponent(ab, 44100, kMoved, 1024, later)), -1)
            << "parameter " << c.id << " = " << c.value;
        // The monitor shows the value in use.
        EXPECT_EQ(r.plugin.monitor(c.id), c.refused ? kMoved.at(c.id) : c.value) << c.id;
    }
}

TEST(Lv2Plugin, UnconnectedControlsKeepTheComponentsInitialValues) {
    const Stereo in = Noise(2000, 7);
    Instance plugin(44100); // no control port connected
    Descriptor()->activate(plugin.handle());
    // Initial values, Cut / Boost (6) at -1 included, as a fresh instance holds them.
    EXPECT_EQ(FirstDifference(plugin.render(in, {500}), RenderComponent(in, 44100, {})), -1);
    Descriptor()->deactivate(plugin.handle());
}

TEST(Lv2Plugin, ASecondActivationStartsWithoutTheEarlierSignal) {
    const Stereo a = Noise(3000, 8), b = Noise(3000, 9);
    Running r(44100);
    r.plugin.render(a, {512});
    Descriptor()->deactivate(r.plugin.handle());
    Descriptor()->activate(r.plugin.handle());
    EXPECT_EQ(FirstDifference(r.plugin.render(b, {512}), RenderComponent(b, 44100, kMoved)), -1);
}

TEST(Lv2Plugin, CarelessHostsGetSilenceOrARefusalNeverACrash) {
    // Rates the component refuses, and a bundle without the component: no instance.
    for (double rate : {0.0, -44100.0, 10e6, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(Instance(rate)) << rate;
    EXPECT_FALSE(Instance(44100, nullptr, "/nonexistent/"));

    const Stereo in = Noise(600, 10);
    // run() before activate(): silence.
    {
        Instance plugin(44100);
        plugin.connectControls();
        Stereo out = plugin.render(in, {300});
        EXPECT_EQ(FirstDifference(out, Stereo{std::vector<float>(600), std::vector<float>(600)}),
                  -1);
    }
    // An unconnected audio port: the connected output gets silence; zero frames do nothing.
    {
        Running r(44100);
        std::vector<float> left(600, 5.0f);
        r.plugin.connect(hwlv2::kInLeft, const_cast<float*>(in.left.data()));
        r.plugin.connect(hwlv2::kInRight, nullptr);
        r.plugin.connect(hwlv2::kOutLeft, left.data());
        r.plugin.connect(hwlv2::kOutRight, nullptr);
        Descriptor()->run(r.plugin.handle(), 0);
        EXPECT_EQ(left[0], 5.0f);
        Descriptor()->run(r.plugin.handle(), 600);
        EXPECT_EQ(left, std::vector<float>(600, 0.0f));
    }
    // Ports the plug-in does not have are ignored.
    {
        Running r(44100);
        float x = 1;
        r.plugin.connect(999, &x);
        EXPECT_EQ(FirstDifference(r.plugin.render(in, {600}), RenderComponent(in, 44100, kMoved)),
                  -1);
    }
}

// A host that states its largest block through options gets slices of that size at most; a
// bound that is no use (0, negative, of another type) leaves the component's own.
TEST(Lv2Plugin, TheHostsBlockBoundSetsTheSliceAndAnyFrameCountStillRenders) {
    const Stereo in = Noise(5000, 12);
    const Stereo expected = RenderComponent(in, 48000, kMoved);
    UridMap map;
    struct Case {
        int32_t bound;
        LV2_URID type;
    } const cases[] = {{64, map(LV2_ATOM__Int)},
                       {4096, map(LV2_ATOM__Int)},
                       {0, map(LV2_ATOM__Int)},
                       {-5, map(LV2_ATOM__Int)},
                       {64, map(LV2_ATOM__Float)}};
    for (const Case& c : cases) {
        LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength),
                                         sizeof(int32_t), c.type, &c.bound},
                                        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        LV2_Feature opts{LV2_OPTIONS__options, options};
        const LV2_Feature* features[] = {&map.feature, &opts, nullptr};
        Instance plugin(48000, features);
        ASSERT_TRUE(plugin) << c.bound;
        plugin.connectControls();
        plugin.set(kMoved);
        Descriptor()->activate(plugin.handle());
        // More than the bound in one call, as a careless host might.
        EXPECT_EQ(FirstDifference(plugin.render(in, {5000}), expected), -1) << c.bound;
        Descriptor()->deactivate(plugin.handle());
    }
}
