// Run loops: passes, modes, timers on a manual clock, signalled and descriptor sources,
// stop and wake-up across threads, nested runs.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/HWCoreFoundationTesting.h>
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
// Drives the calling thread's run loop and checks which callbacks run, in which mode and with
// which result. Timer tests mostly freeze time at a fixed start and move it by hand, then make a
// zero-second pass. Tests with a second thread use the real clock and act only once the loop
// reports that it is waiting. The loop outlives a single test, so the helper objects add their
// timer or source on construction and invalidate it on destruction. Anything left behind would
// show up in later passes.
constexpr CFAbsoluteTime kT0 = 1000.0;

// Puts the system clock back on scope exit, even when a failed ASSERT leaves the test early. The
// tests that really sleep depend on that.
struct ManualClock {
    ManualClock() { HWClockSetManual(kT0); }
    ~ManualClock() { HWClockUseSystem(); }
};

// A timer that counts its firings and records the mode it fired in.
struct Counter {
    int fired = 0;
    std::vector<std::string> modes;
    CFRunLoopTimerRef timer = nullptr;
    static void Fire(CFRunLoopTimerRef, void* info) {
        auto* c = static_cast<Counter*>(info);
        ++c->fired;
        // The copied mode is owned here, so it is released once its name has been stored as a
        // string.
        CFRunLoopMode m = CFRunLoopCopyCurrentMode(CFRunLoopGetCurrent());
        c->modes.push_back(CFStringGetCStringPtr(m, kCFStringEncodingUTF8));
        CFRelease(m);
    }
    // The timer keeps the plain address of this object and the context has no retain callback, so
    // a Counter must stay where it was built. An interval of 0 makes the timer fire once.
    Counter(CFAbsoluteTime date, CFTimeInterval interval, CFRunLoopMode mode) {
        CFRunLoopTimerContext ctx{0, this, nullptr, nullptr, nullptr};
        timer = CFRunLoopTimerCreate(nullptr, date, interval, 0, 0, Fire, &ctx);
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, mode);
    }
    // Invalidation takes the timer out of the loop before the object goes, so Fire cannot be
    // called with a dead Counter.
    ~Counter() {
        CFRunLoopTimerInvalidate(timer);
        CFRelease(timer);
    }
};

// A version-0 source that appends its tag when performed.
struct Tagged {
    std::vector<int>* log;
    int tag;
    CFRunLoopSourceRef source = nullptr;
    static void Perform(void* info) {
        auto* t = static_cast<Tagged*>(info);
        t->log->push_back(t->tag);
    }
    Tagged(std::vector<int>* l, int tagValue, CFIndex order, CFRunLoopMode mode)
        : log(l), tag(tagValue) {
        // Zeroing the context selects version 0 and leaves the optional callbacks null. Only info
        // and perform are needed here.
        CFRunLoopSourceContext ctx{};
        ctx.info = this;
        ctx.perform = Perform;
        source = CFRunLoopSourceCreate(nullptr, order, &ctx);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, mode);
    }
    // As with the timers, the loop must let go of the source before the address it was given
    // becomes invalid.
    ~Tagged() {
        CFRunLoopSourceInvalidate(source);
        CFRelease(source);
    }
};

// Zero seconds means one pass without waiting. The result is "timed out" if the mode holds any
// item and "finished" if it holds none, which several tests use to see whether a mode is empty.
CFRunLoopRunResult Pass(CFRunLoopMode mode = kCFRunLoopDefaultMode) {
    return CFRunLoopRunInMode(mode, 0, false);
}
} // namespace

TEST(RunLoop, AModeWithNothingInItFinishesAtOnce) {
    EXPECT_EQ(Pass(), kCFRunLoopRunFinished);
    // A million seconds is over eleven days, so the test can pass only if an unknown mode returns
    // without waiting.
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("no such mode"), 1e6, false), kCFRunLoopRunFinished);
    // The common-modes marker is not a mode to run in.
    ManualClock clock;
    // The timer is due at 1050 and never fires here. It just has to make the default mode, which
    // is a common mode, non-empty, so the last pass times out instead of finishing.
    Counter c(kT0 + 50, 0, kCFRunLoopCommonModes);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopCommonModes, 0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(Pass(), kCFRunLoopRunTimedOut);
}

