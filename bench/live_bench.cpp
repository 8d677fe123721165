// The live host's process() at 48 kHz for the quanta a sound server runs (64, 256, 1024
// frames), with every parameter at its default: the share of the audio thread is the time
// per call over the quantum's own length (1.33, 5.33 and 21.3 ms), counted as "share":
// CPU seconds per second of audio (Google Benchmark prints it as a time). And the time a
// change of format takes.
#include "LiveProcessor.h"

#include "session/Instance.h"

#include "bench_noise.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using hwbench::Noise;

void Process(benchmark::State& state) {
    const auto n = std::uint32_t(state.range(0));
    AudioComponent component = hwsession::LoadComponent(HW_BENCH_BUNDLE);
    hwsession::Instance user(component);
    hwlive::LiveProcessor processor(component, user);
    std::string error;
    if (!processor.formatChanged({48000, n}, error)) throw std::runtime_error(error);
    std::vector<float> l = Noise(n, 1), r = Noise(n, 2), ol(n), orr(n);
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    for (auto _ : state) {
        processor.process(in, out, n);
        benchmark::DoNotOptimize(ol.data());
    }
    const double quantumSeconds = n / 48000.0;
    state.counters["share"] =
        benchmark::Counter(quantumSeconds * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
}
BENCHMARK(Process)->Arg(64)->Arg(256)->Arg(1024);

// A change of rate, as the server's thread makes it while the graph waits for the sink: the
// time it takes is the silence the sink leaves at the target (a quantum is 1.33 ms at 64).
void FormatChange(benchmark::State& state) {
    AudioComponent component = hwsession::LoadComponent(HW_BENCH_BUNDLE);
    hwsession::Instance user(component);
    hwlive::LiveProcessor processor(component, user);
    std::string error;
    bool at48k = false;
    for (auto _ : state) {
        at48k = !at48k;
        if (!processor.formatChanged({at48k ? 48000.0 : 44100.0, 8192}, error))
            throw std::runtime_error(error);
    }
}
BENCHMARK(FormatChange)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
