// Run loops: one per thread, run in a named mode; timers, signalled sources and
// file-descriptor sources, each added for one or more modes. A waiting run loop sleeps in
// poll(2) on its descriptors, its own wake-up descriptor and the earliest timer deadline,
// so an idle thread uses no CPU.
//
// Modes are strings compared by value. kCFRunLoopCommonModes is not a mode one runs: an item
// added for it is in every mode of the loop's common set, which starts as the default mode
// and the event-tracking mode (kHWRunLoopEventTrackingMode, the mode a toolkit runs while
// the pointer holds a control) and grows with CFRunLoopAddCommonMode.
//
// Callbacks (timer callouts, source performs, descriptor callouts) run on the run loop's
// own thread, inside CFRunLoopRunInMode, with no lock of the run loop held: they may add,
// remove, invalidate, stop, or run the loop again (a nested run).
#pragma once
#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFDate.h"
#include "CoreFoundation/CFString.h"

using CFRunLoopRef = struct __CFRunLoop*;
using CFRunLoopTimerRef = struct __CFRunLoopTimer*;
using CFRunLoopSourceRef = struct __CFRunLoopSource*;
using CFRunLoopMode = CFStringRef;

enum CFRunLoopRunResult : SInt32 {
    kCFRunLoopRunFinished = 1,      // the mode has no timer and no source
    kCFRunLoopRunStopped = 2,       // CFRunLoopStop
    kCFRunLoopRunTimedOut = 3,      // the run's time is up
    kCFRunLoopRunHandledSource = 4, // returnAfterSourceHandled, and a source was handled
};

struct CFRunLoopTimerContext {
    CFIndex version; // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
};
using CFRunLoopTimerCallBack = void (*)(CFRunLoopTimerRef timer, void* info);

// A version-0 source: performed on a pass after CFRunLoopSourceSignal.
struct CFRunLoopSourceContext {
    CFIndex version; // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
    Boolean (*equal)(const void* info1, const void* info2);
    CFHashCode (*hash)(const void* info);
    void (*schedule)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);
    void (*cancel)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);
    void (*perform)(void* info);
};

extern "C" {
extern const CFRunLoopMode kCFRunLoopDefaultMode; // "kCFRunLoopDefaultMode"
extern const CFRunLoopMode kCFRunLoopCommonModes; // "kCFRunLoopCommonModes"
// Addition of this platform: the event-tracking mode, "NSEventTrackingRunLoopMode", which
// the toolkit names NSEventTrackingRunLoopMode. One of the common modes.
extern const CFRunLoopMode kHWRunLoopEventTrackingMode;

CFTypeID CFRunLoopGetTypeID(void);

// Any thread: that thread's run loop, made on first use and kept until the thread ends.
// The reference is not the caller's to release; CFRetain it to keep it past the thread.
CFRunLoopRef CFRunLoopGetCurrent(void);
// Any thread: the run loop of the process's main thread; null until that thread has one.
CFRunLoopRef CFRunLoopGetMain(void);

// The run loop's own thread. Runs the loop in mode for at most seconds (0: a single pass
// that does not wait). Each pass fires the due timers, performs the signalled sources and
// calls back the descriptors that are ready, then sleeps until the next of: a descriptor
// ready, a wake-up, the earliest timer, the end of the run. Returns at once with
// kCFRunLoopRunFinished when the mode holds no timer and no source; with kCFRunLoopRunStopped
// after CFRunLoopStop (also one made before the run began); with kCFRunLoopRunHandledSource
// after the first pass that handled a source, timer or descriptor when
// returnAfterSourceHandled is true. Runs nest: a callback may run the loop again, in any mode.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled);
// The run loop's own thread. Runs in the default mode until stopped or finished.
void CFRunLoopRun(void);
// Any thread. Ends the innermost run of rl (or the next run, if none is in progress).
void CFRunLoopStop(CFRunLoopRef rl);
// Any thread. Makes a waiting rl look at its timers and sources again.
void CFRunLoopWakeUp(CFRunLoopRef rl);
// Any thread. True while rl sleeps in poll.
Boolean CFRunLoopIsWaiting(CFRunLoopRef rl);
// Any thread. The mode of rl's innermost run (the caller releases it), or null.
CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef rl);
// Any thread. Adds mode to rl's common modes; every item added for the common modes joins it.
void CFRunLoopAddCommonMode(CFRunLoopRef rl, CFRunLoopMode mode);

// Any thread. The run loop retains what is added and releases it when it is removed,
// invalidated or when the loop goes. Adding an item twice for a mode changes nothing.
void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);

// Timers. Any thread. A timer fires once its date has passed; one with an interval > 0
// then moves to the next date after now on its grid (missed firings are skipped), one
// without is invalidated after it fires. A timer belongs to one run loop.
CFTypeID CFRunLoopTimerGetTypeID(void);
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags flags, CFIndex order,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context);
CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);
// Wakes the timer's run loop so that a sleeping loop waits for the new date.
void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate);
CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef timer);
// Removes the timer from its run loop for good; it never fires again. Safe in its callout.
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);

// Sources. Any thread. A signalled source is performed once on the next pass of a run loop
// it is in, in a mode it is in; the signaller wakes the loop with CFRunLoopWakeUp.
// Sources are performed in ascending order.
CFTypeID CFRunLoopSourceGetTypeID(void);
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator, CFIndex order,
                                         CFRunLoopSourceContext* context);
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
// Removes the source from every run loop (calling cancel for each mode); it is never
// performed again. Safe in its own perform.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);
CFIndex CFRunLoopSourceGetOrder(CFRunLoopSourceRef source);
}
