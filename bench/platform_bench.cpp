// The platform's waiting and listening: what an idle run loop costs in CPU (it should sleep in
// poll, near zero), one parameter change from AUParameterSet to its callback, and the
// live-instance lookup every host call (a render included) makes.
#include <AudioToolbox/AudioToolbox.h>
#include <benchmark/benchmark.h>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {
AudioUnit NewInstance() {
    static AudioComponent c = [] {
        AudioComponent comp = nullptr;
        AudioComponentRegisterBundle(HW_COMPONENT_BUNDLE, &comp, nullptr);
        return comp;
    }();
    AudioUnit u = nullptr;
    if (!c || AudioComponentInstanceNew(c, &u) != noErr) return nullptr;
    return u;
}

double ThreadCPU() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void Ignore(void*, void*, const AudioUnitParameter*, AudioUnitParameterValue) {}
void Count(void* n, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
    ++*static_cast<long*>(n);
}
void Drain(CFFileDescriptorRef, CFOptionFlags, void*) {}

// An editor-like loop with nothing to do: a listener for nine parameters and a descriptor
// source, run for 0.25 s per iteration. The counter is the CPU share of the waiting thread.
void IdleRunLoop(benchmark::State& state) {
    AudioUnit u = NewInstance();
    if (!u) return state.SkipWithError("no component");
    AUParameterListenerRef l = nullptr;
    AUListenerCreate(Ignore, nullptr, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.1f, &l);
    for (UInt32 id = 0; id < 9; ++id) {
        AudioUnitParameter p{u, id, kAudioUnitScope_Global, 0};
        AUListenerAddParameter(l, nullptr, &p);
    }
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    CFFileDescriptorRef f = CFFileDescriptorCreate(nullptr, fds[0], true, Drain, nullptr);
    CFRunLoopSourceRef s = CFFileDescriptorCreateRunLoopSource(nullptr, f, 0);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), s, kCFRunLoopCommonModes);
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        double c0 = ThreadCPU(), w0 = CFAbsoluteTimeGetCurrent();
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.25, false);
        cpu += ThreadCPU() - c0;
        wall += CFAbsoluteTimeGetCurrent() - w0;
    }
    state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
    CFFileDescriptorInvalidate(f);
    CFRelease(s);
    CFRelease(f);
    close(fds[1]);
    AUListenerDispose(l);
    AudioComponentInstanceDispose(u);
}
BENCHMARK(IdleRunLoop)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// One AUParameterSet and the pass that delivers it (interval 0).
void SetToCallback(benchmark::State& state) {
    AudioUnit u = NewInstance();
    if (!u) return state.SkipWithError("no component");
    long calls = 0;
    AUParameterListenerRef l = nullptr;
    AUListenerCreate(Count, &calls, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.0f, &l);
    AudioUnitParameter p{u, 7, kAudioUnitScope_Global, 0};
    AUListenerAddParameter(l, nullptr, &p);
    float v = 100;
    for (auto _ : state) {
        AUParameterSet(nullptr, nullptr, &p, v, 0);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
        v = v < 9000 ? v + 1 : 100;
    }
    if (calls != long(state.iterations())) state.SkipWithError("a callback went missing");
    AUListenerDispose(l);
    AudioComponentInstanceDispose(u);
}
BENCHMARK(SetToCallback);

// AudioUnitGetParameter with range(0) other instances open: the lookup is a binary search
// of the live set, taking no lock.
void LiveLookup(benchmark::State& state) {
    std::vector<AudioUnit> others;
    for (long i = 0; i < state.range(0); ++i)
        others.push_back(NewInstance());
    AudioUnit u = NewInstance();
    if (!u) return state.SkipWithError("no component");
    float v = 0;
    for (auto _ : state) {
        AudioUnitGetParameter(u, 1, kAudioUnitScope_Global, 0, &v);
        benchmark::DoNotOptimize(v);
    }
    AudioComponentInstanceDispose(u);
    for (AudioUnit o : others)
        AudioComponentInstanceDispose(o);
}
BENCHMARK(LiveLookup)->Arg(0)->Arg(64);
} // namespace

BENCHMARK_MAIN();
