/*
 * Lets the LV2 tests render the same audio twice, through the plug-in's binary and through the
 * component it carries, so that the two outputs can be compared bit for bit. Instance owns the
 * values its control, monitor and latency ports are connected to, and its render() connects the
 * audio ports itself. The calling test has to activate and deactivate through the descriptor, with
 * the ports it needs connected before the first run. The rest plays a host's part: mapping URIs,
 * holding one saved state, and reading the bundle's ports, ranges and presets through lilv.
 */
#include "lv2_harness.h"

#include "PortLayout.h"
#include "session/Instance.h"

#include <lv2/atom/atom.h>

#include <dlfcn.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace hwlv2test {

std::string BundlePath() {
    return std::string(HW_TEST_LV2_BUNDLE) + "/";
}

const LV2_Descriptor* Descriptor(std::uint32_t effect) {
    // Opened on the first call and never closed, so descriptors handed out stay valid for the rest
    // of the process. If the lambda throws, the static stays uninitialised and the next call tries
    // again.
    static const auto entry = [] {
        void* so = dlopen((BundlePath() + "hushwell_lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!so) throw std::runtime_error(dlerror());
        auto entry =
            reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(so, "lv2_descriptor"));
        if (!entry) throw std::runtime_error("no lv2_descriptor");
        return entry;
    }();
    const LV2_Descriptor* d = entry(effect);
    if (!d) throw std::runtime_error("no plug-in " + std::to_string(effect));
    return d;
}

Stereo Noise(std::size_t frames, std::uint32_t seed) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    std::uint32_t x = seed * 2654435761u + 1;
    // Left and right take successive values of one sequence, so the channels differ while a seed
    // still gives the same noise each time. The unsigned arithmetic wraps, which the generator
    // relies on.
    for (std::size_t i = 0; i < frames; ++i) {
        for (float* v : {&s.left[i], &s.right[i]}) {
            x = x * 1664525u + 1013904223u;
            *v = float(std::int32_t(x)) / 4294967296.0f; // within [-0.5, 0.5)
        }
    }
    return s;
}

long FirstDifference(const Stereo& a, const Stereo& b) {
    // Signals of different length count as differing from frame 0.
    if (a.frames() != b.frames()) return 0;
    // Bits are compared, not values: 0.0 and -0.0 differ, while NaNs with the same bits match.
    for (std::size_t i = 0; i < a.frames(); ++i)
        if (std::memcmp(&a.left[i], &b.left[i], 4) || std::memcmp(&a.right[i], &b.right[i], 4))
            return long(i);
    return -1;
}

LV2_URID UridMap::Id(LV2_URID_Map_Handle h, const char* uri) {
    auto& u = static_cast<UridMap*>(h)->uris;
    // An id is the position in the list plus one, because LV2 reserves 0 for no URID. Entries are
    // never removed, so a URI keeps its id.
    for (std::size_t i = 0; i < u.size(); ++i)
        if (u[i] == uri) return LV2_URID(i + 1);
    u.push_back(uri);
    return LV2_URID(u.size());
}

LV2_State_Status StateStore::Put(LV2_State_Handle h, std::uint32_t key, const void* value,
                                 std::size_t size, std::uint32_t type, std::uint32_t flags) {
    StateStore& s = *static_cast<StateStore*>(h);
    s.key = key;
    // The bytes are copied, embedded NULs included. A second store replaces the first, since there
    // is room for a single property.
    s.value.assign(static_cast<const char*>(value), size);
    s.type = type;
    s.flags = flags;
    return LV2_STATE_SUCCESS;
}

const void* StateStore::Get(LV2_State_Handle h, std::uint32_t key, std::size_t* size,
                            std::uint32_t* type, std::uint32_t* flags) {
    StateStore& s = *static_cast<StateStore*>(h);
    // For another key the outputs are left untouched. Otherwise the pointer returned leads into
    // the store's own string and holds until the next Put or the end of the store.
    if (key != s.key) return nullptr;
    *size = s.value.size();
    *type = s.type;
    *flags = s.flags;
    return s.value.data();
}

StateStore StateStore::Holding(UridMap& map, const std::string& bytes, std::uint32_t effect) {
    // The NUL is added as a character of the string so that Get counts it in the size: three bytes
    // of state are reported as 4.
    return {bytes + '\0', map((std::string(hwlv2::kEffects[effect].uri) + "#state").c_str()),
            map(LV2_ATOM__String), LV2_STATE_IS_POD};
}

const LV2_State_Interface* StateInterface(std::uint32_t effect) {
    return static_cast<const LV2_State_Interface*>(
        Descriptor(effect)->extension_data(LV2_STATE__interface));
}

