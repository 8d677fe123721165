/*
 * Checks that the parallel loop runs each index once within its thread limit, and that the
 * progress line formats its numbers correctly at ordinary and extreme values.
 */
#include "Parallel.h"
#include "Progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace hwcli;

TEST(RunParallel, EveryIndexOnceAndNeverMoreThreadsThanAsked) {
    std::vector<std::atomic<int>> seen(200);
    std::atomic<int> running{0}, peak{0};
    RunParallel(seen.size(), 4, [&](std::size_t i) {
        int now = ++running;
        // Raises the peak without a lock: a failed exchange reloads p, and the loop ends once the
        // stored peak is at least now.
        for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++seen[i];
        --running;
    });
    for (auto& s : seen)
        EXPECT_EQ(s.load(), 1);
    EXPECT_LE(peak.load(), 4);
    EXPECT_GE(peak.load(), 1);
}

TEST(RunParallel, NoWorkAndOneThread) {
    int calls = 0;
    RunParallel(0, 8, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    RunParallel(3, 1, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls, 3);
}

TEST(ProgressLine, ShowsBarPercentElapsedAndSpeed) {
    // Half of 10 cells are filled, 65 s reads 1:05, and 130 s of audio in 65 s is 2.0x. Below,
    // zero elapsed time gives 0.0x and a negative fraction shows as 0%.
    EXPECT_EQ(Progress::Line(0.5, 65.0, 130.0, 10), "[#####.....]  50%  1:05  2.0x real time");
    EXPECT_EQ(Progress::Line(1.0, 0.0, 3.0, 4), "[####] 100%  0:00  0.0x real time");
    EXPECT_EQ(Progress::Line(-1.0, 9.5, 95.0, 2), "[..]   0%  0:09  10.0x real time");
}
