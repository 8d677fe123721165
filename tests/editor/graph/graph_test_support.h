// Helpers for the graph tests: the view with its fields in reach, a current recording, a
// captured log and the component bundle with its marker picture.
#pragma once
#include "drawing_capture.h"
#include "marker_bundle.h"
#include "temp_dir.h"
#include "waveformControlViewProbe.h"
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

struct ProbeView : waveformControlViewProbe {
    using waveformControlViewProbe::waveformControlViewProbe;

    // As the panel pushes values: each followed by setPreset: YES.
    void push(float intensity, float freq, float width) {
        setIntensity(intensity);
        setPreset(true);
        setFreq(freq);
        setPreset(true);
        setWidth(width);
        setPreset(true);
    }
    // Which overlay pass drew last, told by where it put the intensity marker: x = gx - 35 in
    // the control pass, 3 units further right in the width pass.
    bool controlPassDrewLast() const { return currentIntensityRect.origin.x == 0; }
    bool widthPassDrewLast() const { return currentIntensityRect.origin.x == 3; }
};

using hwtest::CapturedLog;
using hwtest::CurrentRecording;
using hwtest::RegisterComponentBundleWithMarker;
using hwtest::TempDir;

// The graph's formulas for a view of the given frame width, written out from their definitions.
struct Formulas {
    double gx = 35, gy = 20, gw, gh;
    Formulas(double width, double height) : gw(width - 55), gh(height - 30) {}
    double X(double f) const { return std::floor(std::log2(f / 400) * (gw / 5) + gx) + 0.5; }
    double F(double x) const { return 400 * std::exp2((x - gx - 0.5) / (gw / 5)); }
    double Y(double i) const { return i * gh / 100 + gy - 1; }
};

std::vector<HWDrawOp> OpsOfKind(const std::vector<HWDrawOp>& ops, HWDrawOp::Kind kind);
