/*
 * Sends the operator new forms defined here through take(), which raises one shared atomic counter
 * before it allocates, and the delete forms through give(), which does not count. Both sources of
 * memory, malloc and aligned_alloc, are released by free(), so one give() serves the aligned and
 * the plain forms alike. The counter only grows, so a test compares a reading from before a path
 * with one from after it.
 */
#include "counting_allocator.h"
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations{0};

// Out of line, so that the compiler does not pair the replacement new with free() itself.
[[gnu::noinline]] void* take(std::size_t n, std::size_t align) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // aligned_alloc is given a multiple of the alignment, so n is rounded up: 20 bytes at
    // alignment 16 become (20 + 15) / 16 * 16 = 32. An align of 0 marks the plain forms; there 0
    // bytes become 1, since malloc(0) may return null and would pass for a failure.
    void* p =
        align ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
[[gnu::noinline]] void give(void* p) noexcept {
    std::free(p);
}
} // namespace

long hwtest::AllocationCount() {
    return gAllocations.load(std::memory_order_relaxed);
}

bool hwtest::CountingAllocatorInstalled() {
    const long before = AllocationCount();
    // A call of the function itself, which unlike a new-expression is never left out.
    ::operator delete(::operator new(1));
    // Exactly one more: an allocation by another thread in between would also make this false.
    return AllocationCount() == before + 1;
}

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
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    // take() reports failure by throwing, and an exception leaving a noexcept function would end
    // the process.
    try {
        return take(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return take(n, 0);
    } catch (...) {
        return nullptr;
    }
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
void operator delete(void* p, const std::nothrow_t&) noexcept {
    give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    give(p);
}
