// The parameter and event listener service, on instances of the component built beside the
// tests: delivery on the run loop only, coalescing, sender exclusion, gestures, disposal,
// instances going away, threads, and the faults tests can inject.
#include "registered_component.h"
#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/HWAudioToolboxTesting.h>
#include <CoreFoundation/HWCoreFoundationTesting.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
// An arbitrary start for the manual clock. Only differences from it matter, and At adds it to the
// offsets the tests are written in.
constexpr CFAbsoluteTime kT0 = 5000.0;
// The default interval of a Recorder. Tests that pass it to At use the identical float, because
// the double literal 0.1 is a little smaller and would name an earlier time.
constexpr Float32 kInterval = 0.1f;

struct Instance {
    AudioUnit u = nullptr;
    Instance() { EXPECT_EQ(AudioComponentInstanceNew(Component(), &u), noErr); }
    ~Instance() {
        if (u) AudioComponentInstanceDispose(u);
    }
    // Checks the status, which the destructor does not, and clears u so that the destructor skips
    // the handle. A test that needs the stale handle must copy it first, since Param builds its
    // result from u.
    void Dispose() {
        EXPECT_EQ(AudioComponentInstanceDispose(u), noErr);
        u = nullptr;
    }
    AudioUnitParameter Param(AudioUnitParameterID id) const {
        return AudioUnitParameter{u, id, kAudioUnitScope_Global, 0};
    }
    float Value(AudioUnitParameterID id) const {
        // Starts at a value that the tests never set, so a read that fails without writing does
        // not pass for a stored parameter.
        float v = -1;
        EXPECT_EQ(AudioUnitGetParameter(u, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
};

struct Call {
    void* object;
    AudioUnit unit;
    AudioUnitParameterID id;
    AudioUnitEventType type;
    float value;
    // Compares all five members, the float exactly. Comparing whole vectors of calls therefore
    // checks their number, order, registration object, instance, parameter, event type and value
    // together.
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{obj " << c.object << " id " << c.id << " type " << c.type << " value " << c.value
              << "}";
}

// A listener that records its callbacks; an event listener when events is true.
struct Recorder {
    std::vector<Call> calls;
    AUParameterListenerRef listener = nullptr;
    // Runs inside the listener callback, after the call has been recorded. It lets a test act on
    // the listener in the middle of a delivery.
    std::function<void(Recorder&)> onCall;

    // Hands the address of this object to the listener and ties delivery to the run loop of the
    // constructing thread. The Recorder must therefore not move, and that thread has to run its
    // loop in the given mode before calls show up.
    explicit Recorder(bool events = false, Float32 interval = kInterval,
                      CFRunLoopMode mode = kCFRunLoopDefaultMode) {
        OSStatus st = events ? AUEventListenerCreate(Event, this, CFRunLoopGetCurrent(), mode,
                                                     interval, 0, &listener)
                             : AUListenerCreate(Param, this, CFRunLoopGetCurrent(), mode, interval,
                                                &listener);
        EXPECT_EQ(st, noErr);
    }
    ~Recorder() {
        if (listener) AUListenerDispose(listener);
    }
    void Dispose() {
        EXPECT_EQ(AUListenerDispose(listener), noErr);
        listener = nullptr;
    }
    static void Param(void* self, void* obj, const AudioUnitParameter* p, float v) {
        auto* r = static_cast<Recorder*>(self);
        r->calls.push_back(
            Call{obj, p->mAudioUnit, p->mParameterID, kAUEventType_ParameterValueChange, v});
        if (r->onCall) r->onCall(*r);
    }
    static void Event(void* self, void* obj, const AudioUnitEvent* e, UInt64, float v) {
        auto* r = static_cast<Recorder*>(self);
        // Reading mParameter suits value and gesture events, the kinds the tests register through
        // AddEvent. A property event keeps an AudioUnitProperty in the same union.
        const AudioUnitParameter& p = e->mArgument.mParameter;
        r->calls.push_back(Call{obj, p.mAudioUnit, p.mParameterID, e->mEventType, v});
        if (r->onCall) r->onCall(*r);
    }
    void Add(const AudioUnitParameter& p, void* obj = nullptr) {
        EXPECT_EQ(AUListenerAddParameter(listener, obj, &p), noErr);
    }
    void AddEvent(AudioUnitEventType type, const AudioUnitParameter& p, void* obj = nullptr) {
        AudioUnitEvent e{};
        e.mEventType = type;
        e.mArgument.mParameter = p;
        EXPECT_EQ(AUEventListenerAddEventType(listener, obj, &e), noErr);
    }
};

// Puts a test on manual time and restores the system clock at its end. It also clears faults, so
// one that was armed but not used up cannot reach the next test. As the first local it is
// destroyed last, after the listeners and instances.
struct ManualClock {
    ManualClock() { HWClockSetManual(kT0); }
    ~ManualClock() {
        HWClockUseSystem();
        HWListenerClearFaults();
    }
};

void Pass(CFRunLoopMode mode = kCFRunLoopDefaultMode) {
    // Zero seconds means the loop handles what is ready and returns without sleeping. Time passes
    // for the listener only when the test moves the clock.
    CFRunLoopRunInMode(mode, 0, false);
}

// Sets the clock to dt after the start and runs one default-mode pass.
void At(CFTimeInterval dt, CFRunLoopMode mode = kCFRunLoopDefaultMode) {
    // The clock has to move before the pass, because the pass delivers only what is due by the
    // time the clock then shows.
    HWClockSetManual(kT0 + dt);
    Pass(mode);
}

// With the default null sender no listener counts as the origin of the change, so none is excluded
// from hearing it.
void Set(const AudioUnitParameter& p, float v, AUParameterListenerRef sender = nullptr,
         void* obj = nullptr) {
    EXPECT_EQ(AUParameterSet(sender, obj, &p, v, 0), noErr);
}

// Builds the expected record of a value change. obj is the object given at registration, which is
// what the callback receives, not the object passed by the sender.
Call Value(const AudioUnitParameter& p, float v, void* obj = nullptr) {
    return Call{obj, p.mAudioUnit, p.mParameterID, kAUEventType_ParameterValueChange, v};
}
} // namespace

TEST(Listener, TenChangesInOneIntervalGiveOneCallbackWithTheLastValueOnTheRunLoop) {
    ManualClock clock;
    Instance a;
    Recorder r;
    r.Add(a.Param(7));
    for (int i = 1; i <= 10; ++i) {
        Set(a.Param(7), 1000.0f + float(i));
        EXPECT_TRUE(r.calls.empty()); // never inside AUParameterSet
    }
    EXPECT_EQ(a.Value(7), 1010.0f); // stored at once
    Pass();
    EXPECT_TRUE(r.calls.empty()); // trailing edge: the interval has not passed
    At(0.05);
    Set(a.Param(7), 1234.5f);
    // Offset 0.099 is just short of the end at 0.1 and well past the change at 0.05, so an early
    // delivery would be seen here.
    At(0.099);
    EXPECT_TRUE(r.calls.empty());
    At(kInterval); // the interval the first change opened is over
    EXPECT_EQ(r.calls, std::vector<Call>{Value(a.Param(7), 1234.5f)});
    At(1.0);
    EXPECT_EQ(r.calls.size(), 1u);
}

// Parameter 1 of a changes at 0, then parameter 7 of b and parameter 7 of a at 0.01. Parameter 1
// changes again last but keeps its first place and carries 41, so the order is a1, b7, a7,
// although registration was in the order a7, a1, b7.
TEST(Listener, CallbacksComeInOrderOfFirstChangeAndOnlyForTheRegisteredRecord) {
    ManualClock clock;
    Instance a, b;
    Recorder r;
    r.Add(a.Param(7));
    r.Add(a.Param(1));
    r.Add(b.Param(7));
    Set(a.Param(1), 40.0f); // first
    At(0.01);
    Set(b.Param(7), 900.0f);
    Set(a.Param(7), 2000.0f);
    Set(a.Param(1), 41.0f);  // coalesced into the first change
    Set(a.Param(8), 300.0f); // not registered
    // Refused by the instance (it has global parameters only): nothing is queued.
    for (AudioUnitParameter p : {AudioUnitParameter{a.u, 7, kAudioUnitScope_Input, 0},
                                 AudioUnitParameter{a.u, 7, kAudioUnitScope_Global, 1},
                                 AudioUnitParameter{a.u, 9, kAudioUnitScope_Global, 0}})
        EXPECT_NE(AUParameterSet(nullptr, nullptr, &p, 1.0f, 0), noErr);
    // One pass long after both intervals have ended, at about 0.1 and 0.11, has to bring the three
    // deliveries together and in order.
    At(0.5);
    EXPECT_EQ(r.calls, (std::vector<Call>{Value(a.Param(1), 41.0f), Value(b.Param(7), 900.0f),
                                          Value(a.Param(7), 2000.0f)}));
    EXPECT_EQ(b.Value(7), 900.0f);
    // Still 2000: the refused sets, which carried 1.0, changed nothing.
    EXPECT_EQ(a.Value(7), 2000.0f);
}

TEST(Listener, NothingIsDeliveredWhileTheLoopRunsInTheTrackingMode) {
    ManualClock clock;
    Instance a;
    Recorder r;
    r.Add(a.Param(1));
    Set(a.Param(1), 10.0f);
    // The interval opened at 0 ended at 0.1, so the delivery is already due here. Only the run
    // loop mode holds it back.
    At(0.2, kHWRunLoopEventTrackingMode);
    Set(a.Param(1), 20.0f); // a drag goes on
    At(0.4, kHWRunLoopEventTrackingMode);
    EXPECT_TRUE(r.calls.empty());
    // The clock stays at 0.4 and only the mode differs from the pass before, so the mode alone
    // explains why the call comes now. The 10 set first was replaced by 20 while it waited.
    At(0.4); // released: the first default-mode pass brings the latest value
    EXPECT_EQ(r.calls, std::vector<Call>{Value(a.Param(1), 20.0f)});
}

TEST(Listener, SenderExclusionHoldsBackOnlyTheSendersOwnRegistrationWithThatObject) {
    // Only the addresses of these two are used, as distinct objects to register and send with.
    int objA = 0, objB = 0;
    void* A = &objA;
    void* B = &objB;
    // A delivery is held back only when three things hold: the sender is the receiving listener,
    // the sending object is not null, and it equals the object of the registration. The first row
    // meets them all, and the other rows each break at least one.
    const struct {
        const char* what;
        void* regObject; // the receiving registration's object
        bool fromSelf;   // sent by the receiving listener (else by another one)
        void* sendObject;
        bool delivered;
    } kCases[] = {
        {"own listener, equal object", A, true, A, false},
        {"own listener, other object", A, true, B, true},
        {"own listener, no sending object", A, true, nullptr, true},
        {"own listener, registration without object", nullptr, true, A, true},
        {"own listener, neither has an object", nullptr, true, nullptr, true},
        {"other listener, equal object", A, false, A, true},
        {"other listener, registration without object", nullptr, false, A, true},
    };
    for (const auto& c : kCases) {
        ManualClock clock;
        Instance a;
        // other registers nothing and serves only as a different sender.
        Recorder r, other;
        r.Add(a.Param(2), c.regObject);
        Set(a.Param(2), 0.02f, c.fromSelf ? r.listener : other.listener, c.sendObject);
        At(1.0);
        EXPECT_EQ(r.calls.size(), c.delivered ? 1u : 0u) << c.what;
        // AUParameterListenerNotify follows the same rule and carries the current value.
        r.calls.clear();
        AudioUnitParameter p = a.Param(2);
        EXPECT_EQ(
            AUParameterListenerNotify(c.fromSelf ? r.listener : other.listener, c.sendObject, &p),
            noErr);
        // The notification was made at offset 1.0, so its interval is over by about 1.1. This
        // check compares the whole call, so it also covers the registration's object and the value
        // 0.02, where the first one counts calls.
        At(2.0);
        EXPECT_EQ(r.calls, c.delivered ? std::vector<Call>{Value(a.Param(2), 0.02f, c.regObject)}
                                       : std::vector<Call>{})
            << c.what;
    }
}

namespace {
// Returns the status instead of checking it, because tests also use it where a refusal is
// expected.
OSStatus NotifyGesture(AudioUnitEventType type, const AudioUnitParameter& p, void* obj = nullptr,
                       AUEventListenerRef sender = nullptr) {
    AudioUnitEvent e{};
    e.mEventType = type;
    e.mArgument.mParameter = p;
    return AUEventListenerNotify(sender, obj, &e);
}
// A recorded gesture carries the value 0, and its object is that of the registration. The
// expectations below therefore have a null object although the gestures are sent with the address
// of panel.
Call Gesture(AudioUnitEventType t, const AudioUnitParameter& p, void* obj = nullptr) {
    return Call{obj, p.mAudioUnit, p.mParameterID, t, 0.0f};
}
constexpr AudioUnitEventType kBegin = kAUEventType_BeginParameterChangeGesture;
constexpr AudioUnitEventType kEnd = kAUEventType_EndParameterChangeGesture;
} // namespace

// For parameter 7 the queue is 100, begin, 200, end, end. The gestures wait for the value ahead of
// them, and the begin between the two values keeps 200 from replacing 100. The two equal end
// gestures both arrive, since only values are folded.
TEST(Listener, GesturesAreNeverCoalescedAndFollowTheValuesQueuedBeforeThem) {
    ManualClock clock;
    Instance a;
    Recorder events(true), values;
    for (AudioUnitEventType t :
         {AudioUnitEventType(kAUEventType_ParameterValueChange), kBegin, kEnd})
        events.AddEvent(t, a.Param(7));
    // The only registration for parameter 1, and for the end gesture alone. No value can be queued
    // ahead of it, which makes it the case without a wait.
    events.AddEvent(kEnd, a.Param(1));
    values.Add(a.Param(7));
    int panel = 0;
    Set(a.Param(7), 100.0f);
    EXPECT_EQ(NotifyGesture(kBegin, a.Param(7), &panel), noErr);
    Set(a.Param(7), 200.0f); // after the gesture: waits behind it, not folded into 100
    EXPECT_EQ(NotifyGesture(kEnd, a.Param(7), &panel), noErr);
    EXPECT_EQ(NotifyGesture(kEnd, a.Param(7), &panel), noErr);
    EXPECT_EQ(NotifyGesture(kEnd, a.Param(1), &panel), noErr);
    EXPECT_EQ(NotifyGesture(kBegin, a.Param(8), &panel), noErr); // nobody registered
    Pass();
    // Nothing was pending for parameter 1: its gesture goes at once.
    EXPECT_EQ(events.calls, std::vector<Call>{Gesture(kEnd, a.Param(1))});
    At(kInterval);
    EXPECT_EQ(events.calls,
              (std::vector<Call>{Gesture(kEnd, a.Param(1)), Value(a.Param(7), 100.0f),
                                 Gesture(kBegin, a.Param(7)), Value(a.Param(7), 200.0f),
                                 Gesture(kEnd, a.Param(7)), Gesture(kEnd, a.Param(7))}));
    // A parameter listener hears values only, coalesced as ever.
    EXPECT_EQ(values.calls, std::vector<Call>{Value(a.Param(7), 200.0f)});
}

TEST(Listener, DisposingDropsQueuedDeliveriesAndIsSafeInsideACallback) {
    ManualClock clock;
    Instance a;
    {
        Recorder r;
        r.Add(a.Param(3));
        Set(a.Param(3), 180.0f);
        // Proves that a delivery was queued before the disposal, so the empty record after the
        // interval means it was dropped.
        EXPECT_EQ(HWListenerPendingCount(r.listener), 1u);
        r.Dispose();
        At(1.0);
        EXPECT_TRUE(r.calls.empty());
    }
    Recorder r;
    r.Add(a.Param(3));
    r.Add(a.Param(4));
    // The callback for parameter 3 disposes the listener while parameter 4 is still queued and due
    // in the same pass. That second delivery must not arrive, neither in this pass nor in the one
    // at 3.0.
    r.onCall = [](Recorder& self) { self.Dispose(); };
    Set(a.Param(3), 200.0f);
    Set(a.Param(4), -3.7f);
    // Kept because Dispose sets r.listener to null, and the old handle is needed for the checks
    // below.
    AUParameterListenerRef gone = r.listener;
    At(2.0);
    EXPECT_EQ(r.calls, std::vector<Call>{Value(a.Param(3), 200.0f)});
    At(3.0);
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(AUListenerDispose(gone), kAudio_ParamError); // already disposed
    EXPECT_EQ(HWListenerPendingCount(gone), 0u);
}

TEST(Listener, RemovingARegistrationDropsItsQueuedDeliveries) {
    ManualClock clock;
    Instance a;
    int obj = 0;
    Recorder r;
    r.Add(a.Param(5));
    // The object is part of a registration's identity, so this is a separate one that gets its own
    // callback.
    r.Add(a.Param(5), &obj); // a second registration of the same parameter
    r.Add(a.Param(5));       // already there: not added twice
    Set(a.Param(5), 4000.0f);
    AudioUnitParameter p = a.Param(5);
    EXPECT_EQ(AUListenerRemoveParameter(r.listener, nullptr, &p), noErr);
    // This second removal fails, which shows that the repeated Add above was accepted without
    // storing another registration.
    EXPECT_EQ(AUListenerRemoveParameter(r.listener, nullptr, &p), kAudioUnitErr_InvalidParameter);
    At(1.0);
    // One change was queued for both registrations. Only the delivery of the one with obj is left
    // after the removal.
    EXPECT_EQ(r.calls, std::vector<Call>{Value(a.Param(5), 4000.0f, &obj)});
}

TEST(Listener, ADisposedInstanceLeavesNoRegistrationAndItsHandleIsRefused) {
    ManualClock clock;
    Instance a, b;
    Recorder r;
    r.Add(a.Param(7));
    r.Add(b.Param(7));
    Set(a.Param(7), 500.0f);
    Set(b.Param(7), 600.0f);
    // Copied before Dispose, which clears the handle in a.
    AudioUnitParameter stale = a.Param(7);
    a.Dispose();
    EXPECT_EQ(HWListenerPendingCount(r.listener), 1u); // only b's
    At(1.0);
    EXPECT_EQ(r.calls, std::vector<Call>{Value(b.Param(7), 600.0f)});
    // The handle is looked up, never read: every call refuses it (ASan checks the "never").
    float v = 0;
    EXPECT_EQ(AudioUnitGetParameter(stale.mAudioUnit, 7, 0, 0, &v), badComponentInstance);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &stale, 1.0f, 0), badComponentInstance);
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &stale), badComponentInstance);
    // Gestures and registrations report a stale instance as an invalid parameter, whereas the
    // calls that get, set or notify a value report a bad instance.
    EXPECT_EQ(NotifyGesture(kBegin, stale), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AUListenerAddParameter(r.listener, nullptr, &stale), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AUListenerRemoveParameter(r.listener, nullptr, &stale),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioComponentInstanceDispose(stale.mAudioUnit), badComponentInstance);
    // Real memory that never was an instance: a made-up handle gets the same refusal as one that
    // was disposed.
    long madeUp[8] = {};
    EXPECT_EQ(AudioUnitInitialize(reinterpret_cast<AudioUnit>(madeUp)), badComponentInstance);
}

