// Helpers for the graph tests: the view with its fields in reach, a current recording, a
// captured log, the component bundle with its marker picture and the toolkit's test access.
#pragma once
#include "drawing_capture.h"
#include <AppKit/HWAppKitTesting.h>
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

std::vector<HWDrawOp> OpsOfKind(const std::vector<HWDrawOp>& ops, HWDrawOp::Kind kind);