SavedState ReadSavedState(const std::string& saved, std::uint32_t effect) {
    hwsession::Instance unit(EffectComponent(effect));
    // Without a NUL, find gives npos and the whole string is used.
    unit.restoreState(saved.substr(0, saved.find('\0')), "the saved state");
    SavedState s{unit.currentPreset().value().name, {}};
    for (const hwsession::ParameterRow& row : unit.parameters())
        s.values[row.id] = unit.parameter(row.id);
    return s;
}

World::World(const char* pluginUri) {
    // lilv expects a bundle URI to end in a slash, which BundlePath supplies. Loading this one
    // bundle keeps installed plug-ins out of the world.
    LilvNode* bundle = lilv_new_uri(world, ("file://" + BundlePath()).c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode* id = lilv_new_uri(world, pluginUri);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), id);
    lilv_node_free(id);
}

const LilvPort* PortBySymbol(World& w, const std::string& symbol) {
    LilvNode* sym = lilv_new_string(w.world, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(w.plugin, sym);
    lilv_node_free(sym);
    return port;
}

Range RangeOf(World& w, const LilvPort* port) {
    LilvNode *def, *min, *max;
    // lilv leaves a node null for what the port does not declare, and freeing a null node does
    // nothing.
    lilv_port_get_range(w.plugin, port, &def, &min, &max);
    Range r{def ? lilv_node_as_float(def) : NAN, min ? lilv_node_as_float(min) : NAN,
            max ? lilv_node_as_float(max) : NAN};
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    return r;
}

PresetTable Presets(World& w) {
    LilvNode* preset = w.uri("http://lv2plug.in/ns/ext/presets#Preset");
    LilvNode* label = w.uri("http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* portP = w.uri("http://lv2plug.in/ns/lv2core#port");
    LilvNode* symbolP = w.uri("http://lv2plug.in/ns/lv2core#symbol");
    LilvNode* valueP = w.uri("http://lv2plug.in/ns/ext/presets#value");
    LilvNodes* presets = lilv_plugin_get_related(w.plugin, preset);
    PresetTable found;
    std::string fault;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* p = lilv_nodes_get(presets, i);
        // The preset's own data may lie in a separate file that lilv reads on request, so it is
        // loaded before the label and ports are queried.
        lilv_world_load_resource(w.world, p);
        LilvNode* name = lilv_world_get(w.world, p, label, nullptr);
        // A fault is noted, not thrown at once, so that every node is freed first. If there are
        // several, the last one is reported.
        if (!name) fault = std::string("no label on ") + lilv_node_as_string(p);
        auto& values = found[name ? lilv_node_as_string(name) : "(no label)"];
        lilv_node_free(name);
        LilvNodes* ports = lilv_world_find_nodes(w.world, p, portP, nullptr);
        LILV_FOREACH(nodes, j, ports) {
            const LilvNode* port = lilv_nodes_get(ports, j);
            LilvNode* s = lilv_world_get(w.world, port, symbolP, nullptr);
            LilvNode* v = lilv_world_get(w.world, port, valueP, nullptr);
            if (s && v)
                values[lilv_node_as_string(s)] = lilv_node_as_float(v);
            else
                fault = std::string("a port value without a symbol or value in ") +
                        lilv_node_as_string(p);
            lilv_node_free(s);
            lilv_node_free(v);
        }
        lilv_nodes_free(ports);
    }
    lilv_nodes_free(presets);
    for (LilvNode* node : {preset, label, portP, symbolP, valueP})
        lilv_node_free(node);
    if (!fault.empty()) throw std::runtime_error(fault);
    return found;
}

AudioComponent EffectComponent(std::uint32_t effect) {
    return hwsession::LoadComponent(BundlePath() + hwlv2::kComponentFolder,
                                    hwlv2::kEffects[effect].subtype);
}

namespace {
std::vector<hwsession::ParameterRow> Rows(double rate, std::uint32_t effect) {
    hwsession::Instance i(EffectComponent(effect));
    i.setSampleRate(rate);
    return i.parameters();
}

Stereo Render(std::uint32_t effect, const Stereo& in, double rate, const Settings& settings,
              std::size_t laterAt, const Settings& later) {
    hwsession::Instance unit(EffectComponent(effect));
    // Rate, slice size and settings are in place before initialize(); an Audio Unit does not
    // accept a new maximum slice size once initialised.
    unit.setSampleRate(rate);
    unit.setMaximumFramesPerSlice(512);
    for (auto [id, v] : settings)
        unit.setParameter(id, v);
    hwsession::Renderer r(unit, 512);
    r.attach();
    unit.initialize();
    Stereo out = in, work = in;
    for (std::size_t at = 0; at < in.frames(); at += 512) {
        UInt32 n = UInt32(std::min<std::size_t>(512, in.frames() - at));
        // Matches only a block's first frame, so a laterAt that is not a multiple of 512 would
        // never apply the later settings.
        if (at == laterAt)
            for (auto [id, v] : later)
                unit.setParameter(id, v);
        const float *l, *rr;
        // render points l and rr at the output, which is copied out before the next block. 9000
        // frames make 17 blocks of 512 and one of 296.
        r.render(work.left.data() + at, work.right.data() + at, n, nullptr, 0, l, rr);
        std::copy(l, l + n, out.left.begin() + long(at));
        std::copy(rr, rr + n, out.right.begin() + long(at));
    }
    return out;
}
} // namespace

Stereo RenderComponent(const Stereo& in, double rate, const Settings& settings, std::size_t laterAt,
                       const Settings& later) {
    return Render(hwlv2::kFirstEffect, in, rate, settings, laterAt, later);
}

Stereo RenderEffect(std::uint32_t effect, const Stereo& in, double rate, const Settings& settings) {
    return Render(effect, in, rate, settings, 0, {});
}

Instance::Instance(double rate, const LV2_Feature* const* features, const std::string& bundle,
                   std::uint32_t effect)
    : mDescriptor(Descriptor(effect)), mHasSwitch(hwlv2::kEffects[effect].hasSwitch),
      mLatency(std::numeric_limits<float>::quiet_NaN()) {
    static const LV2_Feature* const kNone[] = {nullptr};
    mHandle =
        mDescriptor->instantiate(mDescriptor, rate, bundle.c_str(), features ? features : kNone);
    // After a refusal the maps stay empty, so control() and monitor() throw. The comparison also
    // rules out a NaN rate.
    if (mHandle && rate > 0)
        for (const hwsession::ParameterRow& row : Rows(rate, effect))
            mControls[row.id] =
                mHasSwitch && row.id == hwlv2::kSwitchParameter ? 1.0f : row.info.defaultValue;
    for (auto& [id, value] : mControls)
        mMonitors[id] = std::numeric_limits<float>::quiet_NaN();
}

Instance::~Instance() {
    if (mHandle) mDescriptor->cleanup(mHandle);
}

void Instance::connectLatency() {
    connect(hwlv2::LatencyPort(std::uint32_t(mControls.size())), &mLatency);
}

void Instance::connectControls() {
    std::uint32_t position = 0;
    const auto count = std::uint32_t(mControls.size());
    // Ports follow ascending parameter id by position, not by the id itself: ids 0, 2 and 5 would
    // take positions 0, 1 and 2. Map elements do not move, so the connected addresses last as long
    // as the Instance.
    for (auto& [id, value] : mControls)
        connect(hwlv2::ControlPort(position++), &value);
    position = 0;
    for (auto& [id, value] : mMonitors)
        connect(hwlv2::MonitorPort(count, position++), &value);
}

void Instance::set(const Settings& s) {
    // Writes into the connected storage, so the plug-in sees the values at its next run. An id the
    // component does not report throws.
    for (auto [id, v] : s)
        mControls.at(id) =
            mHasSwitch && id == hwlv2::kSwitchParameter ? hwlv2::EnabledFromSwitch(v) : v;
}

Stereo Instance::render(const Stereo& in, const std::vector<std::uint32_t>& blocks, bool inPlace) {
    // The fill of -7 lies far outside the noise, so a frame the plug-in leaves unwritten shows up
    // in the comparison.
    Stereo out{std::vector<float>(in.frames(), -7.0f), std::vector<float>(in.frames(), -7.0f)};
    Stereo src = in;
    std::size_t at = 0, k = 0;
    while (at < in.frames()) {
        // blocks must not be empty and needs a nonzero size, or the loop cannot advance. With {7,
        // 300, 1} and 9000 frames, 29 full cycles cover 8932, then come 7 and a last block cut to
        // 61.
        std::uint32_t n =
            std::uint32_t(std::min<std::size_t>(blocks[k++ % blocks.size()], in.frames() - at));
        float* l = inPlace ? src.left.data() + at : out.left.data() + at;
        float* r = inPlace ? src.right.data() + at : out.right.data() + at;
        // Connected anew for each block because the addresses advance with at. The buffers are
        // local to this call, so connect the audio ports again before calling run directly
        // afterwards.
        connect(hwlv2::kInLeft, src.left.data() + at);
        connect(hwlv2::kInRight, src.right.data() + at);
        connect(hwlv2::kOutLeft, l);
        connect(hwlv2::kOutRight, r);
        mDescriptor->run(mHandle, n);
        at += n;
    }
    return inPlace ? src : out;
}

} // namespace hwlv2test
