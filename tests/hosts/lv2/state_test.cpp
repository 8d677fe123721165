// The instance state through the LV2 state interface: the bytes hushwell process
// --save-state writes, restored as the component takes them, refused states change nothing.
#include "PortLayout.h"
#include "Session.h"
#include "lv2_harness.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <string>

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

// What a host keeps between save and restore.
struct Store {
    Map* map;
    std::string value;
    uint32_t key = 0, type = 0, flags = 0;
    static LV2_State_Status Put(LV2_State_Handle h, uint32_t key, const void* value, size_t size,
                                uint32_t type, uint32_t flags) {
        Store& s = *static_cast<Store*>(h);
        s.key = key;
        s.value.assign(static_cast<const char*>(value), size);
        s.type = type;
        s.flags = flags;
        return LV2_STATE_SUCCESS;
    }
    static const void* Get(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                           uint32_t* flags) {
        Store& s = *static_cast<Store*>(h);
        if (key != s.key) return nullptr;
        *size = s.value.size();
        *type = s.type;
        *flags = s.flags;
        return s.value.data();
    }
};

const LV2_State_Interface* State() {
    return static_cast<const LV2_State_Interface*>(
        Descriptor()->extension_data(LV2_STATE__interface));
}

// The state the command-line host writes for a fresh instance with these settings.
std::string CliState(const Settings& s, const char* preset = nullptr) {
    hwcli::Instance unit(hwcli::LoadComponent(BundlePath() + hwlv2::kComponentFolder));
    unit.setSampleRate(44100);
    if (preset) unit.applyPreset(preset);
    for (auto [id, v] : s)
        unit.setParameter(id, v);
    return unit.saveState();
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
    Store store{&map, {}};
    ASSERT_EQ(State()->save(plugin.handle(), &Store::Put, &store, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_EQ(store.type, map(LV2_ATOM__String));
    EXPECT_EQ(store.flags, uint32_t(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    ASSERT_FALSE(store.value.empty());
    EXPECT_EQ(store.value.back(), '\0');
    // Every control port at its value: the others are the reported defaults, 6 at 0.
    Settings all = {{2, 0.04f}, {4, 0.0f}, {5, 16206.0f}, {6, 0.0f}};
    all.insert(kMoved.begin(), kMoved.end());
    EXPECT_EQ(store.value.substr(0, store.value.size() - 1), CliState(all));
    Descriptor()->deactivate(plugin.handle());
}

TEST(Lv2State, RestoreTakesAStateTheComponentTakesAndRefusesTheRest) {
    Map map;
    Instance plugin(44100, map.features);
    plugin.connectControls();
    const std::string metal = CliState({}, "Metal");
    Store good{&map, metal + '\0', map((std::string(hwlv2::kPluginURI) + "#state").c_str()),
               map(LV2_ATOM__String), LV2_STATE_IS_POD};
    ASSERT_EQ(State()->restore(plugin.handle(), &Store::Get, &good, 0, nullptr), LV2_STATE_SUCCESS);
    Store saved{&map, {}};
    ASSERT_EQ(State()->save(plugin.handle(), &Store::Put, &saved, 0, nullptr), LV2_STATE_SUCCESS);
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
        Store s{&map, b.value, good.key, b.type, LV2_STATE_IS_POD};
        EXPECT_EQ(State()->restore(plugin.handle(), &Store::Get, &s, 0, nullptr), b.status)
            << b.what;
        Store after{&map, {}};
        ASSERT_EQ(State()->save(plugin.handle(), &Store::Put, &after, 0, nullptr),
                  LV2_STATE_SUCCESS);
        EXPECT_EQ(after.value, metal + '\0') << b.what;
    }
    Store none{&map, {}};
    EXPECT_EQ(State()->restore(plugin.handle(), &Store::Get, &none, 0, nullptr),
              LV2_STATE_ERR_NO_PROPERTY);

    // Without urid:map there is nothing to store the state under.
    Instance bare(44100);
    Store s{&map, {}};
    EXPECT_EQ(State()->save(bare.handle(), &Store::Put, &s, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
}

// Through lilv, as jalv and other hosts keep it: saved from one instance, written out as
// Turtle, read back and restored into another, the state is the same bytes.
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
    Store put{&map, metal + '\0', map((std::string(hwlv2::kPluginURI) + "#state").c_str()),
              map(LV2_ATOM__String), LV2_STATE_IS_POD};
    ASSERT_EQ(State()->restore(lilv_instance_get_handle(a), &Store::Get, &put, 0, nullptr),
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
    Store got{&map, {}};
    ASSERT_EQ(State()->save(lilv_instance_get_handle(b), &Store::Put, &got, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(got.value, metal + '\0');

    lilv_state_free(loaded);
    lilv_free(text);
    lilv_state_free(saved);
    lilv_instance_free(a);
    lilv_instance_free(b);
    lilv_node_free(uri);
    lilv_node_free(bundle);
    lilv_world_free(world);
}