TEST(RunLoop, TimersFireOnceTheManualClockPassesTheirDate) {
    ManualClock clock;
    Counter once(kT0 + 1.0, 0, kCFRunLoopDefaultMode);
    Counter every(kT0 + 1.0, 0.5, kCFRunLoopDefaultMode);
    // A run longer than any timer still ends: a manual clock never sleeps.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(once.fired, 0);
    // 1000.999 is just short of the date 1001.0, and the next step of 0.001 reaches it.
    HWClockAdvance(0.999);
    Pass();
    EXPECT_EQ(once.fired, 0);
    HWClockAdvance(0.001);
    Pass();
    EXPECT_EQ(once.fired, 1);
    EXPECT_EQ(every.fired, 1);
    EXPECT_FALSE(CFRunLoopTimerIsValid(once.timer)); // a one-shot timer is done
    EXPECT_DOUBLE_EQ(CFRunLoopTimerGetNextFireDate(every.timer), kT0 + 1.5);
    // 1.6 s later (t0 + 2.6) the missed dates 1.5 .. 2.5 give one firing; next is t0 + 3.0.
    HWClockAdvance(1.6);
    Pass();
    EXPECT_EQ(every.fired, 2);
    EXPECT_DOUBLE_EQ(CFRunLoopTimerGetNextFireDate(every.timer), kT0 + 3.0);
    // The clock still stands at 1002.6 and the next date is 1003.0, so another pass fires nothing.
    Pass();
    EXPECT_EQ(once.fired, 1);
    EXPECT_EQ(every.fired, 2);
}

TEST(RunLoop, ItemsFireOnlyInTheirModesAndCommonItemsInEveryCommonMode) {
    ManualClock clock;
    // A fresh name each run: a common mode stays one for the thread's loop.
    static int runs = 0;
    const std::string name = "hw.test.custom." + std::to_string(++runs);
    CFRunLoopMode custom = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
    // The three timers differ only in their modes, so the counts show which modes each pass
    // served.
    Counter def(kT0, 1, kCFRunLoopDefaultMode);
    Counter common(kT0, 1, kCFRunLoopCommonModes);
    Counter tracking(kT0, 1, kHWRunLoopEventTrackingMode);
    Pass(kHWRunLoopEventTrackingMode);
    EXPECT_EQ(def.fired, 0);
    EXPECT_EQ(common.fired, 1);
    EXPECT_EQ(tracking.fired, 1);
    Pass(kCFRunLoopDefaultMode);
    EXPECT_EQ(def.fired, 1);
    EXPECT_EQ(common.fired, 1); // its date moved on a second
    HWClockAdvance(1);
    // The clock is at 1001 and the common timer is due again, yet the custom mode is still empty.
    EXPECT_EQ(Pass(custom), kCFRunLoopRunFinished); // not a common mode yet
    // Adding the mode also brings in items registered earlier as common, so the timer fires in the
    // next pass.
    CFRunLoopAddCommonMode(CFRunLoopGetCurrent(), custom);
    Pass(custom);
    EXPECT_EQ(common.fired, 2);
    EXPECT_EQ(def.fired, 1);
    EXPECT_EQ(tracking.fired, 1);
    EXPECT_EQ(common.modes, (std::vector<std::string>{"NSEventTrackingRunLoopMode", name}));
    EXPECT_TRUE(CFRunLoopContainsTimer(CFRunLoopGetCurrent(), common.timer, custom));
    EXPECT_FALSE(CFRunLoopContainsTimer(CFRunLoopGetCurrent(), def.timer, custom));
    // Its next date was 1001, so at 1002 it would be due. The count stays at 1 because it has left
    // its only mode.
    CFRunLoopRemoveTimer(CFRunLoopGetCurrent(), def.timer, kCFRunLoopDefaultMode);
    HWClockAdvance(1);
    Pass();
    EXPECT_EQ(def.fired, 1);
    CFRelease(custom);
}

TEST(RunLoop, ACalloutThatRemovesAnotherDueTimerKeepsItFromFiring) {
    ManualClock clock;
    Counter second(kT0 + 2, 0, kCFRunLoopDefaultMode);
    struct Remover {
        CFRunLoopTimerRef victim;
        static void Fire(CFRunLoopTimerRef, void* info) {
            CFRunLoopRemoveTimer(CFRunLoopGetCurrent(), static_cast<Remover*>(info)->victim,
                                 kCFRunLoopDefaultMode);
        }
    } remover{second.timer};
    CFRunLoopTimerContext ctx{0, &remover, nullptr, nullptr, nullptr};
    // Added after the other timer but dated one second earlier, so firing must follow the dates
    // and not the order of adding.
    CFRunLoopTimerRef first = CFRunLoopTimerCreate(nullptr, kT0 + 1, 0, 0, 0, Remover::Fire, &ctx);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), first, kCFRunLoopDefaultMode);
    HWClockAdvance(5); // both are due in the same pass; the earlier one goes first
    Pass();
    EXPECT_EQ(second.fired, 0);
    EXPECT_FALSE(
        CFRunLoopContainsTimer(CFRunLoopGetCurrent(), second.timer, kCFRunLoopDefaultMode));
    CFRelease(first);
}

