// The second plug-in of hushwell.lv2, hushwell Stereo, as a host drives it: its output against
// its component's own, the latency it reports, its state, and its Turtle read through lilv.
#include "PortLayout.h"
#include "lv2_harness.h"

#include "hushwell_StereoParameterIds.h"
#include "pm_StereoParameters.h"
#include "session/Instance.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <cmath>
#include <map>
#include <string>

using namespace hwlv2test;
using hwlv2::kStereoEffect;

namespace {

// Every parameter away from its default, so that a port wired to the wrong one shows.
const Settings kMoved = {{kStereoParam_LowFrequency, 200.0f}, {kStereoParam_HighFrequency, 6000.0f},
                         {kStereoParam_Strength, 80.0f},      {kStereoParam_CentreWidth, 40.0f},
                         {kStereoParam_Smoothing, 30.0f},     {kStereoParam_Output, 1.0f}};

// The control ports' symbols, in the order of the parameter ids.
const char* const kSymbols[kStereoParameterCount] = {"low_frequency", "high_frequency", "strength",
                                                     "centre_width",  "smoothing",      "output"};

// Frames the transform delays the signal by at 44.1 and 48 kHz.
constexpr float kLatency = 2047;

struct Running {
    Instance plugin;
    explicit Running(double rate, const Settings& s = kMoved,
                     const LV2_Feature* const* features = nullptr)
        : plugin(rate, features, BundlePath(), kStereoEffect) {
        plugin.connectControls();
        plugin.connectLatency();
        plugin.set(s);
        plugin.descriptor()->activate(plugin.handle());
    }
    ~Running() { plugin.descriptor()->deactivate(plugin.handle()); }
};

Stereo Impulse(std::size_t frames, std::size_t at) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    s.left[at] = s.right[at] = 0.5f;
    return s;
}

} // namespace

TEST(Lv2Stereo, TheBinaryOffersBothPluginsUnderTheirOwnUris) {
    EXPECT_STREQ(Descriptor(hwlv2::kFirstEffect)->URI, "urn:tarvo:hushwell");
    EXPECT_STREQ(Descriptor(kStereoEffect)->URI, "urn:tarvo:hushwell-stereo");
    // The inline display draws the first effect's band only.
    const char* display = "http://harrisonconsoles.com/lv2/inlinedisplay#interface";
    EXPECT_NE(Descriptor(hwlv2::kFirstEffect)->extension_data(display), nullptr);
    EXPECT_EQ(Descriptor(kStereoEffect)->extension_data(display), nullptr);
    EXPECT_NE(Descriptor(kStereoEffect)->extension_data(LV2_STATE__interface), nullptr);
}

TEST(Lv2Stereo, AnyBlockSizeAtEitherRateOutOfPlaceOrInPlaceMatchesTheComponentBitForBit) {
    const Stereo in = Noise(12000, 21);
    for (double rate : {44100.0, 48000.0}) {
        const Stereo expected = RenderEffect(kStereoEffect, in, rate, kMoved);
        for (bool inPlace : {false, true})
            for (const std::vector<std::uint32_t>& blocks :
                 std::vector<std::vector<std::uint32_t>>{{512}, {1, 300, 77}, {4096}, {12000}}) {
                Running r(rate);
                EXPECT_EQ(FirstDifference(r.plugin.render(in, blocks, inPlace), expected), -1)
                    << rate << " Hz, first block " << blocks[0] << (inPlace ? ", in place" : "");
            }
    }
}

// The port reads the delay the signal shows: with nothing taken out, an impulse comes out
// that many frames late.
TEST(Lv2Stereo, TheLatencyPortReadsTheDelayTheOutputShows) {
    for (double rate : {44100.0, 48000.0}) {
        Running r(rate, {{kStereoParam_Strength, 0.0f}});
        const Stereo out = r.plugin.render(Impulse(8192, 1000), {256});
        EXPECT_EQ(r.plugin.latency(), kLatency) << rate;
        std::size_t peak = 0;
        for (std::size_t i = 0; i < out.frames(); ++i)
            if (std::fabs(out.left[i]) > std::fabs(out.left[peak])) peak = i;
        EXPECT_EQ(peak, 1000 + std::size_t(kLatency)) << rate;
        EXPECT_NEAR(out.left[peak], 0.5f, 1e-5f) << rate;
        EXPECT_NEAR(out.right[peak], 0.5f, 1e-5f) << rate;
    }
}

