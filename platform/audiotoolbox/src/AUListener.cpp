// The parameter and event listener service. Every change is queued per listener under one
// service lock and delivered by the listener's timer on its own run loop; the lock is never
// held while a client's callback runs, so a callback may set parameters, remove
// registrations or dispose of its own listener.
#include "HostInternal.h"
#include "AudioToolbox/AudioUnitUtilities.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

// Evaluates the call once and returns its status from the enclosing function if it failed, so it
// fits only functions that return OSStatus. The do/while keeps it a single statement.
#define HW_TRY(expr)                                                                               \
    do {                                                                                           \
        if (OSStatus hw_st = (expr); hw_st != noErr) return hw_st;                                 \
    } while (0)

namespace {
// Far enough that an idle listener's timer never fires, near enough to stay finite.
constexpr CFTimeInterval kIdle = 1e9;

// All fields together are the identity: one object may watch the same parameter for values and for
// gestures as separate registrations.
struct Registration {
    void* object;
    AudioUnitEventType type; // value change, begin or end gesture
    AudioUnitParameter parameter;
};

// Holds a copy of the registration, not a reference, so adding to or erasing from regs cannot
// disturb what is queued.
struct Pending {
    Registration reg;
    AudioUnitParameterValue value;
    // For a value change, the time of the first unsent change plus the interval. Later changes
    // that merge into it do not move it.
    CFAbsoluteTime due;
    UInt64 hostTime;
};

bool SameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b) {
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID &&
           a.mScope == b.mScope && a.mElement == b.mElement;
}

bool SameRegistration(const Registration& a, const Registration& b) {
    return a.object == b.object && a.type == b.type && SameParameter(a.parameter, b.parameter);
}

// Monotonic nanoseconds for the event callback's time stamp. Due times use CFAbsoluteTime instead,
// because the run loop timer is set in that clock.
UInt64 HostTime() {
    return UInt64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}
} // namespace

// The creating call sets one of the two procs, and Deliver picks the callback form by whether proc
// is set. Apart from the fields fixed at creation, everything is read and written under the
// service lock.
struct HWListener {
    AUParameterListenerProc proc = nullptr;
    AUEventListenerProc eventProc = nullptr;
    void* userData = nullptr;
    CFRunLoopRef loop = nullptr; // retained
    CFRunLoopTimerRef timer = nullptr;
    CFTimeInterval interval = 0;
    std::vector<Registration> regs;
    std::deque<Pending> queue; // in order of first change
    // Lets Deliver see, after a callback returns, that the listener was disposed while the lock
    // was free.
    bool disposed = false;
};

