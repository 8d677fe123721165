/*
 * Tests the helpers behind a run over many files. RunParallel calls a function once for each index
 * on a limited number of threads, SpareCores lends out a fixed number of cores through take() and
 * give(), and Progress::Line lays out a ProgressState in a given width. The threaded tests count
 * the calls under way and keep the highest count seen; the line tests compare whole strings, so
 * the spacing matters too.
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
        // Raises peak to now without a lock. A failed exchange reloads p, and the loop ends once
        // peak is at least now, so of two threads storing 2 and 3 the 3 remains in either order.
        for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
        }
        // Keeps the calls overlapping, so that extra threads would show in peak.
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
    // A plain int is enough: with one thread no two calls run at once.
    int calls = 0;
    RunParallel(0, 8, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    RunParallel(3, 1, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls, 3);
}

TEST(SpareCores, LentOnlyWhileFreeAndBackWhenGiven) {
    SpareCores none(0);
    EXPECT_FALSE(none.take());
    SpareCores two(2);
    EXPECT_TRUE(two.take());
    EXPECT_TRUE(two.take());
    EXPECT_FALSE(two.take());
    two.give();
    EXPECT_TRUE(two.take());
    EXPECT_FALSE(two.take());
}

TEST(SpareCores, NeverLentTwiceUnderContention) {
    SpareCores spare(3);
    std::atomic<int> holding{0}, peak{0};
    RunParallel(400, 8, [&](std::size_t) {
        // A refused take() holds nothing, so it must not reach give().
        if (!spare.take()) return;
        int now = ++holding;
        for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
        }
        std::this_thread::yield();
        // Must come before give(): otherwise another thread could take the core and count itself
        // while this one is still counted, and peak could pass 3.
        --holding;
        spare.give();
    });
    EXPECT_LE(peak.load(), 3);
    EXPECT_GE(peak.load(), 1);
}

TEST(ProgressLine, ShowsBarPercentElapsedTimeLeftSpeedAndInABatchTheFiles) {
    const std::string half = "  50%  1:05  ETA 1:05  2.0x real time";
    // Half done in 65 s leaves another 65 s, and 130 s of audio in 65 s is 2.0x.
    EXPECT_EQ(Progress::Line({0.5, 65.0, 130.0, 0, 0, ""}, 80),
              "[" + std::string(15, '#') + std::string(15, '.') + "]" + half);
    // 80 columns leave 79: 43 for the numbers and the count, 21 for the name, 13 cells of bar.
    const ProgressState batch{0.5, 65.0, 130.0, 3, 10, "songs/long-name.wav"};
    EXPECT_EQ(Progress::Line(batch, 80), "[######.......]" + half + "  3/10  songs/long-name.wav");
    // Narrower: the bar shrinks to 10 cells, then the name keeps its end, then it goes.
    EXPECT_EQ(Progress::Line(batch, 70), "[#####.....]" + half + "  3/10  ...-name.wav");
    // Without the name the bar gets the room back: 59 columns less 43 for the numbers and count
    // and 2 for the brackets leave 14 cells.
    EXPECT_EQ(Progress::Line(batch, 60), "[#######.......]" + half + "  3/10");
    // Done: no time left to show.
    EXPECT_EQ(Progress::Line({1.0, 0.0, 3.0, 0, 0, ""}, 80),
              "[" + std::string(30, '#') + "] 100%  0:00  0.0x real time");
    // A negative share is drawn as 0% and gives no time left. 3725 s is 1 h, 2 min and 5 s.
    EXPECT_EQ(Progress::Line({-1.0, 3725.0, 0.0, 0, 0, ""}, 80),
              "[" + std::string(30, '.') + "]   0%  1:02:05  0.0x real time");
}

TEST(ProgressLine, NeverWiderThanTheTerminal) {
    const ProgressState batch{0.37, 4000.0, 99.0, 12, 345, "a/very/long/path/to/some/file.wav"};
    // One column stays free, so at 0 and 1 columns the line must be empty.
    for (int columns = 0; columns <= 140; ++columns)
        EXPECT_LE(int(Progress::Line(batch, columns).size()), std::max(0, columns - 1)) << columns;
}
