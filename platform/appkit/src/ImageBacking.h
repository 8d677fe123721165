// What stands behind a picture; shared by the two backends.
#pragma once
#include "AppKit/HWRecordingContext.h"
#include "AppKit/NSImage.h"
#include <vector>

struct _cairo_surface;

struct NSImageBacking {
    ~NSImageBacking();
    // The pixel surface, made transparent at the picture's size (rounded up) on first use.
    _cairo_surface* pixels(NSSize size);

    _cairo_surface* surface = nullptr;
    std::vector<HWDrawOp> recorded;
};