TEST(RunLoop, SignalledSourcesArePerformedOnceInAscendingOrder) {
    std::vector<int> log;
    // Order 30 is added before order -5, so the expected log 1, 3 can come only from sorting by
    // order.
    Tagged late(&log, 3, 30, kCFRunLoopDefaultMode);
    Tagged early(&log, 1, -5, kCFRunLoopDefaultMode);
    Tagged tracking(&log, 2, 0, kHWRunLoopEventTrackingMode);
    // Sources that are present but not signalled make the pass time out and run nothing.
    EXPECT_EQ(Pass(), kCFRunLoopRunTimedOut);
    EXPECT_TRUE(log.empty());
    CFRunLoopSourceSignal(late.source);
    CFRunLoopSourceSignal(early.source);
    // The signal is kept while other modes run and takes effect in the first pass of the tracking
    // mode.
    CFRunLoopSourceSignal(tracking.source);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    // Performing a source uses up its signal, so a second pass adds nothing.
    Pass();
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    Pass(kHWRunLoopEventTrackingMode);
    EXPECT_EQ(log, (std::vector<int>{1, 3, 2}));
    // An invalid source has left its mode, and a signal sent to it afterwards has no effect.
    CFRunLoopSourceInvalidate(late.source);
    CFRunLoopSourceSignal(late.source);
    Pass();
    EXPECT_EQ(log, (std::vector<int>{1, 3, 2}));
    EXPECT_FALSE(
        CFRunLoopContainsSource(CFRunLoopGetCurrent(), late.source, kCFRunLoopDefaultMode));
}

TEST(RunLoop, StopEndsTheInnermostRunAndAStopBeforeARunEndsThatRun) {
    ManualClock clock;
    struct Nest {
        std::vector<std::string> seen;
        static void Fire(CFRunLoopTimerRef, void* info) {
            auto* n = static_cast<Nest*>(info);
            CFRunLoopRef rl = CFRunLoopGetCurrent();
            // Returns the name as a string of its own, so the copied mode can be released before
            // the caller uses it.
            auto mode = [&] {
                CFRunLoopMode m = CFRunLoopCopyCurrentMode(rl);
                std::string s = CFStringGetCStringPtr(m, kCFStringEncodingUTF8);
                CFRelease(m);
                return s;
            };
            n->seen.push_back(mode());
            CFRunLoopStop(rl); // before the nested run: that run ends at once
            EXPECT_EQ(CFRunLoopRunInMode(kHWRunLoopEventTrackingMode, 1e6, false),
                      kCFRunLoopRunStopped);
            n->seen.push_back(mode()); // back in the outer run's mode
            CFRunLoopStop(rl);         // ends the outer run
        }
    } nest;
    CFRunLoopTimerContext ctx{0, &nest, nullptr, nullptr, nullptr};
    CFRunLoopTimerRef t = CFRunLoopTimerCreate(nullptr, kT0, 0, 0, 0, Nest::Fire, &ctx);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), t, kCFRunLoopCommonModes);
    // A manual clock would end this run with "timed out", so the result proves that the stop ended
    // it.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e6, false), kCFRunLoopRunStopped);
    EXPECT_EQ(nest.seen,
              (std::vector<std::string>{"kCFRunLoopDefaultMode", "kCFRunLoopDefaultMode"}));
    // Outside a run there is no current mode, so the call gives null and there is nothing to
    // release.
    EXPECT_EQ(CFRunLoopCopyCurrentMode(CFRunLoopGetCurrent()), nullptr);
    CFRelease(t);
}

TEST(RunLoop, AnotherThreadWakesASleepingLoopAndStopsIt) {
    // A real clock: the loop sleeps in poll until the other thread acts.
    std::vector<int> log;
    Tagged s(&log, 7, 0, kCFRunLoopDefaultMode);
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    std::thread other([&] {
        // Waiting for the loop to report that it sleeps makes sure the signal does not arrive
        // before the run has started.
        while (!CFRunLoopIsWaiting(rl))
            std::this_thread::yield();
        // Signalling only marks the source as ready. The wake-up that follows gets the loop out of
        // its sleep to look at it.
        CFRunLoopSourceSignal(s.source);
        CFRunLoopWakeUp(rl);
    });
    // The true argument ends the run after the first handled source, long before the 600 seconds
    // are over.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 600, true), kCFRunLoopRunHandledSource);
    other.join();
    EXPECT_EQ(log, std::vector<int>{7});

    std::thread stopper([&] {
        while (!CFRunLoopIsWaiting(rl))
            std::this_thread::yield();
        // No separate wake-up follows, so stopping must rouse a sleeping loop by itself.
        CFRunLoopStop(rl);
    });
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 600, false), kCFRunLoopRunStopped);
    stopper.join();
}

