// Aligned, zeroed sample storage that a component owns (delay lines and the like).
#pragma once
#include "MacTypes.h"
#include <cstdlib>
#include <cstring>
#include <new>

template <typename T> class TAUBuffer {
public:
    TAUBuffer() = default;
    TAUBuffer(const TAUBuffer&) = delete;
    TAUBuffer& operator=(const TAUBuffer&) = delete;
    ~TAUBuffer() { Deallocate(); }

    // 16-byte aligned, every element zero. Throws std::bad_alloc when memory runs out.
    void AllocateClear(UInt32 numElements) {
        Deallocate();
        if (numElements == 0) return;
        size_t bytes = size_t(numElements) * sizeof(T);
        size_t rounded = (bytes + 15) & ~size_t(15);
        void* p = std::aligned_alloc(16, rounded);
        if (!p) throw std::bad_alloc();
        std::memset(p, 0, rounded);
        mData = static_cast<T*>(p);
        mCount = numElements;
    }
    void Deallocate() {
        std::free(mData);
        mData = nullptr;
        mCount = 0;
    }

    T* operator()() { return mData; }
    const T* operator()() const { return mData; }
    UInt32 Count() const { return mCount; }

private:
    T* mData = nullptr;
    UInt32 mCount = 0;
};