namespace {

const LV2_State_Interface* State() {
    return StateInterface(kStereoEffect);
}

} // namespace

// Saved from one instance, restored into a fresh one, the state gives the same values, the
// same output and the same bytes again; it is named after the preset whose values it holds.
TEST(Lv2Stereo, StateRoundTripsThroughTheComponentsOwnState) {
    UridMap map;
    const LV2_Feature* features[] = {&map.feature, nullptr};
    StateStore store;
    {
        Running r(48000, kMoved, features);
        r.plugin.render(Noise(64, 1), {64}); // the ports reach the component
        ASSERT_EQ(State()->save(r.plugin.handle(), &StateStore::Put, &store, 0, nullptr),
                  LV2_STATE_SUCCESS);
    }
    EXPECT_EQ(store.key, map("urn:tarvo:hushwell-stereo#state"));
    EXPECT_EQ(store.type, map(LV2_ATOM__String));
    const SavedState saved = ReadSavedState(store.value, kStereoEffect);
    EXPECT_EQ(saved.name, "Untitled");
    for (auto [id, v] : kMoved)
        EXPECT_EQ(saved.values.at(id), v) << id;

    // No control port connected: the restored values alone drive the output.
    Instance fresh(48000, features, BundlePath(), kStereoEffect);
    ASSERT_EQ(State()->restore(fresh.handle(), &StateStore::Get, &store, 0, nullptr),
              LV2_STATE_SUCCESS);
    fresh.descriptor()->activate(fresh.handle());
    const Stereo in = Noise(6000, 2);
    EXPECT_EQ(
        FirstDifference(fresh.render(in, {512}), RenderEffect(kStereoEffect, in, 48000, kMoved)),
        -1);
    StateStore again;
    ASSERT_EQ(State()->save(fresh.handle(), &StateStore::Put, &again, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(again.value, store.value);
    fresh.descriptor()->deactivate(fresh.handle());

    // The values of "Isolate voice" (factory preset 2) name the state after it.
    Running preset(48000,
                   {{kStereoParam_LowFrequency, 120.0f},
                    {kStereoParam_HighFrequency, 8000.0f},
                    {kStereoParam_Strength, 100.0f},
                    {kStereoParam_CentreWidth, 30.0f},
                    {kStereoParam_Smoothing, 60.0f},
                    {kStereoParam_Output, 1.0f}},
                   features);
    preset.plugin.render(Noise(64, 3), {64});
    StateStore named;
    ASSERT_EQ(State()->save(preset.plugin.handle(), &StateStore::Put, &named, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(ReadSavedState(named.value, kStereoEffect).name, "Isolate voice");
}

// A state of the first effect is another component's: refused, and nothing changes.
TEST(Lv2Stereo, AStateOfTheFirstEffectIsRefused) {
    UridMap map;
    const LV2_Feature* features[] = {&map.feature, nullptr};
    hwsession::Instance first(EffectComponent(hwlv2::kFirstEffect));
    first.setSampleRate(48000);
    StateStore other = StateStore::Holding(map, first.saveState(), kStereoEffect);
    Running r(48000, kMoved, features);
    r.plugin.render(Noise(64, 4), {64});
    StateStore before, after;
    ASSERT_EQ(State()->save(r.plugin.handle(), &StateStore::Put, &before, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_NE(State()->restore(r.plugin.handle(), &StateStore::Get, &other, 0, nullptr),
              LV2_STATE_SUCCESS);
    ASSERT_EQ(State()->save(r.plugin.handle(), &StateStore::Put, &after, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(after.value, before.value);
}

// The controls carry the component's names, ranges and defaults (the table the signal path
// clamps to), Output as the two choices, then the monitors and the latency port; its UI is its
// own editor panel.
TEST(Lv2Stereo, TurtleDeclaresTheComponentsParametersAndALatencyPort) {
    World w(hwlv2::kStereoPluginURI);
    ASSERT_NE(w.plugin, nullptr);
    ASSERT_TRUE(lilv_plugin_verify(w.plugin));
    // Four audio ports, six controls, six monitors, the latency port.
    ASSERT_EQ(lilv_plugin_get_num_ports(w.plugin), 17u);
    for (std::uint32_t id = 0; id < kStereoParameterCount; ++id) {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, hwlv2::ControlPort(id));
        ASSERT_NE(port, nullptr) << id;
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, port)), kSymbols[id]);
        LilvNode* name = lilv_port_get_name(w.plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), kStereoParameterDisplayNames[id]);
        lilv_node_free(name);
        const Range range = RangeOf(w, port);
        EXPECT_EQ(range.def, kStereoParameterRanges[id].defaultValue) << kSymbols[id];
        EXPECT_EQ(range.min, kStereoParameterRanges[id].min) << kSymbols[id];
        EXPECT_EQ(range.max, kStereoParameterRanges[id].max) << kSymbols[id];
        const LilvPort* monitor =
            lilv_plugin_get_port_by_index(w.plugin, hwlv2::MonitorPort(kStereoParameterCount, id));
        ASSERT_NE(monitor, nullptr) << id;
        EXPECT_EQ(std::string(lilv_node_as_string(lilv_port_get_symbol(w.plugin, monitor))),
                  std::string(kSymbols[id]) + "_out");
    }
    LilvNode* enumeration = w.uri("http://lv2plug.in/ns/lv2core#enumeration");
    const LilvPort* output = lilv_plugin_get_port_by_index(w.plugin, hwlv2::ControlPort(5));
    EXPECT_TRUE(lilv_port_has_property(w.plugin, output, enumeration));
    std::map<float, std::string> points;
    LilvScalePoints* sp = lilv_port_get_scale_points(w.plugin, output);
    LILV_FOREACH(scale_points, i, sp) {
        const LilvScalePoint* p = lilv_scale_points_get(sp, i);
        points[lilv_node_as_float(lilv_scale_point_get_value(p))] =
            lilv_node_as_string(lilv_scale_point_get_label(p));
    }
    lilv_scale_points_free(sp);
    EXPECT_EQ(points, (std::map<float, std::string>{{0.0f, "Remove"}, {1.0f, "Isolate"}}));

    const uint32_t latency = lilv_plugin_get_latency_port_index(w.plugin);
    EXPECT_TRUE(lilv_plugin_has_latency(w.plugin));
    EXPECT_EQ(latency, hwlv2::LatencyPort(kStereoParameterCount));
    LilvNodes* required = lilv_plugin_get_required_features(w.plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvUIs* uis = lilv_plugin_get_uis(w.plugin);
    EXPECT_EQ(lilv_uis_size(uis), 1u);
    LilvNode* uiUri = w.uri(hwlv2::kStereoUiURI);
    const LilvUI* ui = lilv_uis_get_by_uri(uis, uiUri);
    ASSERT_NE(ui, nullptr);
    LilvNode* x11 = w.uri("http://lv2plug.in/ns/extensions/ui#X11UI");
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    lilv_node_free(x11);
    lilv_node_free(uiUri);
    lilv_uis_free(uis);
    lilv_node_free(enumeration);
}

// Each factory preset as an LV2 preset: every parameter at the component's value for it.
TEST(Lv2Stereo, PresetsAreTheComponentsFactoryPresets) {
    World w(hwlv2::kStereoPluginURI);
    ASSERT_NE(w.plugin, nullptr);
    const PresetTable found = Presets(w);
    hwsession::Instance lister(EffectComponent(kStereoEffect));
    const auto rows = lister.factoryPresets();
    ASSERT_EQ(found.size(), 3u);
    ASSERT_EQ(rows.size(), 3u);
    for (const hwsession::PresetRow& row : rows) {
        hwsession::Instance unit(EffectComponent(kStereoEffect));
        unit.applyPreset(std::to_string(row.number));
        ASSERT_EQ(found.count(row.name), 1u) << row.name;
        const auto& values = found.at(row.name);
        EXPECT_EQ(values.size(), std::size_t(kStereoParameterCount)) << row.name;
        for (std::uint32_t id = 0; id < kStereoParameterCount; ++id)
            EXPECT_EQ(values.at(kSymbols[id]), unit.parameter(id))
                << row.name << " " << kSymbols[id];
    }
}