TEST(RunLoop, ATimerMovedFromAnotherThreadWakesTheLoopForItsNewDate) {
    struct Flag {
        bool fired = false;
        // Runs on the loop's thread, the one that later reads the flag, so a plain bool is enough.
        static void Fire(CFRunLoopTimerRef, void* info) { static_cast<Flag*>(info)->fired = true; }
    } flag;
    CFRunLoopTimerContext ctx{0, &flag, nullptr, nullptr, nullptr};
    // The first date lies far beyond the 600-second run, so the timer can fire only after it has
    // been moved.
    CFRunLoopTimerRef t =
        CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + 1e6, 0, 0, 0, Flag::Fire, &ctx);
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFRunLoopAddTimer(rl, t, kCFRunLoopDefaultMode);
    std::thread other([&] {
        while (!CFRunLoopIsWaiting(rl))
            std::this_thread::yield();
        CFRunLoopTimerSetNextFireDate(t, CFAbsoluteTimeGetCurrent());
    });
    // A fired timer also ends such a run, with the same result as a handled source.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 600, true), kCFRunLoopRunHandledSource);
    // The other thread uses t, so it must be finished before t is released.
    other.join();
    EXPECT_TRUE(flag.fired);
    CFRelease(t);
}

TEST(RunLoop, DescriptorCallbacksAreOneShotUntilEnabledAgain) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    struct Reader {
        std::vector<CFOptionFlags> calls;
        bool invalidate = false;
        static void Ready(CFFileDescriptorRef f, CFOptionFlags types, void* info) {
            auto* r = static_cast<Reader*>(info);
            r->calls.push_back(types);
            if (r->invalidate) CFFileDescriptorInvalidate(f);
        }
    } reader;
    CFFileDescriptorContext ctx{0, &reader, nullptr, nullptr, nullptr};
    // The true argument hands p[0] over to the descriptor object, which closes it on invalidation.
    // That leaves only p[1] for the test to close.
    CFFileDescriptorRef f = CFFileDescriptorCreate(nullptr, p[0], true, Reader::Ready, &ctx);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CFFileDescriptorGetNativeDescriptor(f), p[0]);
    CFRunLoopSourceRef s = CFFileDescriptorCreateRunLoopSource(nullptr, f, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), s, kCFRunLoopCommonModes);
    // Callbacks start out disabled, so adding the source alone would report nothing. The pipe is
    // still empty, so the next pass stays silent.
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    Pass();
    EXPECT_TRUE(reader.calls.empty());

    std::thread writer([&] { ASSERT_EQ(write(p[1], "x", 1), 1); });
    // The source was added to the common modes, so it is served in the tracking mode too.
    EXPECT_EQ(CFRunLoopRunInMode(kHWRunLoopEventTrackingMode, 600, true),
              kCFRunLoopRunHandledSource);
    writer.join();
    EXPECT_EQ(reader.calls, std::vector<CFOptionFlags>{kCFFileDescriptorReadCallBack});
    Pass(); // the byte is still there, but the callback was used up
    EXPECT_EQ(reader.calls.size(), 1u);
    reader.invalidate = true;
    // Nobody has read the byte, so enabling again reports it in the very next pass. This time the
    // callback invalidates the object from within.
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    Pass();
    EXPECT_EQ(reader.calls.size(), 2u);
    EXPECT_FALSE(CFFileDescriptorIsValid(f));
    // Invalidating the descriptor takes its source along, which leaves the default mode empty for
    // the pass below.
    EXPECT_FALSE(CFRunLoopSourceIsValid(s));
    EXPECT_EQ(CFFileDescriptorGetNativeDescriptor(f), -1);
    EXPECT_EQ(Pass(), kCFRunLoopRunFinished);
    EXPECT_EQ(fcntl(p[0], F_GETFD), -1); // closed on invalidation
    close(p[1]);
    CFRelease(s);
    CFRelease(f);
}

TEST(RunLoop, EachThreadHasItsOwnLoop) {
    CFRunLoopRef mine = CFRunLoopGetCurrent();
    EXPECT_EQ(CFRunLoopGetCurrent(), mine);
    CFRunLoopRef theirs = nullptr;
    std::thread([&] {
        theirs = CFRunLoopGetCurrent();
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
    }).join();
    // The other thread has ended, so its loop is compared by address only and not used.
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(CFGetTypeID(mine), CFRunLoopGetTypeID());
}