TEST(Listener, AChangeFromAnotherThreadWakesTheListenersLoop) {
    Instance a; // the system clock: the loop really sleeps until the change comes
    // With an interval of 0 the change is due at once, so the test needs no control of the clock.
    Recorder r(false, 0.0f);
    r.Add(a.Param(7));
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    std::thread host([&] {
        // The change is held until the loop is asleep. Sent earlier, it could be found in the
        // queue without any wake-up, and the test would prove less.
        while (!CFRunLoopIsWaiting(rl))
            std::this_thread::yield();
        Set(a.Param(7), 4321.0f);
    });
    // Returns after the first handled source; the 600 seconds only bound a hang. The result tells
    // a delivery apart from a timeout.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 600, true), kCFRunLoopRunHandledSource);
    host.join();
    EXPECT_EQ(r.calls, std::vector<Call>{Value(a.Param(7), 4321.0f)});
}

TEST(Listener, BadArgumentsAreRefused) {
    Instance a;
    AUParameterListenerRef l = nullptr;
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    // Each of these calls spoils one argument and keeps the rest valid: the callback, the run
    // loop, the mode, the interval (negative, then NaN) and the place for the result.
    EXPECT_EQ(AUListenerCreate(nullptr, nullptr, rl, kCFRunLoopDefaultMode, 0.1f, &l),
              kAudio_ParamError);
    EXPECT_EQ(AUListenerCreate(Recorder::Param, nullptr, nullptr, kCFRunLoopDefaultMode, 0.1f, &l),
              kAudio_ParamError);
    EXPECT_EQ(AUListenerCreate(Recorder::Param, nullptr, rl, nullptr, 0.1f, &l), kAudio_ParamError);
    EXPECT_EQ(AUListenerCreate(Recorder::Param, nullptr, rl, kCFRunLoopDefaultMode, -1.0f, &l),
              kAudio_ParamError);
    EXPECT_EQ(AUListenerCreate(Recorder::Param, nullptr, rl, kCFRunLoopDefaultMode, NAN, &l),
              kAudio_ParamError);
    EXPECT_EQ(AUListenerCreate(Recorder::Param, nullptr, rl, kCFRunLoopDefaultMode, 0.1f, nullptr),
              kAudio_ParamError);
    EXPECT_EQ(l, nullptr);
    // An event listener, so that the property event below is refused for its type and not for the
    // kind of listener.
    Recorder r(true);
    AudioUnitParameter p = a.Param(1);
    AudioUnitParameter none{nullptr, 1, 0, 0};
    EXPECT_EQ(AUListenerAddParameter(nullptr, nullptr, &p), kAudio_ParamError);
    EXPECT_EQ(AUListenerAddParameter(r.listener, nullptr, nullptr), kAudio_ParamError);
    EXPECT_EQ(AUListenerAddParameter(r.listener, nullptr, &none), kAudio_ParamError);
    EXPECT_EQ(AUListenerRemoveParameter(nullptr, nullptr, &p), kAudio_ParamError);
    EXPECT_EQ(AUListenerDispose(nullptr), kAudio_ParamError);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, nullptr, 1.0f, 0), kAudio_ParamError);
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, nullptr), kAudio_ParamError);
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, nullptr), kAudio_ParamError);
    AudioUnitEvent prop{};
    prop.mEventType = kAUEventType_PropertyChange;
    prop.mArgument.mProperty = AudioUnitProperty{a.u, 21, 0, 0};
    EXPECT_EQ(AUEventListenerAddEventType(r.listener, nullptr, &prop),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &prop), kAudioUnitErr_InvalidPropertyValue);
}

