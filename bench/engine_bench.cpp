// Render-path throughput: ns and TSC cycles per frame for typical host block shapes.
// Wall time is noisy on a shared machine; pin and repeat, and read the minimum:
//   taskset -c 3 build/bin/engine_bench --benchmark_repetitions=5
// cycles_per_frame counts time-stamp-counter ticks, which run at a fixed rate, not core cycles.
#include "pm_Engine.h"
#include "hushwell_ParameterTable.h" // the initial values
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
static uint64_t ticks() {
    return __rdtsc();
}
#else
static uint64_t ticks() {
    return 0;
}
#endif

namespace {

// A stereo block of noise, rendered in place.
struct StereoBlock {
    explicit StereoBlock(UInt32 frames) : frames(frames), left(frames), right(frames) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (UInt32 i = 0; i < frames; ++i) {
            left[i] = noise(rng);
            right[i] = noise(rng);
        }
    }
    UInt32 frames;
    std::vector<float> left, right;
};

// The engine and the values the effect would hand it: the initial parameters at 44100 Hz.
struct Rig {
    Rig() {
        for (AudioUnitParameterID id = 0; id < kParameterCount; ++id)
            p[id] = kParameterTable[id].initialValue;
    }
    pm_Engine engine{44100.0};
    AudioUnitParameterValue p[kParameterCount];
};

// Runs the render path repeatedly; `change` may alter parameters between blocks.
template <typename Change> void renderLoop(benchmark::State& state, UInt32 frames, Change change) {
    auto rig = std::make_unique<Rig>();
    StereoBlock block(frames);
    const std::vector<float> left = block.left, right = block.right;
    float* const l = block.left.data();
    float* const r = block.right.data();
    uint64_t cycles = 0, blocks = 0;
    for (auto _ : state) {
        // Fresh noise each time (untimed): in-place output fed back would drift.
        std::copy(left.begin(), left.end(), block.left.begin());
        std::copy(right.begin(), right.end(), block.right.begin());
        change(rig->p, blocks);
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        const uint64_t t0 = ticks();
        rig->engine.Render(rig->p, 44100.0, l, r, l, r, frames);
        const uint64_t t1 = ticks();
        const auto stop = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        cycles += t1 - t0;
        ++blocks;
    }
    const double totalFrames = double(blocks) * frames;
    state.SetItemsProcessed(int64_t(totalFrames));
    state.counters["ns_per_frame"] =
        benchmark::Counter(totalFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cycles_per_frame"] = totalFrames > 0 ? double(cycles) / totalFrames : 0.0;
}

using Parameters = AudioUnitParameterValue[kParameterCount];
void noChange(Parameters&, uint64_t) {}

void BM_Render512InitialParameters(benchmark::State& state) {
    renderLoop(state, 512, noChange);
}
BENCHMARK(BM_Render512InitialParameters)->UseManualTime();

void BM_Render64InitialParameters(benchmark::State& state) {
    renderLoop(state, 64, noChange);
}
BENCHMARK(BM_Render64InitialParameters)->UseManualTime();

// Both Cut / Boost values alternate, so every block recomputes all eight filters.
void BM_Render512ParametersChangeEveryBlock(benchmark::State& state) {
    renderLoop(state, 512, [](Parameters& p, uint64_t n) {
        p[kParam_BassCutBoost] = (n & 1) ? 1.0f : 0.0f;
        p[kParam_TrebleCutBoost] = (n & 1) ? -1.0f : -2.0f;
        p[kParam_Target] = (n & 1) ? 3200.0f : 3300.0f;
    });
}
BENCHMARK(BM_Render512ParametersChangeEveryBlock)->UseManualTime();

void BM_Render512PassThrough(benchmark::State& state) {
    renderLoop(state, 512, [](Parameters& p, uint64_t) { p[kParam_VocalReduction] = 1.0f; });
}
BENCHMARK(BM_Render512PassThrough)->UseManualTime();

void BM_RenderBlockSize(benchmark::State& state) {
    renderLoop(state, UInt32(state.range(0)), noChange);
}
BENCHMARK(BM_RenderBlockSize)->RangeMultiplier(4)->Range(1, 4096)->UseManualTime();
// An empty call: what the two clock reads around each timed call cost by themselves.
BENCHMARK(BM_RenderBlockSize)->Arg(0)->UseManualTime();

// 4096 frames as consecutive calls of the given block size in one timed stretch, as a host
// renders a stream: the clock is read once per 4096 frames, so its own cost (tens of ns on
// this machine) does not count as the engine's fixed cost per call.
void BM_RenderConsecutiveBlocks(benchmark::State& state) {
    constexpr UInt32 kSpan = 4096;
    const UInt32 frames = UInt32(state.range(0));
    auto rig = std::make_unique<Rig>();
    StereoBlock block(kSpan);
    const std::vector<float> left = block.left, right = block.right;
    uint64_t cycles = 0, spans = 0;
    for (auto _ : state) {
        std::copy(left.begin(), left.end(), block.left.begin());
        std::copy(right.begin(), right.end(), block.right.begin());
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        const uint64_t t0 = ticks();
        for (UInt32 at = 0; at < kSpan; at += frames) {
            float* const l = block.left.data() + at;
            float* const r = block.right.data() + at;
            rig->engine.Render(rig->p, 44100.0, l, r, l, r, std::min(frames, kSpan - at));
        }
        const uint64_t t1 = ticks();
        const auto stop = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        cycles += t1 - t0;
        ++spans;
    }
    const double totalFrames = double(spans) * kSpan;
    state.SetItemsProcessed(int64_t(totalFrames));
    state.counters["ns_per_frame"] =
        benchmark::Counter(totalFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cycles_per_frame"] = double(cycles) / totalFrames;
}
BENCHMARK(BM_RenderConsecutiveBlocks)->RangeMultiplier(4)->Range(1, 4096)->UseManualTime();

// The floor under the render loop: one correction stage stepping through 4096 samples, each
// step waiting for the one before (its output, rounded to float and widened again, feeds
// the next), against the render path's frame. Two stages at once, as the render loop runs the
// treble and the bass stages, take no longer than one: the wait, not the work, sets the pace.
void BM_CorrectionStageRecurrence(benchmark::State& state) {
    constexpr UInt32 kSpan = 4096;
    const bool two = state.range(0) == 2;
    auto rig = std::make_unique<Rig>();
    // Coefficients as the render path sets them, from one processed call.
    StereoBlock warm(64);
    rig->engine.Render(rig->p, 44100.0, warm.left.data(), warm.right.data(), warm.left.data(),
                       warm.right.data(), 64);
    const EngineState warmed = rig->engine.State();
    StagePair treble = StagePair::load(warmed.Lpf_left_trebCorrect, warmed.Hpf_left_trebCorrect);
    StagePair bass = StagePair::load(warmed.Lpf_left_bassCorrect, warmed.Hpf_left_bassCorrect);
    StereoBlock block(kSpan);
    uint64_t spans = 0;
    float sink = 0.0f;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (UInt32 i = 0; i < kSpan; ++i) {
            sink += treble.step(block.left[i]);
            if (two) sink += bass.step(block.right[i]);
        }
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sink);
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        ++spans;
    }
    const double steps = double(spans) * kSpan;
    state.counters["ns_per_frame"] =
        benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CorrectionStageRecurrence)->Arg(1)->Arg(2)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
