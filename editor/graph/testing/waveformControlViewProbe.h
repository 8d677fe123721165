// Test access to the graph view: the same view, with its fields and drawing helpers in reach
// under their own names. Only tests include this header (through hw::graph_testing); the
// view itself keeps them private.
#pragma once
#include "waveformControlView.h"

class waveformControlViewProbe : public waveformControlView {
public:
    using waveformControlView::waveformControlView;

    using waveformControlView::DrawArc;
    using waveformControlView::DrawTargetCrosshair;

    using waveformControlView::boxGraphicSize;
    using waveformControlView::currentIntensityRect;
    using waveformControlView::currentTargetRect;
    using waveformControlView::currentWidthLowerBound;
    using waveformControlView::currentWidthUpperBound;
    using waveformControlView::levelGraphicSize;
    using waveformControlView::mActiveWidth;
    using waveformControlView::mBackgroundCache;
    using waveformControlView::mDBAxisStringAttributes;
    using waveformControlView::mEditPoint;
    using waveformControlView::mFreqAxisStringAttributes;
    using waveformControlView::mGraphFrame;
    using waveformControlView::mMouseDown;
    using waveformControlView::mouseSelectLocation;
    using waveformControlView::presetChange;
    using waveformControlView::targetLast;
    using waveformControlView::widthLastLowerBound;
    using waveformControlView::widthLastUpperBound;
};
