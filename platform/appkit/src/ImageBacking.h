// What stands behind a picture; shared by the two backends.
#pragma once
#include "AppKit/HWRecordingContext.h"
#include "AppKit/NSImage.h"
#include <vector>

struct _cairo_surface;

struct NSImageBacking {
    ~NSImageBacking();
    // The pixel surface, made transparent on first use at the picture's size times scale
    // (pixels per unit, rounded up to whole pixels).
    _cairo_surface* pixels(NSSize size, double scale = 1);

    _cairo_surface* surface = nullptr;
    std::vector<HWDrawOp> recorded;
};