TEST(Listener, AnInjectedFaultFailsItsCallOnceAndDoesNothingElse) {
    // A status used nowhere else here, so a call that returns it must have met the injected fault.
    constexpr OSStatus kFail = -4242;
    ManualClock clock;
    Instance a;
    AudioUnitParameter p = a.Param(7);
    const float before = a.Value(7);
    CFRunLoopRef rl = CFRunLoopGetCurrent();

    // Creation: no listener.
    HWListenerInjectFault(kHWFault_ListenerCreate, 0, kFail);
    // Starts as a non-null address, so finding null afterwards shows that the failed creation
    // cleared the result.
    AUParameterListenerRef l = reinterpret_cast<AUParameterListenerRef>(&clock);
    EXPECT_EQ(AUListenerCreate(Recorder::Param, nullptr, rl, kCFRunLoopDefaultMode, 0.1f, &l),
              kFail);
    EXPECT_EQ(l, nullptr);

    // The second registration fails: the first stays, the second is not there.
    Recorder r;
    // The second argument is the number of calls to let through first. With 1, the Add of
    // parameter 7 succeeds and the next registration fails; with 0, the very next call fails.
    HWListenerInjectFault(kHWFault_AddParameter, 1, kFail);
    r.Add(a.Param(7));
    AudioUnitParameter p1 = a.Param(1);
    EXPECT_EQ(AUListenerAddParameter(r.listener, nullptr, &p1), kFail);
    EXPECT_EQ(AUListenerAddParameter(r.listener, nullptr, &p1), noErr); // once only
    // Succeeds only if the retry really stored the registration. It also leaves parameter 7 as the
    // only one r listens to.
    EXPECT_EQ(AUListenerRemoveParameter(r.listener, nullptr, &p1), noErr);

    // A failed set stores nothing and queues nothing; so do the failed notifications.
    HWListenerInjectFault(kHWFault_ParameterSet, 0, kFail);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &p, 9000.0f, 0), kFail);
    EXPECT_EQ(a.Value(7), before);
    HWListenerInjectFault(kHWFault_ParameterNotify, 0, kFail);
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), kFail);
    HWListenerInjectFault(kHWFault_EventNotify, 0, kFail);
    // A well-formed event for a registered parameter, so nothing but the fault can make the call
    // fail.
    AudioUnitEvent e{};
    e.mEventType = kAUEventType_ParameterValueChange;
    e.mArgument.mParameter = p;
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &e), kFail);
    // r is registered for parameter 7, so a failed set or notification that had queued something
    // would be counted here.
    EXPECT_EQ(HWListenerPendingCount(r.listener), 0u);
    HWListenerInjectFault(kHWFault_GetParameter, 0, kFail);
    float v = -1;
    EXPECT_EQ(AudioUnitGetParameter(a.u, 7, 0, 0, &v), kFail);
    EXPECT_EQ(v, -1.0f);

    // Failed removal and disposal leave the listener as it was: it still hears parameter 7.
    HWListenerInjectFault(kHWFault_RemoveParameter, 0, kFail);
    EXPECT_EQ(AUListenerRemoveParameter(r.listener, nullptr, &p), kFail);
    HWListenerInjectFault(kHWFault_ListenerDispose, 0, kFail);
    EXPECT_EQ(AUListenerDispose(r.listener), kFail);
    Set(p, 2500.7f);
    At(1.0);
    EXPECT_EQ(r.calls, std::vector<Call>{Value(p, 2500.7f)});

    // Cleared faults fail nothing.
    HWListenerInjectFault(kHWFault_ParameterSet, 0, kFail);
    // Without this call the fault armed just above would fail the set that follows.
    HWListenerClearFaults();
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &p, 3200.0f, 0), noErr);
}

