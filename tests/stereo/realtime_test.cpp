// process() on the render thread: no allocation and no lock (every malloc-family call and
// mutex lock of this process is counted while it runs) and no system call (a child process
// runs it under a seccomp filter), over frame counts below, at and above the hop and the
// frame, with every parameter moving on the way, plain and keyed.
#include "pm_CentreExtractor.h"
#include "realtime_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Prepared {
    pm_CentreExtractor x;
    std::vector<float> left = std::vector<float>(8192, 0.25f), right = left;
    Prepared() {
        x.prepare(48000, 8192);
        for (std::size_t n = 0; n < left.size(); ++n)
            right[n] = float(n % 97) / 97.0f - 0.5f;
    }
    void runMany() {
        const std::uint32_t counts[] = {1, 64, 511, 512, 513, 2048, 4096, 8192, 333};
        float value = 0;
        for (std::uint32_t n : counts) {
            for (std::uint32_t id = 0; id < kStereoParameterCount; ++id)
                x.setParameter(id, value += 13.0f);
            x.process(left.data(), right.data(), left.data(), right.data(), n);
            x.processKeyed(right.data(), left.data(), left.data(), right.data(), left.data(),
                           right.data(), n);
        }
        x.reset();
    }
};

} // namespace

TEST(StereoRealTime, ProcessAllocatesNothingAndTakesNoLock) {
    Prepared p;
    p.runMany(); // first use of lazily bound symbols
    const long allocations = hwtest::MallocCount(), locks = hwtest::MutexLockCount();
    p.runMany();
    EXPECT_EQ(hwtest::MallocCount() - allocations, 0);
    EXPECT_EQ(hwtest::MutexLockCount() - locks, 0);
    // The counters do count: preparing allocates.
    p.x.prepare(96000, 4096);
    EXPECT_GT(hwtest::MallocCount() - allocations, 0);
}

TEST(StereoRealTime, ProcessMakesNoSystemCall) {
    Prepared p;
    p.runMany();
    EXPECT_EQ(hwtest::RunWithoutSystemCalls([&] { p.runMany(); }), "");
}
