// Running many independent jobs on a fixed number of threads.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>

namespace hwcli {

// Calls job(i) for every i below count, on at most `threads` threads at once, each index
// exactly once. job must not throw.
void RunParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job);

// The cores this process may run on (its affinity), at least 1.
unsigned UsableCores();

// Cores that no job keeps busy, lent to jobs that can spread their work over more threads:
// a job takes one while it runs, if one is free, and gives it back when it ends.
class SpareCores {
public:
    explicit SpareCores(unsigned count) : mFree(int(count)) {}
    bool take() {
        for (int n = mFree.load(); n > 0;)
            if (mFree.compare_exchange_weak(n, n - 1)) return true;
        return false;
    }
    void give() { ++mFree; }

private:
    std::atomic<int> mFree;
};

} // namespace hwcli
