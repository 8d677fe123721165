// Run loops, timers, signalled sources and descriptor sources. One process-wide lock guards
// every run loop's tables; it is never held while a callback runs or while a loop sleeps.
#include "CFRuntime.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#ifdef HW_TESTING
#include "CoreFoundation/HWCoreFoundationTesting.h"
#endif

namespace {
// AsTimer, AsSource and AsFD tell objects apart by these numbers before casting, so they must stay
// distinct.
enum : CFTypeID { kHWTypeRunLoop = 43, kHWTypeTimer = 44, kHWTypeSource = 45, kHWTypeFD = 46 };

// A placeholder for a loop's set of common modes. Entries store it as it is and InMode expands it
// at lookup, so a mode that joins the set later also applies to items added before.
constexpr const char* kCommon = "kCFRunLoopCommonModes";

// The mutex is not recursive. Code that holds it must not call a function that locks again, nor
// drop what may be the last reference to a source, whose destructor can lock as well.
std::mutex& Lock() {
    static auto* m = new std::mutex(); // outlives every thread's run loop
    return *m;
}
} // namespace

// The fire date, mValid and mLoop change under the lock. The interval, order, callout and context
// are set at creation and then left alone, so they are read without it.
struct __CFRunLoopTimer final : __CFObject {
    CFTypeID TypeID() const override { return kHWTypeTimer; }
    ~__CFRunLoopTimer() override {
        if (mContext.release) mContext.release(mContext.info);
    }
    CFAbsoluteTime mFireDate = 0;
    // Zero marks a timer that fires once.
    CFTimeInterval mInterval = 0;
    CFIndex mOrder = 0;
    CFRunLoopTimerCallBack mCallout = nullptr;
    CFRunLoopTimerContext mContext{};
    bool mValid = true;
    CFRunLoopRef mLoop = nullptr; // the loop it was added to (not retained)
};

// Comes in two kinds. With mFD null it is signalled by hand and runs mContext.perform; with mFD
// set it stands for a descriptor, is served through poll and has an empty context.
struct __CFRunLoopSource final : __CFObject {
    CFTypeID TypeID() const override { return kHWTypeSource; }
    ~__CFRunLoopSource() override;
    CFIndex mOrder = 0;
    CFRunLoopSourceContext mContext{};
    bool mValid = true;
    // A flag, not a count: several signals before the loop gets to the source lead to one perform
    // call.
    bool mSignalled = false;
    CFFileDescriptorRef mFD = nullptr; // a descriptor's source (which retains it)
};

struct __CFFileDescriptor final : __CFObject {
    CFTypeID TypeID() const override { return kHWTypeFD; }
    ~__CFFileDescriptor() override {
        // After an invalidation mValid is false and the descriptor was already dealt with there,
        // so it is not closed a second time.
        if (mValid && mCloseOnInvalidate && mFD >= 0) ::close(mFD);
        if (mContext.release) mContext.release(mContext.info);
    }
    int mFD = -1;
    bool mCloseOnInvalidate = false;
    CFFileDescriptorCallBack mCallout = nullptr;
    CFFileDescriptorContext mContext{};
    // The callback kinds still armed. WaitAndHandle clears those it delivers, so they must be
    // enabled again for the next event.
    CFOptionFlags mEnabled = 0;
    bool mValid = true;
    CFRunLoopSourceRef mSource = nullptr; // not retained: the source retains us
};

namespace {
// An item has at most one entry in a loop, however many modes it is in. AddItem keeps the mode
// names free of duplicates, and RemoveItem drops the entry with its last mode.
struct Entry {
    __CFObject* item; // a timer or a source, retained by the loop
    std::vector<std::string> modes;
};
} // namespace

struct __CFRunLoop final : __CFObject {
    __CFRunLoop();
    ~__CFRunLoop() override;
    CFTypeID TypeID() const override { return kHWTypeRunLoop; }

    // An eventfd that sits in the poll set beside the descriptors, so that Wake can end a sleep.
    // It is -1 when it could not be created.
    int mWakeFD = -1;
    std::vector<std::string> mCommonModes{"kCFRunLoopDefaultMode", "NSEventTrackingRunLoopMode"};
    std::vector<Entry> mEntries;
    std::vector<std::string> mModeStack; // the runs in progress, innermost last
    // Set by CFRunLoopStop and consumed by TakeStop. A stop made while no run is active stays
    // pending for the next run.
    bool mStopRequested = false;
    // Atomic because CFRunLoopIsWaiting reads it without the lock.
    std::atomic<bool> mWaiting{false};
};

