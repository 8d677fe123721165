// The graph's redraw cost on the Cairo backend: one full redraw of a 500 x 200 view whose
// background cache is built (composite, overlays and the marker read from its bundle), and,
// for comparison, a redraw that has to build the cache first.
#include "waveformControlView.h"
#include "marker_bundle.h"
#include <AppKit/HWCairoContext.h>
#include <benchmark/benchmark.h>

namespace {

// A component bundle in a temporary folder with the marker picture, as the host would load it.
void ensureMarkerBundle() {
    hwtest::RegisterComponentBundleWithMarker();
}

struct QuietLog {
    NSLogSink previous = NSLogSetSink([](const std::string&) {});
    ~QuietLog() { NSLogSetSink(previous); }
};

void BM_GraphFullRedrawWithBuiltCache(benchmark::State& state) {
    ensureMarkerBundle();
    QuietLog quiet;
    HWCairoContext context(500, 200);
    waveformControlView view(NSMakeRect(0, 0, 500, 200));
    view.setIntensity(50);
    view.setPreset(true);
    view.setFreq(1600);
    view.setPreset(true);
    view.setWidth(2000);
    view.setPreset(true);
    NSGraphicsContext::pushCurrentContext(&context);
    view.display(); // builds the cache
    for (auto _ : state)
        view.display();
    NSGraphicsContext::restoreCurrentContext();
}
BENCHMARK(BM_GraphFullRedrawWithBuiltCache)->Unit(benchmark::kMicrosecond);

void BM_GraphRedrawBuildingTheCache(benchmark::State& state) {
    ensureMarkerBundle();
    QuietLog quiet;
    HWCairoContext context(500, 200);
    waveformControlView view(NSMakeRect(0, 0, 500, 200));
    view.setFreq(1600);
    view.setPreset(true);
    NSGraphicsContext::pushCurrentContext(&context);
    for (auto _ : state) {
        view.setFrameSize(NSMakeSize(500, 200)); // empties the cache
        view.display();
    }
    NSGraphicsContext::restoreCurrentContext();
}
BENCHMARK(BM_GraphRedrawBuildingTheCache)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
