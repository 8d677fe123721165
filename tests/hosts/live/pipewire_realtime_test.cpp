// The real-time thread of the PipeWire server allocates nothing and takes no lock: every
// malloc-family call and mutex lock made on the thread that runs process() is counted over
// a few hundred quanta of steady playing, the server's own callbacks and PipeWire's around
// them alike. (System calls are PipeWire's own business there: its graph wakes the next node
// through an eventfd.)
#include "pipewire_fixture.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>

#include <libc_allocators.h>

namespace {
std::atomic<bool> gWatching{false};
std::atomic<pthread_t> gRealtime{};
std::atomic<long> gAllocations{0}, gLocks{0};

void Count(std::atomic<long>& counter) {
    if (gWatching.load(std::memory_order_relaxed) &&
        pthread_equal(pthread_self(), gRealtime.load(std::memory_order_relaxed)))
        counter.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
void* malloc(std::size_t n) {
    Count(gAllocations);
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) {
    Count(gAllocations);
    return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n) {
    Count(gAllocations);
    return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n) {
    Count(gAllocations);
    return __libc_memalign(a, n);
}
int pthread_mutex_lock(pthread_mutex_t* m) {
    using Lock = int (*)(pthread_mutex_t*);
    static Lock next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    Count(gLocks);
    return next(m);
}
}

namespace {

using namespace hwlivetest;

constexpr std::uint64_t kFrom = 20, kTo = 400;

TEST_F(PipeWireTest, TheRealTimeThreadAllocatesNothingAndLocksNothing) {
    mProcessor.observer = [](std::uint64_t call) {
        if (call == kFrom) {
            gRealtime.store(pthread_self());
            gWatching.store(true);
        } else if (call == kTo) {
            gWatching.store(false);
        }
    };
    // Long enough for kTo quanta of 64 frames.
    WriteTestFile(mDir.file("in.wav"), kRate);
    start();
    ASSERT_TRUE(Linked("hushwell.output"));
    hwtest::Child player({"pw-cat", "--playback", "--target", "hushwell", "-P",
                          "{ node.name = hwtest-play }", "--latency", "64", mDir.file("in.wav")},
                         "", mDir.file("play.log"));
    EXPECT_EQ(player.wait(20s), 0);
    ASSERT_GT(mProcessor.calls.load(), kTo) << "too few quanta to watch";
    // The counters themselves work: this thread is watched the same way.
    gRealtime.store(pthread_self());
    gWatching.store(true);
    void* p = std::malloc(16);
    gWatching.store(false);
    std::free(p);
    EXPECT_EQ(gAllocations.load(), 1);
    EXPECT_EQ(gLocks.load(), 0);
}

} // namespace
