// The set of live instances: an immutable sorted snapshot published through an atomic
// pointer. Readers (any thread, the render thread included) take no lock: they announce
// themselves in a counter, load the snapshot and search it. Writers copy, publish and free
// the snapshots they replaced once no reader is inside.
#include "HostInternal.h"
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {
using Snapshot = std::vector<const ComponentInstanceRecord*>;

std::atomic<const Snapshot*> sLive{nullptr};
std::mutex sWriteLock;
std::vector<const Snapshot*> sRetired; // replaced, perhaps still being read

// Readers count themselves in one of several counters, chosen by the instance they ask
// about, each on a cache line of its own: instances rendered on different threads then do
// not pass one line back and forth on every render call. A writer sees every counter.
struct alignas(64) ReaderCount {
    std::atomic<long> n{0};
};
constexpr std::size_t kReaderCounts = 64;
ReaderCount sReaders[kReaderCounts];

// Records are heap blocks, at least 16 bytes apart: the address over 16, spread by a
// multiplicative hash, and its top six bits pick the counter.
std::atomic<long>& ReadersOf(AudioComponentInstance ci) {
    const std::uint64_t h =
        std::uint64_t(reinterpret_cast<std::uintptr_t>(ci) >> 4) * 0x9E3779B97F4A7C15ull;
    return sReaders[h >> 58].n;
}
static_assert(kReaderCounts == 64, "ReadersOf takes the top six bits");

bool NoReaders() {
    for (const ReaderCount& r : sReaders)
        if (r.n.load() != 0) return false;
    return true;
}

void Publish(Snapshot next) {
    auto* fresh = new Snapshot(std::move(next));
    const Snapshot* old = sLive.exchange(fresh);
    if (old) sRetired.push_back(old);
    if (NoReaders()) {
        for (const Snapshot* s : sRetired)
            delete s;
        sRetired.clear();
    }
}

Snapshot Current() {
    const Snapshot* s = sLive.load();
    return s ? *s : Snapshot{};
}
} // namespace

bool HWInstanceIsLive(AudioComponentInstance ci) {
    if (!ci) return false;
    // A writer that finds this counter at 0 published its snapshot before the increment, so
    // the load below cannot see one it frees.
    std::atomic<long>& readers = ReadersOf(ci);
    readers.fetch_add(1);
    const Snapshot* s = sLive.load();
    bool live = s && std::binary_search(s->begin(), s->end(), ci);
    readers.fetch_sub(1);
    return live;
}

void HWInstanceAdd(ComponentInstanceRecord* rec) {
    std::lock_guard<std::mutex> hold(sWriteLock);
    Snapshot next = Current();
    next.insert(std::upper_bound(next.begin(), next.end(), rec), rec);
    Publish(std::move(next));
}

void HWInstanceRemove(ComponentInstanceRecord* rec) {
    std::lock_guard<std::mutex> hold(sWriteLock);
    Snapshot next = Current();
    auto it = std::lower_bound(next.begin(), next.end(), rec);
    if (it == next.end() || *it != rec) return;
    next.erase(it);
    Publish(std::move(next));
}