namespace {
// Guarded by Lock(). The pointers are not retained; ReleaseLoop takes a loop out before giving up
// the thread's reference.
std::vector<__CFRunLoop*>& AllLoops() {
    static auto* v = new std::vector<__CFRunLoop*>();
    return *v;
}

// Objects whose last reference may go, released once the lock is let go (their release
// callbacks are the client's and may call back in).
struct Deferred {
    std::vector<const void*> objects;
    ~Deferred() {
        for (const void* o : objects)
            CFRelease(o);
    }
};

// An entry filed under the common modes matches if mode is in the loop's common set. With the
// initial set, such an entry is active in both "kCFRunLoopDefaultMode" and
// "NSEventTrackingRunLoopMode". The caller holds the lock.
bool InMode(const __CFRunLoop* rl, const Entry& e, const std::string& mode) {
    for (const std::string& m : e.modes) {
        if (m == mode) return true;
        if (m == kCommon && std::find(rl->mCommonModes.begin(), rl->mCommonModes.end(), mode) !=
                                rl->mCommonModes.end())
            return true;
    }
    return false;
}

// The pointer goes stale as soon as mEntries grows or shrinks, and is good only while the lock is
// held.
Entry* FindEntry(__CFRunLoop* rl, const void* item) {
    for (Entry& e : rl->mEntries)
        if (e.item == item) return &e;
    return nullptr;
}

void AddItem(CFRunLoopRef rl, __CFObject* item, CFRunLoopMode mode) {
    std::string m = HWStringText(mode);
    if (m.empty()) return;
    Entry* e = FindEntry(rl, item);
    if (!e) {
        // One retain covers the entry whatever the number of modes; RemoveItem or ReleaseLoop
        // hands it on to a Deferred.
        CFRetain(item);
        rl->mEntries.push_back(Entry{item, {}});
        e = &rl->mEntries.back();
    }
    if (std::find(e->modes.begin(), e->modes.end(), m) == e->modes.end()) e->modes.push_back(m);
}

// Removes item for mode (every mode when mode is empty). True when it left the loop.
bool RemoveItem(CFRunLoopRef rl, const void* item, const std::string& mode, Deferred& later) {
    for (size_t i = 0; i < rl->mEntries.size(); ++i) {
        Entry& e = rl->mEntries[i];
        if (e.item != item) continue;
        if (!mode.empty())
            e.modes.erase(std::remove(e.modes.begin(), e.modes.end(), mode), e.modes.end());
        if (mode.empty() || e.modes.empty()) {
            later.objects.push_back(e.item);
            rl->mEntries.erase(rl->mEntries.begin() + long(i));
            return true;
        }
        return false;
    }
    return false;
}

// The write adds to the eventfd's counter, which stays readable until it is read. A wake that
// comes just before poll therefore still ends that poll at once.
void Wake(const __CFRunLoop* rl) {
    UInt64 one = 1;
    if (rl->mWakeFD >= 0) {
        ssize_t n = ::write(rl->mWakeFD, &one, sizeof one); // EAGAIN: already pending
        (void)n;
    }
}

__CFRunLoopTimer* AsTimer(const void* p) {
    return const_cast<__CFRunLoopTimer*>(HWCast<__CFRunLoopTimer>(p, kHWTypeTimer));
}
__CFRunLoopSource* AsSource(const void* p) {
    return const_cast<__CFRunLoopSource*>(HWCast<__CFRunLoopSource>(p, kHWTypeSource));
}
__CFFileDescriptor* AsFD(const void* p) {
    return const_cast<__CFFileDescriptor*>(HWCast<__CFFileDescriptor>(p, kHWTypeFD));
}

// Every loop a source is in.
std::vector<__CFRunLoop*> LoopsOf(const void* item) {
    std::vector<__CFRunLoop*> out;
    for (__CFRunLoop* rl : AllLoops())
        if (FindEntry(rl, item)) out.push_back(rl);
    return out;
}

// The caller holds the lock. The pairs of loop and mode are noted before the entries go, for
// RunCancels to use after unlocking. A second call finds mValid false and adds nothing, so the
// cancel callbacks are not repeated.
void InvalidateSourceLocked(__CFRunLoopSource* s, Deferred& later,
                            std::vector<std::pair<CFRunLoopRef, std::string>>& cancels) {
    if (!s->mValid) return;
    s->mValid = false;
    for (__CFRunLoop* rl : LoopsOf(s)) {
        Entry* e = FindEntry(rl, s);
        for (const std::string& m : e->modes)
            cancels.emplace_back(rl, m);
        RemoveItem(rl, s, "", later);
    }
}

// Call it without the lock and with a reference to s held, since cancel is client code. A source
// that was in two modes of one loop gets two calls.
void RunCancels(__CFRunLoopSource* s,
                const std::vector<std::pair<CFRunLoopRef, std::string>>& cancels) {
    if (!s->mContext.cancel) return;
    for (const auto& [rl, m] : cancels) {
        CFStringRef mode = __CFStringMakeConstantString(m.c_str());
        s->mContext.cancel(s->mContext.info, rl, mode);
    }
}
} // namespace

