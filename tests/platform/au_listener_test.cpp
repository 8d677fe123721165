// The parameter and event listener service, on instances of the component built beside the
// tests: delivery on the run loop only, coalescing, sender exclusion, gestures, disposal,
// instances going away, threads, and the faults tests can inject.
#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
// The manual clock starts here, and the tests give times as offsets from it through At: At(0.05)
// sets the clock to 5000.05.
constexpr CFAbsoluteTime kT0 = 5000.0;
// 0.1f widens to slightly more than the double 0.1. At(kInterval) passes this same value, so its
// offset is exactly the interval the listener was given.
constexpr Float32 kInterval = 0.1f;

AudioComponent Component() {
    static AudioComponent c = [] {
        AudioComponent comp = nullptr;
        EXPECT_EQ(AudioComponentRegisterBundle(HW_COMPONENT_BUNDLE, &comp, nullptr), noErr);
        return comp;
    }();
    return c;
}

// Owns one instance handle. Dispose leaves u null, which keeps the destructor from disposing it
// again. Do not copy an Instance: both copies would dispose the same handle.
struct Instance {
    AudioUnit u = nullptr;
    Instance() { EXPECT_EQ(AudioComponentInstanceNew(Component(), &u), noErr); }
    ~Instance() {
        if (u) AudioComponentInstanceDispose(u);
    }
    void Dispose() {
        EXPECT_EQ(AudioComponentInstanceDispose(u), noErr);
        u = nullptr;
    }
    AudioUnitParameter Param(AudioUnitParameterID id) const {
        return AudioUnitParameter{u, id, kAudioUnitScope_Global, 0};
    }
    float Value(AudioUnitParameterID id) const {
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
    bool operator==(const Call&) const = default;
};

// GoogleTest prints a Call through this when a comparison fails. The unit is left out, so calls
// that differ only in their instance print alike.
std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{obj " << c.object << " id " << c.id << " type " << c.type << " value " << c.value
              << "}";
}

// A listener that records its callbacks; an event listener when events is true.
struct Recorder {
    std::vector<Call> calls;
    AUParameterListenerRef listener = nullptr;
    std::function<void(Recorder&)> onCall;

    // The listener gets this as its user data, so a Recorder must stay at one address while its
    // listener lives. Callbacks arrive only when the constructing thread's run loop runs in the
    // given mode.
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
    // This callback is given no event type, so it records a value change, which lets both kinds of
    // listener be checked against the same Call. onCall runs last, when the call is already
    // recorded.
    static void Param(void* self, void* obj, const AudioUnitParameter* p, float v) {
        auto* r = static_cast<Recorder*>(self);
        r->calls.push_back(
            Call{obj, p->mAudioUnit, p->mParameterID, kAUEventType_ParameterValueChange, v});
        if (r->onCall) r->onCall(*r);
    }
    static void Event(void* self, void* obj, const AudioUnitEvent* e, UInt64, float v) {
        auto* r = static_cast<Recorder*>(self);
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

// Declare it first in a test: locals are destroyed in reverse order, so listeners and instances
// then go away while the clock is still manual.
struct ManualClock {
    ManualClock() { HWClockSetManual(kT0); }
    ~ManualClock() {
        HWClockUseSystem();
        HWListenerClearFaults();
    }
};

void Pass(CFRunLoopMode mode = kCFRunLoopDefaultMode) {
    CFRunLoopRunInMode(mode, 0, false);
}

// Sets the clock to dt after the start and runs one default-mode pass.
void At(CFTimeInterval dt, CFRunLoopMode mode = kCFRunLoopDefaultMode) {
    HWClockSetManual(kT0 + dt);
    Pass(mode);
}

void Set(const AudioUnitParameter& p, float v, AUParameterListenerRef sender = nullptr,
         void* obj = nullptr) {
    EXPECT_EQ(AUParameterSet(sender, obj, &p, v, 0), noErr);
}

Call Value(const AudioUnitParameter& p, float v, void* obj = nullptr) {
    return Call{obj, p.mAudioUnit, p.mParameterID, kAUEventType_ParameterValueChange, v};
}
} // namespace

// The values 1001 to 1010, set at offset 0, share one interval that ends at 0.1. The change at
// 0.05 replaces the pending value but does not move that end, so 1234.5 arrives at 0.1 and not at
// 0.15.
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
    At(0.099);
    EXPECT_TRUE(r.calls.empty());
    At(kInterval); // the interval the first change opened is over
    EXPECT_EQ(r.calls, std::vector<Call>{Value(a.Param(7), 1234.5f)});
    // A pass long afterwards shows that the change at 0.05 left no second delivery behind.
    At(1.0);
    EXPECT_EQ(r.calls.size(), 1u);
}
