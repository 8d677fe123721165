// Loads hushwell.lv2's binary as an LV2 host does (dlopen, lv2_descriptor) and drives one
// instance with buffers the test owns; renders the carried component directly through the
// host API for the expected output.
#pragma once
#include "PortLayout.h"

#include <AudioToolbox/AudioToolbox.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hwlv2test {

std::string BundlePath(); // with a trailing slash
// The plug-in of one effect (kEffects' order).
const LV2_Descriptor* Descriptor(std::uint32_t effect = hwlv2::kFirstEffect);

struct Stereo {
    std::vector<float> left, right;
    std::size_t frames() const { return left.size(); }
};
// Uncorrelated, repeatable noise in both channels.
Stereo Noise(std::size_t frames, std::uint32_t seed);
// Index of the first frame whose bits differ, or -1.
long FirstDifference(const Stereo& a, const Stereo& b);

// A host's urid:map feature.
struct UridMap {
    std::vector<std::string> uris;
    LV2_URID_Map map{this, &UridMap::Id};
    LV2_Feature feature{LV2_URID__map, &map};
    static LV2_URID Id(LV2_URID_Map_Handle h, const char* uri);
    LV2_URID operator()(const char* uri) { return Id(this, uri); }
};

// What a host keeps between save and restore: one property, as the plug-in stores one.
struct StateStore {
    std::string value;
    std::uint32_t key = 0, type = 0, flags = 0;
    static LV2_State_Status Put(LV2_State_Handle h, std::uint32_t key, const void* value,
                                std::size_t size, std::uint32_t type, std::uint32_t flags);
    static const void* Get(LV2_State_Handle h, std::uint32_t key, std::size_t* size,
                           std::uint32_t* type, std::uint32_t* flags);
    // A state of the component, as the plug-in of `effect` stores it: the bytes and a NUL, a
    // string under the plug-in's key.
    static StateStore Holding(UridMap& map, const std::string& bytes,
                              std::uint32_t effect = hwlv2::kFirstEffect);
};
// A saved state (its bytes up to a NUL) read back into a fresh instance of the effect's
// component, as the command-line host reads a state file: the preset name it carries and
// every parameter's value.
struct SavedState {
    std::string name;
    std::map<std::uint32_t, float> values;
};
SavedState ReadSavedState(const std::string& saved, std::uint32_t effect = hwlv2::kFirstEffect);
// The state interface of one effect's plug-in.
const LV2_State_Interface* StateInterface(std::uint32_t effect = hwlv2::kFirstEffect);

// The bundle as lilv reads it, as hosts read it, and one plug-in in it (null when absent).
struct World {
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    explicit World(const char* pluginUri = hwlv2::kPluginURI);
    ~World() { lilv_world_free(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    LilvNode* uri(const char* u) { return lilv_new_uri(world, u); }
};
const LilvPort* PortBySymbol(World& w, const std::string& symbol);
// The declared range of a control port, as a host that holds values to it reads it (NaN for
// what it does not declare).
struct Range {
    float def, min, max;
};
Range RangeOf(World& w, const LilvPort* port);
// Every preset of the plug-in as lilv reads it: its label, then each port symbol's value.
// Throws for a preset without a label or a port value without a symbol or a value.
using PresetTable = std::map<std::string, std::map<std::string, float>>;
PresetTable Presets(World& w);

// Ardour's inline display as a host sees it, declared from the extension's published
// interface apart from the plug-in's own header, so that a mismatch between the two shows.
struct DisplaySurface {
    unsigned char* data;
    int width, height, stride;
};
struct DisplayInterface {
    DisplaySurface* (*render)(LV2_Handle instance, std::uint32_t w, std::uint32_t h);
};
struct DisplayQueueDraw {
    void* handle;
    void (*queue_draw)(void* handle);
};
// The host's side: counts the redraw requests run() makes (without allocating or locking).
struct DisplayHost {
    std::atomic<long> requests{0};
    DisplayQueueDraw queueDraw{this, &DisplayHost::Queue};
    LV2_Feature feature{"http://harrisonconsoles.com/lv2/inlinedisplay#queue_draw", &queueDraw};
    static void Queue(void* h) {
        static_cast<DisplayHost*>(h)->requests.fetch_add(1, std::memory_order_relaxed);
    }
    // The plug-in's interface, asked for as Ardour asks; null when it offers none.
    static const DisplayInterface* Interface() {
        return static_cast<const DisplayInterface*>(Descriptor()->extension_data(
            "http://harrisonconsoles.com/lv2/inlinedisplay#interface"));
    }
};

// Control values by parameter id, as the component sees them (parameter 0 is the
// pass-through switch, not the port's enable value).
using Settings = std::map<std::uint32_t, float>;

// The component itself through the host API, in blocks of 512, with `settings` set on a fresh
// instance at `rate` (parameters not named keep their initial values).
// `later` is set before the block that starts at frame `laterAt` (a multiple of 512).
Stereo RenderComponent(const Stereo& in, double rate, const Settings& settings,
                       std::size_t laterAt = 0, const Settings& later = {});
// The same for the component of another effect of the bundle.
Stereo RenderEffect(std::uint32_t effect, const Stereo& in, double rate, const Settings& settings);
AudioComponent EffectComponent(std::uint32_t effect);

class Instance {
public:
    explicit Instance(double rate, const LV2_Feature* const* features = nullptr,
                      const std::string& bundle = BundlePath(),
                      std::uint32_t effect = hwlv2::kFirstEffect);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    LV2_Handle handle() const { return mHandle; }
    const LV2_Descriptor* descriptor() const { return mDescriptor; }
    explicit operator bool() const { return mHandle != nullptr; }

    // Connects every control and monitor port to its own storage, the controls at the
    // Turtle's defaults: the enable port at 1, the others at what the component reports.
    void connectControls();
    float& control(std::uint32_t id) { return mControls.at(id); }
    // The monitor port of a parameter, connected by connectControls (NaN until a run).
    float monitor(std::uint32_t id) const { return mMonitors.at(id); }
    void set(const Settings& s); // component values; parameter 0 becomes the enable port
    void connect(std::uint32_t port, void* data) { mDescriptor->connect_port(mHandle, port, data); }
    // Connects the latency port (after the monitors); NaN until a run.
    void connectLatency();
    float latency() const { return mLatency; }

    // Renders `in` in blocks of the given sizes (cycled), out of place or in place.
    Stereo render(const Stereo& in, const std::vector<std::uint32_t>& blocks, bool inPlace = false);

private:
    const LV2_Descriptor* mDescriptor;
    bool mHasSwitch;
    LV2_Handle mHandle = nullptr;
    std::map<std::uint32_t, float> mControls, mMonitors;
    float mLatency;
};

} // namespace hwlv2test