__CFRunLoop::__CFRunLoop() {
    // Non-blocking, so that a read with nothing pending or a write to a full counter returns at
    // once. Close-on-exec keeps it out of programs started by exec.
    mWakeFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

__CFRunLoop::~__CFRunLoop() {
    if (mWakeFD >= 0) ::close(mWakeFD);
}

namespace {
// The thread's loop goes with the thread: everything it holds is released.
void ReleaseLoop(__CFRunLoop* rl) {
    Deferred later;
    {
        std::lock_guard<std::mutex> hold(Lock());
        auto& all = AllLoops();
        all.erase(std::remove(all.begin(), all.end(), rl), all.end());
        for (Entry& e : rl->mEntries) {
            // The back pointer is not retained, so it must be cleared, or
            // CFRunLoopTimerSetNextFireDate would wake a loop that is gone.
            if (__CFRunLoopTimer* t = AsTimer(e.item)) t->mLoop = nullptr;
            later.objects.push_back(e.item);
        }
        rl->mEntries.clear();
    }
    later.objects.push_back(rl);
}

struct ThreadLoop {
    __CFRunLoop* loop = nullptr;
    ~ThreadLoop() {
        if (loop) ReleaseLoop(loop);
    }
};
thread_local ThreadLoop tLoop;

// Guarded by the lock and set once, by the main thread's first call to CFRunLoopGetCurrent.
CFRunLoopRef sMainLoop = nullptr;
} // namespace

extern "C" {
// Modes are compared by text, so these names must match the ones mCommonModes starts with.
const CFRunLoopMode kCFRunLoopDefaultMode = __CFStringMakeConstantString("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = __CFStringMakeConstantString(kCommon);
const CFRunLoopMode kHWRunLoopEventTrackingMode =
    __CFStringMakeConstantString("NSEventTrackingRunLoopMode");

CFTypeID CFRunLoopGetTypeID(void) {
    return kHWTypeRunLoop;
}
CFTypeID CFRunLoopTimerGetTypeID(void) {
    return kHWTypeTimer;
}
CFTypeID CFRunLoopSourceGetTypeID(void) {
    return kHWTypeSource;
}
CFTypeID CFFileDescriptorGetTypeID(void) {
    return kHWTypeFD;
}

// Makes the thread's loop on first use. The caller gets no reference of its own: tLoop holds the
// one from new and gives it up when the thread ends.
CFRunLoopRef CFRunLoopGetCurrent(void) {
    if (!tLoop.loop) {
        auto* rl = new __CFRunLoop();
        std::lock_guard<std::mutex> hold(Lock());
        AllLoops().push_back(rl);
        // On Linux the main thread is the one whose thread id equals the process id.
        if (!sMainLoop && ::gettid() == ::getpid()) {
            sMainLoop = rl;
            CFRetain(rl); // the main loop stays for the process
        }
        tLoop.loop = rl;
    }
    return tLoop.loop;
}

// The lock is let go before CFRunLoopGetCurrent, which takes it again. Another thread gets null
// until the main thread has made its loop.
CFRunLoopRef CFRunLoopGetMain(void) {
    {
        std::lock_guard<std::mutex> hold(Lock());
        if (sMainLoop) return sMainLoop;
    }
    return ::gettid() == ::getpid() ? CFRunLoopGetCurrent() : nullptr;
}

void CFRunLoopStop(CFRunLoopRef rl) {
    if (!rl) return;
    {
        std::lock_guard<std::mutex> hold(Lock());
        // The flag is set before the wake, so the loop that wakes finds it.
        rl->mStopRequested = true;
    }
    Wake(rl);
}

void CFRunLoopWakeUp(CFRunLoopRef rl) {
    if (rl) Wake(rl);
}

Boolean CFRunLoopIsWaiting(CFRunLoopRef rl) {
    return rl && rl->mWaiting.load();
}

// Gives the mode of the innermost run, as a new string the caller releases, or null when the loop
// is not running.
CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef rl) {
    if (!rl) return nullptr;
    std::lock_guard<std::mutex> hold(Lock());
    if (rl->mModeStack.empty()) return nullptr;
    return HWStringCreate(rl->mModeStack.back());
}

void CFRunLoopAddCommonMode(CFRunLoopRef rl, CFRunLoopMode mode) {
    std::string m = HWStringText(mode);
    // The placeholder may not join the set it stands for.
    if (!rl || m.empty() || m == kCommon) return;
    std::lock_guard<std::mutex> hold(Lock());
    if (std::find(rl->mCommonModes.begin(), rl->mCommonModes.end(), m) == rl->mCommonModes.end())
        rl->mCommonModes.push_back(m);
}

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef t, CFRunLoopMode mode) {
    if (!rl || !AsTimer(t)) return;
    {
        std::lock_guard<std::mutex> hold(Lock());
        // A timer belongs to one loop at a time. It may be in several modes of that loop, but
        // adding it to a second loop does nothing.
        if (!t->mValid || (t->mLoop && t->mLoop != rl)) return;
        t->mLoop = rl;
        AddItem(rl, t, mode);
    }
    // A sleeping loop worked out its timeout without this timer and has to do so again.
    Wake(rl);
}

void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef t, CFRunLoopMode mode) {
    if (!rl || !AsTimer(t)) return;
    Deferred later;
    std::lock_guard<std::mutex> hold(Lock());
    // The timer may move to another loop once its last mode here is gone, and not before.
    if (RemoveItem(rl, t, HWStringText(mode), later)) t->mLoop = nullptr;
}

Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef t, CFRunLoopMode mode) {
    if (!rl || !t) return false;
    std::lock_guard<std::mutex> hold(Lock());
    Entry* e = FindEntry(rl, t);
    return e && InMode(rl, *e, HWStringText(mode));
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef s, CFRunLoopMode mode) {
    if (!rl || !AsSource(s)) return;
    bool added = false;
    {
        std::lock_guard<std::mutex> hold(Lock());
        if (!s->mValid) return;
        Entry* e = FindEntry(rl, s);
        std::string m = HWStringText(mode);
        // Worked out before AddItem changes the modes, so adding a source twice to the same mode
        // schedules it once.
        added = !(e && std::find(e->modes.begin(), e->modes.end(), m) != e->modes.end());
        AddItem(rl, s, mode);
    }
    // The lock is already released here, so the client's schedule callback may call back into the
    // run loop.
    if (added && s->mContext.schedule) s->mContext.schedule(s->mContext.info, rl, mode);
    Wake(rl);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef s, CFRunLoopMode mode) {
    if (!rl || !AsSource(s)) return;
    bool removed = false;
    {
        Deferred later;
        CFRetain(s); // the cancel callback below needs it alive
        later.objects.push_back(s);
        std::unique_lock<std::mutex> hold(Lock());
        Entry* e = FindEntry(rl, s);
        std::string m = HWStringText(mode);
        // Asked before the removal, so that cancel runs just when the source really was in this
        // mode.
        removed = e && std::find(e->modes.begin(), e->modes.end(), m) != e->modes.end();
        RemoveItem(rl, s, m, later);
        hold.unlock();
        if (removed && s->mContext.cancel) s->mContext.cancel(s->mContext.info, rl, mode);
    }
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef s, CFRunLoopMode mode) {
    if (!rl || !s) return false;
    std::lock_guard<std::mutex> hold(Lock());
    Entry* e = FindEntry(rl, s);
    return e && InMode(rl, *e, HWStringText(mode));
}

