// What hushwell.lv2 adds to the component: run() on the plug-in against AudioUnitRender on
// the component through the host API, as hushwell process renders, on the same noise at the
// same block size (32, 64, 512, 4096 frames), with every parameter at its default.
#include "PortLayout.h"

#include "session/Instance.h"

#include "bench_noise.h"

#include <benchmark/benchmark.h>
#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The trailing slash matters twice: file names are appended straight to this string, and LV2
// expects the bundle path passed to instantiate to end with one.
const std::string kBundle = HW_BENCH_LV2_BUNDLE "/";

using hwbench::Noise;

// The static initialiser loads the library on the first call and later calls reuse the pointer.
// The handle is never closed, because the descriptor lives inside the library. If loading throws,
// the static stays unset and the next call tries again.
const LV2_Descriptor* Descriptor() {
    static const LV2_Descriptor* d = [] {
        void* so = dlopen((kBundle + "hushwell_lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!so) throw std::runtime_error(dlerror());
        auto entry =
            reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(so, "lv2_descriptor"));
        return entry(0);
    }();
    return d;
}

void Plugin(benchmark::State& state) {
    const auto n = std::uint32_t(state.range(0));
    std::vector<float> l = Noise(n, 1), r = Noise(n, 2), ol(n), orr(n);
    // LV2 ends a feature list with a null pointer, so this is an empty list.
    static const LV2_Feature* const kNone[] = {nullptr};
    LV2_Handle h = Descriptor()->instantiate(Descriptor(), 44100, kBundle.c_str(), kNone);
    // Sized once and never grown: the ports hold addresses of these elements, which a reallocation
    // would leave dangling.
    std::vector<float> controls(9);
    // The reported defaults; the enable port on.
    const float defaults[] = {1, 95, 0.04f, 180, 0, 16206, 0, 3200, 5200};
    for (std::uint32_t i = 0; i < 9; ++i) {
        controls[i] = defaults[i];
        Descriptor()->connect_port(h, hwlv2::ControlPort(i), &controls[i]);
    }
    // Input and output are separate buffers, so each run reads the same noise rather than its own
    // previous output.
    Descriptor()->connect_port(h, hwlv2::kInLeft, l.data());
    Descriptor()->connect_port(h, hwlv2::kInRight, r.data());
    Descriptor()->connect_port(h, hwlv2::kOutLeft, ol.data());
    Descriptor()->connect_port(h, hwlv2::kOutRight, orr.data());
    Descriptor()->activate(h);
    for (auto _ : state) {
        Descriptor()->run(h, n);
        benchmark::DoNotOptimize(ol.data());
    }
    Descriptor()->deactivate(h);
    Descriptor()->cleanup(h);
    state.SetItemsProcessed(state.iterations() * n);
}

// Uses the same seeds, rate and block sizes as Plugin, so the difference between the two times is
// the wrapper's share.
void Component(benchmark::State& state) {
    const auto n = std::uint32_t(state.range(0));
    std::vector<float> l = Noise(n, 1), r = Noise(n, 2);
    hwsession::Instance unit(hwsession::LoadComponent(kBundle + hwlv2::kComponentFolder));
    // Rate and slice size are set before initialize, since an initialized Audio Unit refuses a new
    // maximum slice size.
    unit.setSampleRate(44100);
    unit.setMaximumFramesPerSlice(n);
    unit.setParameter(6, 0); // as the plug-in's default
    hwsession::Renderer renderer(unit, n);
    renderer.attach();
    unit.initialize();
    for (auto _ : state) {
        const float *ol, *orr;
        renderer.render(l.data(), r.data(), n, nullptr, 0, ol, orr);
        benchmark::DoNotOptimize(ol);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(Plugin)->Arg(32)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Component)->Arg(32)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_MAIN();
