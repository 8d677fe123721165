// Running many independent jobs on a fixed number of threads.
#pragma once
#include <cstddef>
#include <functional>

namespace hwcli {

// Calls job(i) for every i below count, on at most `threads` threads at once, each index
// exactly once. job must not throw.
void RunParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job);

} // namespace hwcli