// ---- Timers ----

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags, CFIndex order,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
    // NaN is refused because it compares false with every time, so such a timer would never come
    // due.
    if (!callout || std::isnan(fireDate)) return nullptr;
    auto* t = new __CFRunLoopTimer();
    t->mFireDate = fireDate;
    // A negative, infinite or NaN interval becomes 0, which makes the timer fire once.
    t->mInterval = std::isfinite(interval) && interval > 0 ? interval : 0;
    t->mOrder = order;
    t->mCallout = callout;
    if (context) {
        t->mContext = *context;
        // The pointer that retain returns is the one kept, and the destructor later passes it to
        // release.
        if (context->retain) t->mContext.info = const_cast<void*>(context->retain(context->info));
    }
    return t;
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef t) {
    if (!AsTimer(t)) return 0;
    std::lock_guard<std::mutex> hold(Lock());
    return t->mFireDate;
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef t, CFAbsoluteTime fireDate) {
    if (!AsTimer(t) || std::isnan(fireDate)) return;
    CFRunLoopRef rl = nullptr;
    {
        std::lock_guard<std::mutex> hold(Lock());
        if (!t->mValid) return;
        t->mFireDate = fireDate;
        rl = t->mLoop;
        if (rl) Wake(rl); // under the lock: the loop cannot go meanwhile
    }
}

CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef t) {
    return AsTimer(t) ? t->mInterval : 0;
}

Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef t) {
    return AsTimer(t) && t->mInterval > 0;
}

// Takes the timer out of its loop in all modes and for good, since nothing sets mValid back. The
// loop's reference is dropped after unlocking, as that may run the client's release callback.
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef t) {
    if (!AsTimer(t)) return;
    Deferred later;
    std::lock_guard<std::mutex> hold(Lock());
    if (!t->mValid) return;
    t->mValid = false;
    if (t->mLoop) RemoveItem(t->mLoop, t, "", later);
    t->mLoop = nullptr;
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef t) {
    if (!AsTimer(t)) return false;
    std::lock_guard<std::mutex> hold(Lock());
    return t->mValid;
}

