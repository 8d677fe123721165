// The instance state through the LV2 state interface: the bytes hushwell process
// --save-state writes, restored as the component takes them, refused states change nothing.
#include "PortLayout.h"
#include "lv2_harness.h"

#include "session/Instance.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace hwlv2test;

namespace {

struct Map : UridMap {
    LV2_URID_Unmap unmap{this, &Map::Uri};
    const LV2_Feature* features[2] = {&feature, nullptr};
    static const char* Uri(LV2_URID_Unmap_Handle h, LV2_URID id) {
        auto& u = static_cast<Map*>(h)->uris;
        return id >= 1 && id <= u.size() ? u[id - 1].c_str() : nullptr;
    }
};

// The state the command-line host writes for a fresh instance with these settings.
std::string CliState(const Settings& s, const char* preset = nullptr) {
    hwsession::Instance unit(hwsession::LoadComponent(BundlePath() + hwlv2::kComponentFolder));
    unit.setSampleRate(44100);
    if (preset) unit.applyPreset(preset);
    for (auto [id, v] : s)
        unit.setParameter(id, v);
    return unit.saveState();
}

// The state with its name changed from `from` to `to`.
std::string Renamed(std::string state, const std::string& from, const std::string& to) {
    const std::string was = "<string>" + from + "</string>";
    std::size_t at = state.find(was);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? state
                                   : state.replace(at, was.size(), "<string>" + to + "</string>");
}

const Settings kMoved = {{0, 0.0f}, {1, 70.0f}, {3, 250.0f}, {7, 2800.0f}, {8, 3000.0f}};

} // namespace

