// run() on the render thread: no allocation and no lock (every malloc family call and mutex
// lock of this process is counted while it runs) and no system call (a child process runs it
// under a seccomp filter that kills on any call but exit), also while it asks a host with an
// inline display for redraws.
#include "PortLayout.h"
#include "lv2_harness.h"
#include "realtime_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace hwlv2test;

namespace {

struct Prepared {
    Instance plugin;
    Stereo in = Noise(20000, 11);
    Stereo out = in;
    explicit Prepared(const LV2_Feature* const* features = nullptr) : plugin(44100, features) {
        plugin.connectControls();
        Descriptor()->activate(plugin.handle());
        plugin.connect(hwlv2::kInLeft, in.left.data());
        plugin.connect(hwlv2::kInRight, in.right.data());
        plugin.connect(hwlv2::kOutLeft, out.left.data());
        plugin.connect(hwlv2::kOutRight, out.right.data());
    }
    // Block sizes below, at and above the slice limit; every control changes on the way.
    void runMany() {
        const std::uint32_t blocks[] = {1, 64, 512, 1156, 1157, 4096, 9000};
        float v = 0;
        for (std::uint32_t n : blocks) {
            plugin.control(7) = 2000.0f + (v += 100.0f);
            plugin.control(0) = n % 2 ? 1.0f : 0.0f;
            plugin.control(1) = std::numeric_limits<float>::quiet_NaN();
            Descriptor()->run(plugin.handle(), n);
        }
    }
};

// A host with an inline display that has shown the picture once, as it does before the audio
// runs. runMany changes the target in every block, so every run asks for a redraw.
struct Displayed {
    DisplayHost host;
    const LV2_Feature* features[2] = {&host.feature, nullptr};
    Prepared p{features};
    Displayed() {
        Descriptor()->run(p.plugin.handle(), 16);
        EXPECT_NE(DisplayHost::Interface()->render(p.plugin.handle(), 160, 80), nullptr);
    }
};

// Runs the blocks in a child process under a filter that kills on any system call but exit.
void ExpectNoSystemCall(Prepared& p) {
    EXPECT_EQ(hwtest::RunWithoutSystemCalls([&] { p.runMany(); }), "");
}

} // namespace

TEST(Lv2RealTime, RunAllocatesNothingAndTakesNoLock) {
    Prepared p;
    Descriptor()->run(p.plugin.handle(), 16); // first use of lazily bound symbols
    long allocations = hwtest::MallocCount(), locks = hwtest::MutexLockCount();
    p.runMany();
    EXPECT_EQ(hwtest::MallocCount() - allocations, 0);
    EXPECT_EQ(hwtest::MutexLockCount() - locks, 0);
    // The counters do count: instantiating allocates.
    Instance other(44100);
    EXPECT_GT(hwtest::MallocCount() - allocations, 0);
}

TEST(Lv2RealTime, RunAskingForRedrawsAllocatesNothingAndTakesNoLock) {
    Displayed d;
    const long requests = d.host.requests.load();
    long allocations = hwtest::MallocCount(), locks = hwtest::MutexLockCount();
    d.p.runMany();
    EXPECT_EQ(hwtest::MallocCount() - allocations, 0);
    EXPECT_EQ(hwtest::MutexLockCount() - locks, 0);
    EXPECT_EQ(d.host.requests.load() - requests, 7); // one for each of the seven blocks
}

TEST(Lv2RealTime, RunMakesNoSystemCall) {
    Prepared p;
    Descriptor()->run(p.plugin.handle(), 16);
    ExpectNoSystemCall(p);
}

TEST(Lv2RealTime, RunAskingForRedrawsMakesNoSystemCall) {
    Displayed d;
    ExpectNoSystemCall(d.p);
}