// ---- Sources ----

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order,
                                         CFRunLoopSourceContext* context) {
    if (!context || context->version != 0 || !context->perform) return nullptr;
    auto* s = new __CFRunLoopSource();
    s->mOrder = order;
    s->mContext = *context;
    if (context->retain) s->mContext.info = const_cast<void*>(context->retain(context->info));
    return s;
}

// Marks the source without waking a loop. If the loop may be asleep, the caller follows up with
// CFRunLoopWakeUp. Descriptor sources ignore it, as poll decides when they are ready.
void CFRunLoopSourceSignal(CFRunLoopSourceRef s) {
    if (!AsSource(s) || s->mFD) return;
    std::lock_guard<std::mutex> hold(Lock());
    if (s->mValid) s->mSignalled = true;
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef s) {
    if (!AsSource(s)) return;
    Deferred later;
    // The loops may have held the last references. This one keeps the source alive until
    // RunCancels is done.
    CFRetain(s);
    later.objects.push_back(s);
    std::vector<std::pair<CFRunLoopRef, std::string>> cancels;
    {
        std::lock_guard<std::mutex> hold(Lock());
        InvalidateSourceLocked(s, later, cancels);
    }
    RunCancels(s, cancels);
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef s) {
    if (!AsSource(s)) return false;
    std::lock_guard<std::mutex> hold(Lock());
    return s->mValid;
}

CFIndex CFRunLoopSourceGetOrder(CFRunLoopSourceRef s) {
    return AsSource(s) ? s->mOrder : 0;
}

// ---- File descriptors ----

CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef, CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate,
                                           CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context) {
    // A new descriptor object has no callback enabled, so nothing is delivered before
    // CFFileDescriptorEnableCallBacks is called.
    if (fd < 0 || !callout) return nullptr;
    auto* f = new __CFFileDescriptor();
    f->mFD = fd;
    f->mCloseOnInvalidate = closeOnInvalidate;
    f->mCallout = callout;
    if (context) {
        f->mContext = *context;
        if (context->retain) f->mContext.info = context->retain(context->info);
    }
    return f;
}

CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef f) {
    if (!AsFD(f)) return -1;
    std::lock_guard<std::mutex> hold(Lock());
    return f->mValid ? f->mFD : -1;
}

void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags types) {
    if (!AsFD(f)) return;
    std::lock_guard<std::mutex> hold(Lock());
    if (!f->mValid) return;
    f->mEnabled |= types & (kCFFileDescriptorReadCallBack | kCFFileDescriptorWriteCallBack);
    // The poll set was built before the loop went to sleep, so the loop must wake to take in the
    // new events.
    if (f->mSource)
        for (__CFRunLoop* rl : LoopsOf(f->mSource))
            Wake(rl);
}

void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef f, CFOptionFlags types) {
    if (!AsFD(f)) return;
    std::lock_guard<std::mutex> hold(Lock());
    // No wake is needed: WaitAndHandle masks what poll reports with mEnabled before it calls out.
    f->mEnabled &= ~types;
}

void CFFileDescriptorInvalidate(CFFileDescriptorRef f) {
    if (!AsFD(f)) return;
    Deferred later;
    CFRetain(f);
    later.objects.push_back(f);
    std::vector<std::pair<CFRunLoopRef, std::string>> cancels;
    __CFRunLoopSource* s = nullptr;
    {
        std::lock_guard<std::mutex> hold(Lock());
        if (!f->mValid) return;
        f->mValid = false;
        f->mEnabled = 0;
        // mValid is already false, so the destructor will not close the number again.
        if (f->mCloseOnInvalidate) ::close(f->mFD);
        s = f->mSource;
        if (s) {
            // mSource is not a retained pointer, so a reference is taken to keep the source usable
            // after the loops let go of it.
            CFRetain(s);
            later.objects.push_back(s);
            InvalidateSourceLocked(s, later, cancels);
        }
    }
    if (s) RunCancels(s, cancels);
}

Boolean CFFileDescriptorIsValid(CFFileDescriptorRef f) {
    if (!AsFD(f)) return false;
    std::lock_guard<std::mutex> hold(Lock());
    return f->mValid;
}

CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef, CFFileDescriptorRef f,
                                                       CFIndex order) {
    if (!AsFD(f)) return nullptr;
    std::lock_guard<std::mutex> hold(Lock());
    if (!f->mValid) return nullptr;
    // While a source is valid it is handed out again with one more reference, and the order asked
    // for is ignored. Once it has been invalidated, a new one takes its place.
    if (f->mSource && f->mSource->mValid) {
        CFRetain(f->mSource);
        return f->mSource;
    }
    auto* s = new __CFRunLoopSource();
    s->mOrder = order;
    s->mFD = f;
    CFRetain(f);
    f->mSource = s;
    return s;
}
} // extern "C"

