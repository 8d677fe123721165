/*
 * Hands out job indices from one shared atomic counter to a pool of threads, and counts the cores
 * the process may be scheduled on.
 */
#include "Parallel.h"

#include <algorithm>
#include <sched.h>
#include <atomic>
#include <thread>
#include <vector>

namespace hwcli {

void RunParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            job(i);
    };
    // Includes the calling thread: 8 threads for 3 jobs start only 2 more, and a count of 0 starts
    // none.
    std::size_t extra = std::min<std::size_t>(std::max(threads, 1u), count);
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < extra; ++t)
        pool.emplace_back(worker);
    worker(); // the calling thread works too
    for (std::thread& t : pool)
        t.join();
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    // hardware_concurrency may return 0 when it cannot tell.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace hwcli
