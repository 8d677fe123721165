// The process thread between two process() calls (our callback, and libjack around it):
// every malloc family call and mutex lock of the thread is counted, so a cycle that
// allocates or locks shows up. System calls cannot be told apart here (libjack waits on the
// server with futexes in the same cycle); the processor's own are the live host's to test.
#include "jack_fixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
thread_local long tAllocations = 0, tLocks = 0;
std::atomic<long> gAllocations{0};
} // namespace

extern "C" {
void* malloc(std::size_t n) {
    ++tAllocations;
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) {
    ++tAllocations;
    return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n) {
    ++tAllocations;
    return __libc_realloc(p, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
    ++tAllocations;
    *out = __libc_memalign(align, n);
    return *out ? 0 : 12;
}
void* aligned_alloc(std::size_t align, std::size_t n) {
    ++tAllocations;
    return __libc_memalign(align, n);
}
int pthread_mutex_lock(pthread_mutex_t* m) {
    using Lock = int (*)(pthread_mutex_t*);
    static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    ++tLocks;
    return real(m);
}
}

namespace {

// Halves, and counts what its thread did since its previous call.
class WatchingProcessor : public hwtest::HalfProcessor {
public:
    void process(const float* const in[2], float* const out[2],
                 std::uint32_t frames) noexcept override {
        if (mCalls > 0) {
            allocations.fetch_add(tAllocations - mAllocationsBefore);
            locks.fetch_add(tLocks - mLocksBefore);
        }
        hwtest::HalfProcessor::process(in, out, frames);
        ++mCalls;
        watchedCycles.store(mCalls - 1);
        mAllocationsBefore = tAllocations;
        mLocksBefore = tLocks;
    }
    std::atomic<long> allocations{0}, locks{0}, watchedCycles{0};

private:
    long mCalls = 0, mAllocationsBefore = 0, mLocksBefore = 0;
};

TEST(JackServerRealtime, ProcessThreadAllocatesAndLocksNothingBetweenCycles) {
    ASSERT_GT(gAllocations.load(), 0) << "the counting malloc is not the one in use";
    hwtest::Jackd jackd;
    ASSERT_TRUE(jackd.start());
    WatchingProcessor processor;
    auto server = hwlive::MakeJackServer();
    server->start({}, processor);
    hwtest::TestClient source("source", 2, 0);
    ASSERT_TRUE(source.connect(source.port("out_1"), "hushwell:in_1"));
    ASSERT_TRUE(source.connect(source.port("out_2"), "hushwell:in_2"));
    // A few hundred cycles, xruns and events read meanwhile as the live host would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processor.watchedCycles.load() < 400 && std::chrono::steady_clock::now() < deadline)
        server->events(10);
    server->stop();
    EXPECT_GE(processor.watchedCycles.load(), 400);
    EXPECT_EQ(processor.allocations.load(), 0);
    EXPECT_EQ(processor.locks.load(), 0);
}

} // namespace