// Never called with the lock held: every release inside this file is deferred.
__CFRunLoopSource::~__CFRunLoopSource() {
    if (mFD) {
        {
            std::lock_guard<std::mutex> hold(Lock());
            // An invalidated source may die after a newer one has taken its place; the test keeps
            // it from clearing the newer pointer.
            if (mFD->mSource == this) mFD->mSource = nullptr;
        }
        // Outside the lock, since this may destroy the descriptor object and run its release
        // callback.
        CFRelease(mFD);
    }
    if (mContext.release) mContext.release(mContext.info);
}

// ---- Running ----

namespace {
CFTimeInterval Now() {
    return CFAbsoluteTimeGetCurrent();
}

// A test's manual clock (HWClockSetManual) is in use; only the test build has one.
bool ClockIsManual() {
#ifdef HW_TESTING
    return HWClockIsManual();
#else
    return false;
#endif
}

// The caller holds the lock. An idle source or a timer far in the future still counts as content.
bool ModeEmpty(const __CFRunLoop* rl, const std::string& mode) {
    for (const Entry& e : rl->mEntries)
        if (InMode(rl, e, mode)) return false;
    return true;
}

// Fires every timer of mode whose date has passed, earliest first. True when one fired.
bool FireTimers(__CFRunLoop* rl, const std::string& mode) {
    struct Due {
        __CFRunLoopTimer* timer;
        CFAbsoluteTime date;
        CFIndex order;
    };
    std::vector<Due> due;
    Deferred later;
    CFAbsoluteTime now = Now();
    {
        std::lock_guard<std::mutex> hold(Lock());
        for (const Entry& e : rl->mEntries)
            if (__CFRunLoopTimer* t = AsTimer(e.item))
                if (t->mValid && t->mFireDate <= now && InMode(rl, e, mode)) {
                    CFRetain(t);
                    later.objects.push_back(t);
                    due.push_back(Due{t, t->mFireDate, t->mOrder});
                }
    }
    // Equal dates go by order, and equal orders keep the sequence in which the timers joined the
    // loop.
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
        return a.date != b.date ? a.date < b.date : a.order < b.order;
    });
    bool fired = false;
    for (const Due& d : due) {
        __CFRunLoopTimer* t = d.timer;
        {
            std::lock_guard<std::mutex> hold(Lock());
            // An earlier callout may have moved, removed or invalidated it.
            const Entry* e = FindEntry(rl, t);
            // A callout may also have run the loop in a nested call that fired this timer already;
            // its date then lies past now and it is skipped.
            if (!t->mValid || t->mFireDate > now || !e || !InMode(rl, *e, mode)) continue;
            if (t->mInterval > 0) {
                // Moves to the next date on the timer's own grid and skips those missed. With date
                // 10, interval 2 and now 15 it adds floor(2.5) + 1 = 3 steps and lands on 16;
                // fired exactly on time it lands on 12.
                double steps = std::floor((now - t->mFireDate) / t->mInterval) + 1;
                // The date moves before the callout, so a date the callout sets is not
                // overwritten.
                t->mFireDate += steps * t->mInterval;
            }
        }
        t->mCallout(t, t->mContext.info);
        fired = true;
        if (t->mInterval <= 0) CFRunLoopTimerInvalidate(t);
    }
    return fired;
}

// Performs the signalled sources of mode, in ascending order. True when one was performed.
bool PerformSources(__CFRunLoop* rl, const std::string& mode) {
    std::vector<__CFRunLoopSource*> ready;
    Deferred later;
    {
        std::lock_guard<std::mutex> hold(Lock());
        for (const Entry& e : rl->mEntries)
            if (__CFRunLoopSource* s = AsSource(e.item))
                if (s->mValid && !s->mFD && s->mSignalled && InMode(rl, e, mode)) {
                    CFRetain(s);
                    later.objects.push_back(s);
                    ready.push_back(s);
                }
    }
    std::stable_sort(ready.begin(), ready.end(),
                     [](auto* a, auto* b) { return a->mOrder < b->mOrder; });
    bool performed = false;
    for (__CFRunLoopSource* s : ready) {
        {
            std::lock_guard<std::mutex> hold(Lock());
            const Entry* e = FindEntry(rl, s);
            // Signalled is asked again because a nested run, or another loop holding the same
            // source, may have performed it since.
            if (!s->mValid || !s->mSignalled || !e || !InMode(rl, *e, mode)) continue;
            // Cleared before perform runs, so a signal raised during the callback is kept for the
            // next pass.
            s->mSignalled = false;
        }
        s->mContext.perform(s->mContext.info);
        performed = true;
    }
    return performed;
}