TEST(Lv2State, SaveGivesTheBytesOfSaveStateForTheSameSettings) {
    Map map;
    Instance plugin(44100, map.features);
    plugin.connectControls();
    plugin.set(kMoved);
    Descriptor()->activate(plugin.handle());
    plugin.render(Noise(64, 1), {64}); // the ports reach the component
    StateStore store;
    ASSERT_EQ(StateInterface()->save(plugin.handle(), &StateStore::Put, &store, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(store.type, map(LV2_ATOM__String));
    EXPECT_EQ(store.flags, uint32_t(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    ASSERT_FALSE(store.value.empty());
    EXPECT_EQ(store.value.back(), '\0');
    // Every control port at its value: the others are the reported defaults, 6 at 0. The
    // command line names the state after the instance's current preset, Hard Rock from the
    // start; the plug-in after the values, which are no preset's.
    Settings all = {{2, 0.04f}, {4, 0.0f}, {5, 16206.0f}, {6, 0.0f}};
    all.insert(kMoved.begin(), kMoved.end());
    EXPECT_EQ(store.value.substr(0, store.value.size() - 1),
              Renamed(CliState(all), "Hard Rock", "Untitled"));
    Descriptor()->deactivate(plugin.handle());
}

TEST(Lv2State, RestoreTakesAStateTheComponentTakesAndRefusesTheRest) {
    Map map;
    Instance plugin(44100, map.features);
    plugin.connectControls();
    const std::string metal = CliState({}, "Metal");
    StateStore good = StateStore::Holding(map, metal);
    ASSERT_EQ(StateInterface()->restore(plugin.handle(), &StateStore::Get, &good, 0, nullptr),
              LV2_STATE_SUCCESS);
    StateStore saved;
    ASSERT_EQ(StateInterface()->save(plugin.handle(), &StateStore::Put, &saved, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(saved.value, metal + '\0');

    struct Bad {
        const char* what;
        std::string value;
        uint32_t type;
        LV2_State_Status status;
    } const bad[] = {
        {"not a property list", std::string("<plist>nonsense") + '\0', map(LV2_ATOM__String),
         LV2_STATE_ERR_UNKNOWN},
        {"a property list of something else",
         CliState({}).replace(CliState({}).find("<dict>"), 6, "<array>") + '\0',
         map(LV2_ATOM__String), LV2_STATE_ERR_UNKNOWN},
        {"no terminating NUL", metal, map(LV2_ATOM__String), LV2_STATE_ERR_BAD_TYPE},
        {"another type", metal + '\0', map(LV2_ATOM__Chunk), LV2_STATE_ERR_BAD_TYPE},
    };
    for (const Bad& b : bad) {
        StateStore s{b.value, good.key, b.type, LV2_STATE_IS_POD};
        EXPECT_EQ(StateInterface()->restore(plugin.handle(), &StateStore::Get, &s, 0, nullptr),
                  b.status)
            << b.what;
        StateStore after;
        ASSERT_EQ(StateInterface()->save(plugin.handle(), &StateStore::Put, &after, 0, nullptr),
                  LV2_STATE_SUCCESS);
        EXPECT_EQ(after.value, metal + '\0') << b.what;
    }
    StateStore none;
    EXPECT_EQ(StateInterface()->restore(plugin.handle(), &StateStore::Get, &none, 0, nullptr),
              LV2_STATE_ERR_NO_PROPERTY);

    // Without urid:map there is nothing to store the state under.
    Instance bare(44100);
    StateStore s;
    EXPECT_EQ(StateInterface()->save(bare.handle(), &StateStore::Put, &s, 0, nullptr),
              LV2_STATE_ERR_NO_FEATURE);
}

// Through lilv, as jalv and other hosts keep it: saved from one instance, written out as
// Turtle, read back and restored into another, the state saves as the same bytes.
TEST(Lv2State, AStateLilvWritesOutAndReadsBackIsTheSameBytes) {
    Map map;
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_uri(world, ("file://" + BundlePath()).c_str());
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, hwlv2::kPluginURI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    ASSERT_NE(plugin, nullptr);
    LilvInstance* a = lilv_plugin_instantiate(plugin, 44100, map.features);
    LilvInstance* b = lilv_plugin_instantiate(plugin, 44100, map.features);
    ASSERT_TRUE(a && b);

    const std::string metal = CliState({{8, 4321.0f}}, "Metal");
    StateStore put = StateStore::Holding(map, metal);
    ASSERT_EQ(
        StateInterface()->restore(lilv_instance_get_handle(a), &StateStore::Get, &put, 0, nullptr),
        LV2_STATE_SUCCESS);
    LilvState* saved = lilv_state_new_from_instance(
        plugin, a, &map.map, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, map.features);
    ASSERT_NE(saved, nullptr);
    char* text =
        lilv_state_to_string(world, &map.map, &map.unmap, saved, "urn:test:saved", nullptr);
    ASSERT_NE(text, nullptr);
    LilvState* loaded = lilv_state_new_from_string(world, &map.map, text);
    ASSERT_NE(loaded, nullptr);
    lilv_state_restore(loaded, b, nullptr, nullptr, 0, map.features);
    StateStore first, got;
    ASSERT_EQ(
        StateInterface()->save(lilv_instance_get_handle(a), &StateStore::Put, &first, 0, nullptr),
        LV2_STATE_SUCCESS);
    ASSERT_EQ(
        StateInterface()->save(lilv_instance_get_handle(b), &StateStore::Put, &got, 0, nullptr),
        LV2_STATE_SUCCESS);
    // Metal's name went with the width that is not Metal's.
    EXPECT_EQ(first.value, Renamed(metal, "Metal", "Untitled") + '\0');
    EXPECT_EQ(got.value, first.value);

    lilv_state_free(loaded);
    lilv_free(text);
    lilv_state_free(saved);
    lilv_instance_free(a);
    lilv_instance_free(b);
    lilv_node_free(uri);
    lilv_node_free(bundle);
    lilv_world_free(world);
}

namespace {

// A host on lilv, as jalv and lv2file are: every port connected to storage of its own, the
// controls at their defaults, a preset loaded with lilv_state_restore through the ports.
struct LilvHost {
    Map map;
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> ports, audio = std::vector<float>(4 * 64);

    LilvHost() {
        LilvNode* bundle = lilv_new_uri(world, ("file://" + BundlePath()).c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, hwlv2::kPluginURI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (!plugin) return;
        instance = lilv_plugin_instantiate(plugin, 44100, map.features);
        if (!instance) return;
        ports.assign(lilv_plugin_get_num_ports(plugin), 0.0f);
        std::vector<float> defaults(ports.size());
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < ports.size(); ++i) {
            if (i <= hwlv2::kOutRight) {
                lilv_instance_connect_port(instance, i, &audio[64 * i]);
                continue;
            }
            if (!std::isnan(defaults[i])) ports[i] = defaults[i];
            lilv_instance_connect_port(instance, i, &ports[i]);
        }
        lilv_instance_activate(instance);
    }
    ~LilvHost() {
        if (instance) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        lilv_world_free(world);
    }
    float& port(const char* symbol) {
        LilvNode* s = lilv_new_string(world, symbol);
        const LilvPort* p = lilv_plugin_get_port_by_symbol(plugin, s);
        lilv_node_free(s);
        if (!p) throw std::runtime_error(std::string("no port ") + symbol);
        return ports.at(lilv_port_get_index(plugin, p));
    }
    static void SetPort(const char* symbol, void* self, const void* value, uint32_t size,
                        uint32_t type) {
        auto& host = *static_cast<LilvHost*>(self);
        ASSERT_EQ(size, sizeof(float)) << symbol;
        ASSERT_EQ(type, host.map(LV2_ATOM__Float)) << symbol;
        std::memcpy(&host.port(symbol), value, sizeof(float));
    }
    void load(const LilvState* preset) {
        lilv_state_restore(preset, instance, &SetPort, this, 0, map.features);
    }
    // The name of the state saved after a run has passed the ports on.
    std::string savedName() {
        lilv_instance_run(instance, 64);
        StateStore store;
        EXPECT_EQ(StateInterface()->save(lilv_instance_get_handle(instance), &StateStore::Put,
                                         &store, 0, nullptr),
                  LV2_STATE_SUCCESS);
        return ReadSavedState(store.value).name;
    }
};

void Collect(const char* symbol, void* self, const void*, uint32_t, uint32_t) {
    static_cast<std::vector<std::string>*>(self)->push_back(symbol);
}

} // namespace

// A host loads a preset by writing its values to the ports: the saved state is named after
// the preset whose every value the ports hold, bit for bit, and "Untitled" when none's.
TEST(Lv2State, TheSavedNameIsThePresetWhoseValuesThePortsHoldElseUntitled) {
    LilvHost host;
    ASSERT_TRUE(host.instance);
    EXPECT_EQ(host.savedName(), "Untitled"); // the defaults, not Hard Rock's values

    LilvNode* presetClass = lilv_new_uri(host.world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(host.plugin, presetClass);
    std::size_t count = 0;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* node = lilv_nodes_get(presets, i);
        lilv_world_load_resource(host.world, node);
        LilvState* preset = lilv_state_new_from_world(host.world, &host.map.map, node);
        ASSERT_NE(preset, nullptr);
        const std::string label = lilv_state_get_label(preset);
        host.load(preset);
        EXPECT_EQ(host.savedName(), label);
        // A value the preset does not set plays no part.
        host.port("vocal_reduction") = 0.0f;
        EXPECT_EQ(host.savedName(), label);
        host.port("vocal_reduction") = 1.0f;
        // One value it sets, one step off, and the ports hold no preset.
        std::vector<std::string> symbols;
        lilv_state_emit_port_values(preset, &Collect, &symbols);
        EXPECT_EQ(symbols.size(), 8u) << label;
        for (const std::string& symbol : symbols) {
            float& v = host.port(symbol.c_str());
            const float was = v;
            v = std::nextafter(v, INFINITY);
            EXPECT_EQ(host.savedName(), "Untitled") << label << " with " << symbol << " moved";
            v = was;
        }
        EXPECT_EQ(host.savedName(), label);
        lilv_state_free(preset);
        ++count;
    }
    EXPECT_EQ(count, 4u);
    lilv_nodes_free(presets);
    lilv_node_free(presetClass);
}

// A state saved before the name followed the values restores as ever; saved again, only its
// name changes, to the preset whose values it holds.
TEST(Lv2State, AnEarlierSaveRestoresAndSavesAgainNamedAfterItsValues) {
    Map map;
    const std::string defaults = CliState({});     // named Hard Rock, the defaults' values
    const std::string jazz = CliState({}, "Jazz"); // named Jazz, Jazz's values
    struct Case {
        std::string saved, expected;
    } const cases[] = {
        {defaults, Renamed(defaults, "Hard Rock", "Untitled")},
        {Renamed(jazz, "Jazz", "Untitled"), jazz},
        {jazz, jazz},
    };
    for (const Case& c : cases) {
        Instance plugin(44100, map.features);
        StateStore saved = StateStore::Holding(map, c.saved);
        ASSERT_EQ(StateInterface()->restore(plugin.handle(), &StateStore::Get, &saved, 0, nullptr),
                  LV2_STATE_SUCCESS);
        StateStore again;
        ASSERT_EQ(StateInterface()->save(plugin.handle(), &StateStore::Put, &again, 0, nullptr),
                  LV2_STATE_SUCCESS);
        EXPECT_EQ(again.value, c.expected + '\0');
    }
}
