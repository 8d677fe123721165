// hushwell Stereo's signal path: times realtime at 44.1 kHz stereo, for host block sizes.
// Wall time is noisy on a shared machine; pin and repeat, and read the minimum:
//   taskset -c 3 build/bin/stereo_bench --benchmark_repetitions=5
// x_realtime is seconds of audio per second of this thread's CPU time.
#include "bench_noise.h"
#include "pm_CentreExtractor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void Process(benchmark::State& state) {
    const auto block = std::uint32_t(state.range(0));
    const bool isolate = state.range(1) != 0;
    pm_CentreExtractor x;
    x.prepare(44100, block);
    x.setParameter(kStereoParam_Output, isolate ? kStereoOutput_Isolate : kStereoOutput_Remove);
    // A centred part and a panned one, so every bin of the band does the whole estimate.
    std::vector<float> left = hwbench::Noise(block, 1), right = hwbench::Noise(block, 2);
    for (std::uint32_t n = 0; n < block; ++n)
        right[n] = 0.5f * (left[n] + right[n]);
    std::vector<float> outL(block), outR(block);
    for (auto _ : state) {
        x.process(left.data(), right.data(), outL.data(), outR.data(), block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    const double frames = double(state.iterations()) * block;
    state.SetItemsProcessed(std::int64_t(frames));
    state.counters["x_realtime"] =
        benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(Process)
    ->ArgsProduct({{64, 512, 4096}, {0, 1}})
    ->ArgNames({"block", "isolate"})
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