// Sleeps in poll for at most timeoutMs (-1: no limit), then calls back the ready
// descriptors of mode. True when one was called back.
bool WaitAndHandle(__CFRunLoop* rl, const std::string& mode, int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<__CFFileDescriptor*> owners;
    Deferred later;
    {
        std::lock_guard<std::mutex> hold(Lock());
        // The wake descriptor takes slot 0, so the events for owners[i] are in fds[i + 1]. The two
        // lists must grow together.
        fds.push_back(pollfd{rl->mWakeFD, POLLIN, 0});
        for (const Entry& e : rl->mEntries)
            if (__CFRunLoopSource* s = AsSource(e.item))
                if (s->mValid && s->mFD && s->mFD->mValid && s->mFD->mEnabled &&
                    InMode(rl, e, mode)) {
                    short events = 0;
                    if (s->mFD->mEnabled & kCFFileDescriptorReadCallBack) events |= POLLIN;
                    if (s->mFD->mEnabled & kCFFileDescriptorWriteCallBack) events |= POLLOUT;
                    // Keeps the descriptor object alive while poll and the callouts run without
                    // the lock.
                    CFRetain(s->mFD);
                    later.objects.push_back(s->mFD);
                    owners.push_back(s->mFD);
                    fds.push_back(pollfd{s->mFD->mFD, events, 0});
                }
        // A poll with timeout 0 does not sleep, so it does not count as waiting.
        rl->mWaiting = timeoutMs != 0;
    }
    int n;
    do {
        n = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
    } while (n < 0 && errno == EINTR && timeoutMs < 0);
    rl->mWaiting = false;
    if (n <= 0) return false;
    if (fds[0].revents) {
        UInt64 count;
        // The read sets the counter back to zero, so wakes that piled up count as one. It comes
        // before the callouts, so a wake made by one of them stays pending for the next poll.
        ssize_t r = ::read(rl->mWakeFD, &count, sizeof count);
        (void)r;
    }
    bool handled = false;
    for (size_t i = 0; i < owners.size(); ++i) {
        short rev = fds[i + 1].revents;
        if (!rev) continue;
        __CFFileDescriptor* f = owners[i];
        CFOptionFlags types = 0;
        {
            std::lock_guard<std::mutex> hold(Lock());
            if (!f->mValid) continue;
            // Hang-up and error count as readable, so that the client reads and learns of them.
            // Error also counts as writable, hang-up does not.
            if (rev & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                types |= kCFFileDescriptorReadCallBack;
            if (rev & (POLLOUT | POLLERR | POLLNVAL)) types |= kCFFileDescriptorWriteCallBack;
            // A kind disabled since the poll set was built is dropped here; when none is left the
            // callout is skipped.
            types &= f->mEnabled;
            // Disarmed before the callout, so that the callout can enable it again for the next
            // event.
            f->mEnabled &= ~types; // one-shot until enabled again
        }
        if (!types) continue;
        f->mCallout(f, types, f->mContext.info);
        handled = true;
    }
    return handled;
}

// Reading the flag also clears it, so one stop ends one run: the innermost takes it and an outer
// run goes on.
bool TakeStop(__CFRunLoop* rl) {
    std::lock_guard<std::mutex> hold(Lock());
    bool stop = rl->mStopRequested;
    rl->mStopRequested = false;
    return stop;
}

// Milliseconds until the next timer of mode or the run's end, rounded up; 0 when a source is
// already signalled or the clock is manual.
int WaitFor(__CFRunLoop* rl, const std::string& mode, CFAbsoluteTime end) {
    if (ClockIsManual()) return 0;
    CFAbsoluteTime until = end;
    {
        std::lock_guard<std::mutex> hold(Lock());
        // The flag is left set, so that TakeStop finds it after the poll.
        if (rl->mStopRequested) return 0;
        for (const Entry& e : rl->mEntries) {
            if (!InMode(rl, e, mode)) continue;
            if (__CFRunLoopTimer* t = AsTimer(e.item)) {
                if (t->mValid) until = std::min(until, t->mFireDate);
            } else if (__CFRunLoopSource* s = AsSource(e.item)) {
                if (s->mValid && s->mSignalled) return 0;
            }
        }
    }
    // Rounding down would wake the loop just before the timer is due and make it spin. With 0.4 ms
    // left the result is 1.
    double ms = std::ceil((until - Now()) * 1000.0);
    // Written as a negation so that NaN, like a time already past, gives 0.
    if (!(ms > 0)) return 0;
    // Infinity lands here too. It asks poll for a wait without limit, and the cut also keeps the
    // conversion to int in range.
    return ms > 1e9 ? -1 : int(ms);
}
} // namespace