TEST(Listener, ChangesFromManyThreadsEndWithEachParametersLastValue) {
    Instance a;
    Recorder r(false, 0.0f); // the system clock
    for (AudioUnitParameterID id = 3; id <= 6; ++id)
        r.Add(a.Param(id));
    std::vector<std::thread> hosts;
    // Each parameter has one thread of its own that sends 1 to 500 in order, so its values can
    // only rise. The checks at the end rest on that.
    for (AudioUnitParameterID id = 3; id <= 6; ++id)
        hosts.emplace_back([&, id] {
            for (int i = 1; i <= 500; ++i)
                Set(a.Param(id), float(i));
        });
    // The loop delivers while the changes come in.
    std::atomic<bool> done{false};
    std::thread joiner([&] {
        for (auto& t : hosts)
            t.join();
        // Set before the stop. In the reverse order the loop could return, still read false and
        // start another run of up to 600 seconds that nobody would stop.
        done = true;
        CFRunLoopStop(CFRunLoopGetMain());
    });
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    // The joiner stops the main run loop, so the loop run here has to be that one.
    ASSERT_EQ(rl, CFRunLoopGetMain());
    while (!done)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 600, true);
    joiner.join();
    // The joiner's stop can land after the loop above has ended; it then ends the next run at
    // once, so run until nothing is queued.
    for (int i = 0; i < 100 && HWListenerPendingCount(r.listener) > 0; ++i)
        Pass();
    // Indexed by parameter id, of which 3 to 6 are used. Zero lies below the first value sent, 1,
    // so the first delivery passes the check.
    float last[10] = {};
    for (const Call& c : r.calls) {
        // Strictly greater, so a repeated value fails as well as an older one. The number of
        // deliveries is not checked, because how many changes are folded depends on timing.
        EXPECT_GT(c.value, last[c.id]) << "parameter " << c.id << " went back";
        last[c.id] = c.value;
    }
    for (AudioUnitParameterID id = 3; id <= 6; ++id) {
        EXPECT_EQ(last[id], 500.0f) << "parameter " << id;
        EXPECT_EQ(a.Value(id), 500.0f);
    }
}
