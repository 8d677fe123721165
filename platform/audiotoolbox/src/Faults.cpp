// The calls a test can make fail. Compiled only into the test build of the library.
#include "HostInternal.h"
#include <atomic>
#include <mutex>

namespace {
struct Fault {
    bool armed = false;
    UInt32 skip = 0;
    OSStatus status = noErr;
};
std::mutex sFaultLock;
Fault sFaults[kHWFault_Count];
std::atomic<bool> sAnyFault{false}; // so that an unarmed check takes no lock
} // namespace

OSStatus HWListenerFaultCheck(HWListenerFault which) {
    if (which >= kHWFault_Count || !sAnyFault.load(std::memory_order_acquire)) return noErr;
    std::lock_guard<std::mutex> hold(sFaultLock);
    Fault& f = sFaults[which];
    if (!f.armed) return noErr;
    if (f.skip > 0) {
        --f.skip;
        return noErr;
    }
    f.armed = false;
    return f.status;
}

extern "C" {

void HWListenerInjectFault(HWListenerFault which, UInt32 skip, OSStatus status) {
    if (which >= kHWFault_Count || status == noErr) return;
    std::lock_guard<std::mutex> hold(sFaultLock);
    sFaults[which] = Fault{true, skip, status};
    sAnyFault.store(true, std::memory_order_release);
}

void HWListenerClearFaults(void) {
    std::lock_guard<std::mutex> hold(sFaultLock);
    for (Fault& f : sFaults)
        f = Fault{};
    sAnyFault.store(false, std::memory_order_release);
}
}
