// Helpers for the graph tests: a view that shows its fields, a current recording, a captured
// log, the component bundle with its marker picture, and the graph's formulas written out.
#pragma once
#include "drawing_capture.h"
#include "marker_bundle.h"
#include "temp_dir.h"
#include "waveformControlView.h"
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

// The graph view with its fields and helpers in reach, counting the background builds.
struct ProbeView : waveformControlView {
    explicit ProbeView(NSRect frame) : waveformControlView(frame) {}
    using waveformControlView::boxGraphicSize;
    using waveformControlView::currentIntensityRect;
    using waveformControlView::currentTargetRect;
    using waveformControlView::currentWidthLowerBound;
    using waveformControlView::currentWidthUpperBound;
    using waveformControlView::DrawArc;
    using waveformControlView::DrawTargetCrosshair;
    using waveformControlView::levelGraphicSize;
    using waveformControlView::mActiveWidth;
    using waveformControlView::mBackgroundCache;
    using waveformControlView::mDBAxisStringAttributes;
    using waveformControlView::mEditPoint;
    using waveformControlView::mFreqAxisStringAttributes;
    using waveformControlView::mGraphFrame;
    using waveformControlView::mIntensity;
    using waveformControlView::mMouseDown;
    using waveformControlView::mouseSelectLocation;
    using waveformControlView::mWidth;
    using waveformControlView::presetChange;
    using waveformControlView::targetLast;
    using waveformControlView::widthLastLowerBound;
    using waveformControlView::widthLastUpperBound;

    int scaleBuilds = 0, gridBuilds = 0, controlPasses = 0, widthPasses = 0;
    void drawIntensityScale() override {
        ++scaleBuilds;
        waveformControlView::drawIntensityScale();
    }
    void drawMajorGridLines() override {
        ++gridBuilds;
        waveformControlView::drawMajorGridLines();
    }
    void drawControlPoint() override {
        ++controlPasses;
        waveformControlView::drawControlPoint();
    }
    void drawWidthPoints() override {
        ++widthPasses;
        waveformControlView::drawWidthPoints();
    }

    // As the panel pushes values: each followed by setPreset: YES.
    void push(float intensity, float freq, float width) {
        setIntensity(intensity);
        setPreset(true);
        setFreq(freq);
        setPreset(true);
        setWidth(width);
        setPreset(true);
    }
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
