// The graph's redraw cost on the Cairo backend: one full redraw of a 500 x 200 view whose
// background cache is built (composite, overlays and the marker read from its bundle), and,
// for comparison, a redraw that has to build the cache first.
#include "waveformControlView.h"
#include "hushwell_Identity.h"
#include <AppKit/HWCairoContext.h>
#include <CoreFoundation/CFBundle.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;

// A component bundle in a temporary folder with the marker picture, as the host would load it.
struct MarkerBundle {
    fs::path folder;
    MarkerBundle() {
        std::string base = (fs::temp_directory_path() / "hw_graph_bench_XXXXXX").string();
        if (!mkdtemp(base.data())) return;
        folder = base;
        fs::path bundle = folder / "hushwell.component";
        fs::create_directories(bundle / "Contents" / "Resources");
        std::ofstream(bundle / "Contents" / "Info")
            << "CFBundleIdentifier = " HW_BUNDLE_IDENTIFIER "\n";
        std::error_code ec;
        fs::copy_file(HW_ARROWGLASS_PNG, bundle / "Contents" / "Resources" / "arrowGlass.png", ec);
        std::string path = bundle.string();
        if (CFURLRef url = CFURLCreateFromFileSystemRepresentation(
                kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.c_str()),
                CFIndex(path.size()), true)) {
            CFBundleCreate(kCFAllocatorDefault, url);
            CFRelease(url);
        }
    }
    ~MarkerBundle() {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

void ensureMarkerBundle() {
    static MarkerBundle bundle;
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
    if (!view.needsDisplay()) state.SkipWithError("the control pass stopped asking for redraws");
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
