// save() beside run(). The state interface lets a host save from a thread of its own while
// the audio thread runs the plug-in (only restore() is kept apart from it), as Ardour does
// when it saves a session during playback. Every state saved meanwhile holds the values of
// one run, never half of one run's and half of another's, and is named after them.
#include "PortLayout.h"
#include "lv2_harness.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace hwlv2test;

namespace {

struct Map : UridMap {
    const LV2_Feature* features[2] = {&feature, nullptr};
};

LV2_State_Status Keep(LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t,
                      uint32_t) {
    static_cast<std::string*>(h)->assign(static_cast<const char*>(value), size);
    return LV2_STATE_SUCCESS;
}

// Two factory presets' values for parameters 1 to 8 (the switch stays at 0, processing):
// they differ in every parameter, so a state that mixes them matches neither.
struct Values {
    const char* name;
    float v[8];
};
constexpr Values kJazz = {"Jazz", {93, 0.03f, 114, -2, 16106, 0, 3000, 5850}};
constexpr Values kMetal = {"Metal", {88, 0.22f, 400, 1, 18206, -1.2f, 3819, 5066}};

// What a saved state holds, read back as the command-line host reads a state file.
struct Held {
    std::string name;
    float v[8];
    bool is(const Values& w) const { return name == w.name && std::memcmp(v, w.v, sizeof v) == 0; }
};
Held Read(const std::string& saved) {
    const SavedState s = ReadSavedState(saved);
    Held h{s.name, {}};
    for (std::uint32_t id = 1; id <= 8; ++id)
        h.v[id - 1] = s.values.at(id);
    return h;
}

} // namespace

TEST(Lv2StateThreads, EveryStateSavedDuringRunsHoldsTheValuesOfOneRun) {
    Map map;
    Instance plugin(44100, map.features);
    ASSERT_TRUE(plugin);
    plugin.connectControls();
    float* controls[8];
    for (std::uint32_t id = 1; id <= 8; ++id)
        controls[id - 1] = &plugin.control(id);
    auto put = [&](const Values& w) {
        for (int i = 0; i < 8; ++i)
            *controls[i] = w.v[i];
    };
    // Short runs, so that passing eight values on is much of each.
    constexpr std::uint32_t kFrames = 8;
    Stereo in = Noise(kFrames, 1), out = in;
    plugin.connect(hwlv2::kInLeft, in.left.data());
    plugin.connect(hwlv2::kInRight, in.right.data());
    plugin.connect(hwlv2::kOutLeft, out.left.data());
    plugin.connect(hwlv2::kOutRight, out.right.data());
    put(kJazz);
    Descriptor()->activate(plugin.handle());
    Descriptor()->run(plugin.handle(), kFrames);

    const auto* state =
        static_cast<const LV2_State_Interface*>(Descriptor()->extension_data(LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> runs{0};
    // The audio thread: the two presets' values at the ports by turns, a run after each.
    std::thread audio([&] {
        for (long n = 0; !stop.load(std::memory_order_relaxed); ++n) {
            put(n % 2 ? kJazz : kMetal);
            Descriptor()->run(plugin.handle(), kFrames);
            runs.store(n + 1, std::memory_order_relaxed);
        }
    });
    std::vector<std::string> saved;
    std::vector<LV2_State_Status> statuses;
    for (int i = 0; i < 200; ++i) {
        // At least one run between two saves, so that they do not all fall into one run.
        for (const long before = runs.load(); runs.load() == before;)
            std::this_thread::yield();
        saved.emplace_back();
        statuses.push_back(state->save(plugin.handle(), &Keep, &saved.back(), 0, nullptr));
    }
    stop = true;
    audio.join();
    Descriptor()->deactivate(plugin.handle());

    for (std::size_t i = 0; i < saved.size(); ++i) {
        ASSERT_EQ(statuses[i], LV2_STATE_SUCCESS) << "save " << i;
        const Held h = Read(saved[i]);
        EXPECT_TRUE(h.is(kJazz) || h.is(kMetal))
            << "save " << i << ", named " << h.name << ", holds intensity " << h.v[0]
            << " and target " << h.v[6];
    }
}
