// The set of live instances: an immutable sorted snapshot published through an atomic
// pointer. Readers (any thread, the render thread included) take no lock: they announce
// themselves in a counter, load the snapshot and search it. Writers copy, publish and free
// the snapshots they replaced once no reader is inside.
#include "HostInternal.h"
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {
using Snapshot = std::vector<const ComponentInstanceRecord*>;

std::atomic<const Snapshot*> sLive{nullptr};
std::atomic<long> sReaders{0};
std::mutex sWriteLock;
std::vector<const Snapshot*> sRetired; // replaced, perhaps still being read

void Publish(Snapshot next) {
    auto* fresh = new Snapshot(std::move(next));
    const Snapshot* old = sLive.exchange(fresh);
    if (old) sRetired.push_back(old);
    if (sReaders.load() == 0) {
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
    sReaders.fetch_add(1);
    const Snapshot* s = sLive.load();
    bool live = s && std::binary_search(s->begin(), s->end(), ci);
    sReaders.fetch_sub(1);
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