namespace {
// Allocated once and never freed, so calls made while static objects are being destroyed at exit
// still find a usable lock.
std::mutex& ServiceLock() {
    static auto* m = new std::mutex();
    return *m;
}
// Guarded by ServiceLock. Membership is what makes a listener handle valid.
std::vector<HWListener*>& Listeners() {
    static auto* v = new std::vector<HWListener*>();
    return *v;
}

// Compares addresses without following l, so a handle to a freed listener can be tested. The
// caller must hold the lock.
bool Live(const HWListener* l) {
    const auto& all = Listeners();
    return l && std::find(all.begin(), all.end(), l) != all.end();
}

// Re-arms the earliest due time of l's queue on its timer (lock held).
void Reschedule(HWListener* l) {
    // With an empty queue this far date stays and the timer is parked. A due time already past
    // makes the timer fire at the run loop's next chance.
    CFAbsoluteTime next = CFAbsoluteTimeGetCurrent() + kIdle;
    for (const Pending& p : l->queue)
        next = std::min(next, p.due);
    CFRunLoopTimerSetNextFireDate(l->timer, next);
}

// Queues one value change or gesture for every registration of every listener that it
// reaches (lock held).
void QueueLocked(HWListener* sender, void* sendingObject, AudioUnitEventType type,
                 const AudioUnitParameter& p, AudioUnitParameterValue value) {
    // One time for the whole pass, so all listeners reached by this change count their interval
    // from the same instant.
    CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    UInt64 hostTime = HostTime();
    for (HWListener* l : Listeners()) {
        bool queued = false;
        for (const Registration& r : l->regs) {
            if (r.type != type || !SameParameter(r.parameter, p)) continue;
            // Leaves out only the registration that made the change. Other objects of the sending
            // listener still hear of it, and so does a registration with a null object.
            if (l == sender && r.object && r.object == sendingObject) continue;
            // The last item queued for this registration's parameter decides: a value still
            // waiting takes the new value; after a gesture a new value waits behind it.
            auto last = std::find_if(l->queue.rbegin(), l->queue.rend(), [&](const Pending& q) {
                // Matches on object and parameter but not on type, since a gesture in between must
                // stop the merging. With begin, 0.5 queued, a new 0.7 replaces 0.5; with begin,
                // 0.5, end queued, 0.7 is appended after end.
                return q.reg.object == r.object && SameParameter(q.reg.parameter, p);
            });
            if (type == kAUEventType_ParameterValueChange) {
                if (last != l->queue.rend() &&
                    last->reg.type == kAUEventType_ParameterValueChange) {
                    // Due time and host time stay those of the first change, so a steady stream
                    // cannot postpone delivery. With an interval of 0.1, changes at 0.00, 0.04 and
                    // 0.08 give one callback due at 0.10 with the third value.
                    last->value = value;
                    continue;
                }
                l->queue.push_back(Pending{r, value, now + l->interval, hostTime});
            } else {
                // A gesture does not wait for the interval, yet must not overtake values queued
                // before it. If a value is due at 10.10 and the gesture ends at 10.02, the end is
                // also due at 10.10 and follows by queue order.
                CFAbsoluteTime due = now;
                for (const Pending& q : l->queue)
                    if (SameParameter(q.reg.parameter, p)) due = std::max(due, q.due);
                l->queue.push_back(Pending{r, 0.0f, due, hostTime});
            }
            queued = true;
        }
        // Merged values change no due time, so the timer needs setting only when an item was
        // added.
        if (queued) Reschedule(l);
    }
}

// The listener's timer, on its run loop in its mode: delivers what is due, in queue order.
void Deliver(CFRunLoopTimerRef, void* info) {
    auto* l = static_cast<HWListener*>(info);
    std::unique_lock<std::mutex> hold(ServiceLock());
    // Taken once, so that what callbacks queue with a later due time waits for another firing
    // instead of keeping this loop going.
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    // The search starts over on each round because a callback may have changed the queue while the
    // lock was free; no iterator survives the unlock.
    for (;;) {
        // Returns without Reschedule, since the disposing call invalidates the timer.
        if (l->disposed) return;
        auto it = std::find_if(l->queue.begin(), l->queue.end(),
                               [&](const Pending& p) { return p.due <= now; });
        if (it == l->queue.end()) break;
        // Copied and erased before the unlock, so the item is delivered once and stays intact
        // whatever the callback does to the queue.
        Pending p = *it;
        l->queue.erase(it);
        hold.unlock();
        if (l->proc) {
            l->proc(l->userData, p.reg.object, &p.reg.parameter, p.value);
        } else {
            AudioUnitEvent e{};
            e.mEventType = p.reg.type;
            e.mArgument.mParameter = p.reg.parameter;
            l->eventProc(l->userData, p.reg.object, &e, p.hostTime, p.value);
        }
        hold.lock();
    }
    // The timer's own repeat is kIdle away, so items not yet due would be stranded without this.
    Reschedule(l);
}

// The timer owns the listener's memory: it goes when the timer goes, which is after any
// delivery in progress has returned.
void ReleaseListener(const void* info) {
    delete static_cast<const HWListener*>(info);
}

OSStatus Create(AUParameterListenerProc proc, AUEventListenerProc eventProc, void* userData,
                CFRunLoopRef loop, CFStringRef mode, Float32 interval, HWListener** out) {
    if (out) *out = nullptr;
    // The finite test also turns away NaN, which would pass the comparison with zero and spoil
    // every due time.
    if ((!proc && !eventProc) || !loop || !mode || !out || !std::isfinite(interval) || interval < 0)
        return kAudio_ParamError;
    HW_FAULT_POINT(kHWFault_ListenerCreate);
    auto* l = new HWListener();
    l->proc = proc;
    l->eventProc = eventProc;
    l->userData = userData;
    l->loop = static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(loop)));
    l->interval = CFTimeInterval(interval);
    // There is no retain callback, so the timer takes over l as it is, and ReleaseListener deletes
    // it.
    CFRunLoopTimerContext ctx{0, l, nullptr, ReleaseListener, nullptr};
    // Repeating, because Core Foundation invalidates a one-shot timer after it fires and it could
    // not be armed again.
    l->timer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + kIdle, kIdle, 0, 0,
                                    Deliver, &ctx);
    CFRunLoopAddTimer(loop, l->timer, mode);
    std::lock_guard<std::mutex> hold(ServiceLock());
    // Listed last: QueueLocked may reach the listener from another thread at once, and Reschedule
    // needs its timer.
    Listeners().push_back(l);
    *out = l;
    return noErr;
}

