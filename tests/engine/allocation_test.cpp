// The render path allocates nothing: a counting operator new watches it.
#include "engine_test_support.h"
#include <atomic>
#include <limits>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
std::atomic<long> gAllocations{0};

// Out of line, so that the compiler does not pair the replacement new with free() itself.
[[gnu::noinline]] void* take(std::size_t n, std::size_t align) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    void* p =
        align ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
[[gnu::noinline]] void give(void* p) noexcept {
    std::free(p);
}
} // namespace

void* operator new(std::size_t n) {
    return take(n, 0);
}
void* operator new[](std::size_t n) {
    return take(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return take(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return take(n, std::size_t(a));
}
void operator delete(void* p) noexcept {
    give(p);
}
void operator delete[](void* p) noexcept {
    give(p);
}
void operator delete(void* p, std::size_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    give(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    give(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    give(p);
}

namespace {

TEST(RenderPath, AllocatesNothingWhileProcessingPassingThroughOrRecovering) {
    auto h = std::make_unique<EngineRig>();
    std::vector<float> l = noise(4096, 1), r = noise(4096, 2);
    l[4000] = std::numeric_limits<float>::quiet_NaN(); // exercises the recovery too
    GuardedBuffer bl(l), br(r), mono(noise(64, 3));
    BufferList stereo{&bl, &br}, single{&mono};

    const long before = gAllocations.load();
    render(*h, stereo, stereo, 4096);
    h->p[kParam_VocalReduction] = 1.0f;
    render(*h, stereo, stereo, 512);
    h->p[kParam_VocalReduction] = 0.0f;
    h->p[kParam_BassCutBoost] = 3.0f;
    render(*h, single, single, 64);
    render(*h, stereo, stereo, 0);
    const long after = gAllocations.load();
    EXPECT_EQ(after - before, 0);
}

} // namespace