extern "C" CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode modeName, CFTimeInterval seconds,
                                                 Boolean returnAfterSourceHandled) {
    __CFRunLoop* rl = CFRunLoopGetCurrent();
    std::string mode = HWStringText(modeName);
    // The common modes name a set, not a mode that can be run.
    if (mode.empty() || mode == kCommon) return kCFRunLoopRunFinished;
    // With 0 the run does not block, but it still polls the descriptors once.
    if (std::isnan(seconds) || seconds < 0) seconds = 0;
    {
        std::lock_guard<std::mutex> hold(Lock());
        if (ModeEmpty(rl, mode)) return kCFRunLoopRunFinished;
        rl->mModeStack.push_back(mode);
    }
    // Takes the mode off the stack on each way out from here on. A return made inside a block that
    // holds the lock is fine: the inner guard goes first, then this one locks.
    struct Pop {
        __CFRunLoop* rl;
        ~Pop() {
            std::lock_guard<std::mutex> hold(Lock());
            rl->mModeStack.pop_back();
        }
    } pop{rl};

    const CFAbsoluteTime end = seconds > 1e12 ? INFINITY : Now() + seconds;
    // The time limit is not looked at in the first pass. A run of 0 seconds thus fires what is
    // due, polls once, and serves timers and sources again before it reports a timeout.
    for (bool first = true;; first = false) {
        // Asked after the places where client code or another thread may have asked for a stop: on
        // entry and later passes, after timers and sources, and after the poll.
        if (TakeStop(rl)) return kCFRunLoopRunStopped;
        bool handled = FireTimers(rl, mode);
        // PerformSources stands on the left so that it runs even when a timer has already fired.
        handled = PerformSources(rl, mode) || handled;
        if (TakeStop(rl)) return kCFRunLoopRunStopped;
        if (handled && returnAfterSourceHandled) return kCFRunLoopRunHandledSource;
        {
            std::lock_guard<std::mutex> hold(Lock());
            // Callbacks may have removed the last item, and then nothing in this mode is left to
            // wait for.
            if (ModeEmpty(rl, mode)) return kCFRunLoopRunFinished;
        }
        // A manual clock does not move by itself, so a further pass would only spin.
        if (!first && (Now() >= end || ClockIsManual())) return kCFRunLoopRunTimedOut;
        int timeout = WaitFor(rl, mode, end);
        handled = WaitAndHandle(rl, mode, timeout);
        if (TakeStop(rl)) return kCFRunLoopRunStopped;
        if (handled && returnAfterSourceHandled) return kCFRunLoopRunHandledSource;
    }
}

// Starts again after a timeout, so the finite limit does not end it. It returns on a stop or when
// the default mode has nothing in it.
extern "C" void CFRunLoopRun(void) {
    for (;;) {
        CFRunLoopRunResult r = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false);
        if (r == kCFRunLoopRunStopped || r == kCFRunLoopRunFinished) return;
    }
}

// ---- The clock ----

namespace {
#ifdef HW_TESTING
std::atomic<bool> sManual{false};
std::atomic<double> sManualNow{0};
#endif

double Seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
} // namespace

// The wall clock read once, then carried forward by the monotonic clock: a change of the
// system time neither holds back nor rushes the timers that are waiting.
extern "C" CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
#ifdef HW_TESTING
    if (sManual.load()) return sManualNow.load();
#endif
    // Worked out on the first call and then fixed; a static local is initialised once even when
    // several threads arrive together. Adding the present monotonic reading gives the current
    // time.
    static const double sOffset = Seconds(CLOCK_REALTIME) - 978307200.0 - Seconds(CLOCK_MONOTONIC);
    return sOffset + Seconds(CLOCK_MONOTONIC);
}

#ifdef HW_TESTING
// The test build's manual clock (testing/CoreFoundation/HWCoreFoundationTesting.h).
extern "C" void HWClockSetManual(CFAbsoluteTime now) {
    // The time is stored before the switch, so a thread that sees the manual clock in use also
    // sees its time.
    sManualNow.store(now);
    sManual.store(true);
    std::lock_guard<std::mutex> hold(Lock());
    // Loops asleep on a timeout taken from the system clock must wake to notice the change.
    for (__CFRunLoop* rl : AllLoops())
        Wake(rl);
}

extern "C" void HWClockAdvance(CFTimeInterval seconds) {
    // Refusing negative steps means that advancing cannot turn the clock back.
    if (!sManual.load() || !std::isfinite(seconds) || seconds < 0) return;
    double cur = sManualNow.load();
    // On failure the exchange reloads cur, so the step is added to the newest value and two
    // threads advancing at once both count.
    while (!sManualNow.compare_exchange_weak(cur, cur + seconds)) {
    }
    std::lock_guard<std::mutex> hold(Lock());
    for (__CFRunLoop* rl : AllLoops())
        Wake(rl);
}

extern "C" void HWClockUseSystem(void) {
    // The last manual time stays stored but is no longer read, and the wake makes the loops
    // measure by the system clock again.
    sManual.store(false);
    std::lock_guard<std::mutex> hold(Lock());
    for (__CFRunLoop* rl : AllLoops())
        Wake(rl);
}

extern "C" Boolean HWClockIsManual(void) {
    return sManual.load();
}
#endif