OSStatus Add(HWListener* l, const Registration& r) {
    if (!l || !r.parameter.mAudioUnit) return kAudio_ParamError;
    HW_FAULT_POINT(kHWFault_AddParameter);
    std::lock_guard<std::mutex> hold(ServiceLock());
    if (!Live(l)) return kAudio_ParamError;
    // Checked under the service lock: an instance disposed meanwhile has either not yet
    // dropped its registrations (and drops this one too) or is no longer live here.
    if (!HWLiveInstance(r.parameter.mAudioUnit)) return kAudioUnitErr_InvalidParameter;
    // Adding the same registration twice succeeds but stores one, so a change is not delivered
    // twice and a single Remove undoes it.
    for (const Registration& have : l->regs)
        if (SameRegistration(have, r)) return noErr;
    l->regs.push_back(r);
    return noErr;
}

OSStatus Remove(HWListener* l, const Registration& r) {
    if (!l) return kAudio_ParamError;
    HW_FAULT_POINT(kHWFault_RemoveParameter);
    std::lock_guard<std::mutex> hold(ServiceLock());
    if (!Live(l)) return kAudio_ParamError;
    auto it = std::find_if(l->regs.begin(), l->regs.end(),
                           [&](const Registration& have) { return SameRegistration(have, r); });
    if (it == l->regs.end()) return kAudioUnitErr_InvalidParameter;
    l->regs.erase(it);
    // Drops waiting deliveries too, so none starts after this returns; one already taken off the
    // queue by Deliver may still be running. The timer is left alone: an early firing finds
    // nothing due and sets it again.
    std::erase_if(l->queue, [&](const Pending& p) { return SameRegistration(p.reg, r); });
    return noErr;
}

OSStatus NotifyCurrent(HWListener* sender, void* object, const AudioUnitParameter* p) {
    AudioUnitParameterValue v = 0;
    // Read before locking, because this enters the component. If that called back into this
    // service, the non-recursive lock would deadlock.
    HW_TRY(AudioUnitGetParameter(p->mAudioUnit, p->mParameterID, p->mScope, p->mElement, &v));
    std::lock_guard<std::mutex> hold(ServiceLock());
    QueueLocked(sender, object, kAUEventType_ParameterValueChange, *p, v);
    return noErr;
}
} // namespace

// Called when an instance is disposed, after it has left the live set; Add relies on that order.
// Queued items go as well, so no later delivery names the dead unit.
void HWListenerForgetInstance(AudioUnit unit) {
    std::lock_guard<std::mutex> hold(ServiceLock());
    for (HWListener* l : Listeners()) {
        std::erase_if(l->regs,
                      [&](const Registration& r) { return r.parameter.mAudioUnit == unit; });
        std::erase_if(l->queue,
                      [&](const Pending& p) { return p.reg.parameter.mAudioUnit == unit; });
    }
}

extern "C" {

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* userData, CFRunLoopRef loop,
                          CFStringRef mode, Float32 interval, AUParameterListenerRef* out) {
    return Create(proc, nullptr, userData, loop, mode, interval, out);
}

OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* refCon, CFRunLoopRef loop,
                               CFStringRef mode, Float32 interval, Float32,
                               AUEventListenerRef* out) {
    return Create(nullptr, proc, refCon, loop, mode, interval, out);
}

OSStatus AUListenerDispose(AUParameterListenerRef l) {
    if (!l) return kAudio_ParamError;
    HW_FAULT_POINT(kHWFault_ListenerDispose);
    CFRunLoopTimerRef timer = nullptr;
    CFRunLoopRef loop = nullptr;
    {
        std::lock_guard<std::mutex> hold(ServiceLock());
        if (!Live(l)) return kAudio_ParamError;
        auto& all = Listeners();
        all.erase(std::find(all.begin(), all.end(), l));
        l->disposed = true;
        l->regs.clear();
        l->queue.clear();
        // Copied out because l may be gone once the timer is invalidated.
        timer = l->timer;
        loop = l->loop;
    }
    // The last release of the timer frees the listener, perhaps right here.
    CFRunLoopTimerInvalidate(timer);
    // Balances the CFRetain in Create; the next line gives up the reference from
    // CFRunLoopTimerCreate.
    CFRelease(loop);
    CFRelease(timer);
    return noErr;
}

OSStatus AUListenerAddParameter(AUParameterListenerRef l, void* object,
                                const AudioUnitParameter* p) {
    if (!p) return kAudio_ParamError;
    return Add(l, Registration{object, kAUEventType_ParameterValueChange, *p});
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef l, void* object,
                                   const AudioUnitParameter* p) {
    if (!p) return kAudio_ParamError;
    return Remove(l, Registration{object, kAUEventType_ParameterValueChange, *p});
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef l, void* object, const AudioUnitEvent* e) {
    if (!e) return kAudio_ParamError;
    // Checked before mParameter is read, since mArgument is a union that holds a parameter only
    // for value changes and gestures.
    if (e->mEventType > kAUEventType_EndParameterChangeGesture)
        return kAudioUnitErr_InvalidPropertyValue;
    return Add(l, Registration{object, e->mEventType, e->mArgument.mParameter});
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef l, void* object,
                                        const AudioUnitEvent* e) {
    if (!e) return kAudio_ParamError;
    if (e->mEventType > kAUEventType_EndParameterChangeGesture)
        return kAudioUnitErr_InvalidPropertyValue;
    return Remove(l, Registration{object, e->mEventType, e->mArgument.mParameter});
}

OSStatus AUParameterSet(AUParameterListenerRef sender, void* object, const AudioUnitParameter* p,
                        AudioUnitParameterValue value, UInt32 bufferOffset) {
    if (!p) return kAudio_ParamError;
    HW_FAULT_POINT(kHWFault_ParameterSet);
    // A failed set returns here and no listener hears of it. On success listeners get the value
    // passed in, whereas the notify calls read it back from the unit.
    HW_TRY(AudioUnitSetParameter(p->mAudioUnit, p->mParameterID, p->mScope, p->mElement, value,
                                 bufferOffset));
    std::lock_guard<std::mutex> hold(ServiceLock());
    QueueLocked(sender, object, kAUEventType_ParameterValueChange, *p, value);
    return noErr;
}

OSStatus AUParameterListenerNotify(AUParameterListenerRef sender, void* object,
                                   const AudioUnitParameter* p) {
    if (!p) return kAudio_ParamError;
    HW_FAULT_POINT(kHWFault_ParameterNotify);
    return NotifyCurrent(sender, object, p);
}

OSStatus AUEventListenerNotify(AUEventListenerRef sender, void* object, const AudioUnitEvent* e) {
    if (!e) return kAudio_ParamError;
    HW_FAULT_POINT(kHWFault_EventNotify);
    switch (e->mEventType) {
    case kAUEventType_ParameterValueChange:
        return NotifyCurrent(sender, object, &e->mArgument.mParameter);
    case kAUEventType_BeginParameterChangeGesture:
    case kAUEventType_EndParameterChangeGesture: {
        // Gestures make no call on the unit, so liveness is tested here; for value changes
        // AudioUnitGetParameter does it.
        if (!HWLiveInstance(e->mArgument.mParameter.mAudioUnit))
            return kAudioUnitErr_InvalidParameter;
        std::lock_guard<std::mutex> hold(ServiceLock());
        QueueLocked(sender, object, e->mEventType, e->mArgument.mParameter, 0.0f);
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidPropertyValue;
    }
}

#ifdef HW_TESTING
// Counts queue items, not changes: values merged into one item count once. A listener no longer
// live gives 0.
UInt32 HWListenerPendingCount(AUParameterListenerRef l) {
    std::lock_guard<std::mutex> hold(ServiceLock());
    return Live(l) ? UInt32(l->queue.size()) : 0;
}
#endif
}
