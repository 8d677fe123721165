// hushwell.lv2's inline display: the band as the editor's graph shows it (frequency across on
// a logarithmic axis, here from 400 Hz to 16 kHz, intensity up), drawn small enough for a
// mixer strip. A library of its own, loaded by the plug-in on the host's first request.
#include "InlineDisplay.h"

#include <AppKit/HWCairoContext.h>
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSGraphics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>

namespace hwlv2 {

struct BandDisplay {
    std::unique_ptr<HWCairoContext> context; // remade only when the size changes
    InlineDisplaySurface surface{};
};

namespace {

constexpr double kLowestHz = 400, kHighestHz = 16000;
// Room above a peak at 100 % for the target's dot.
constexpr double kTopMargin = 3;

struct Geometry {
    double width, height;
    // Frequencies off the axis (a lower edge at or below 0 Hz too) sit at its ends.
    double x(double hz) const {
        const double f = std::clamp(hz, kLowestHz, kHighestHz);
        return width * std::log(f / kLowestHz) / std::log(kHighestHz / kLowestHz);
    }
    double y(double percent) const {
        return std::clamp(percent, 0.0, 100.0) / 100 * (height - kTopMargin);
    }
};

struct CurrentContext {
    explicit CurrentContext(NSGraphicsContext* c) { NSGraphicsContext::pushCurrentContext(c); }
    ~CurrentContext() { NSGraphicsContext::restoreCurrentContext(); }
};

void Draw(const Geometry& g, BandValues v) {
    NSColor::blackColor().set();
    NSRectFill(NSMakeRect(0, 0, g.width, g.height));
    // The editor's grid, dimmer: a line at each octave from 800 Hz, and one at 50 %, laid over
    // the ground (a plain fill would put their transparency in the picture).
    const NSCompositingOperation over = NSCompositingOperationSourceOver;
    NSColor::yellowColor().colorWithAlphaComponent(0.35).set();
    for (double hz = 800; hz < kHighestHz; hz *= 2)
        NSRectFillUsingOperation(NSMakeRect(std::floor(g.x(hz)), 0, 1, g.height), over);
    NSColor::grayColor().colorWithAlphaComponent(0.6).set();
    NSRectFillUsingOperation(NSMakeRect(0, std::floor(g.y(50)), g.width, 1), over);
    if (!std::isfinite(v.targetHz) || !std::isfinite(v.widthHz) ||
        !std::isfinite(v.intensityPercent))
        return;
    const double target = v.targetHz, half = double(v.widthHz) / 2;
    const double xt = g.x(target), yp = g.y(v.intensityPercent);
    const double xl = g.x(target - half), xu = g.x(target + half);
    // The hill as the editor draws it: from each edge of the band up to the peak, flat on top.
    const double d = 0.2 * (xu - xl);
    if (auto hill = NSBezierPath::bezierPath()) {
        hill->moveToPoint(NSMakePoint(xl, 0));
        hill->curveToPoint(NSMakePoint(xt, yp), NSMakePoint(xt - d, yp), NSMakePoint(xt - d, yp));
        hill->curveToPoint(NSMakePoint(xu, 0), NSMakePoint(xt + d, yp), NSMakePoint(xt + d, yp));
        hill->closePath();
        NSColor::colorWithDeviceWhite(0.7, 0.7).set();
        hill->fill();
    }
    // The target: a red bar up to a red dot at the intensity, as the editor's crosshair stands.
    NSColor::redColor().set();
    NSRectFill(NSMakeRect(std::round(xt) - 1, 0, 2, yp));
    if (auto dot = NSBezierPath::bezierPath()) {
        dot->appendBezierPathWithOvalInRect(NSMakeRect(xt - 2.5, yp - 2.5, 5, 5));
        dot->fill();
    }
}

BandDisplay* Create() {
    return new (std::nothrow) BandDisplay;
}

InlineDisplaySurface* Render(BandDisplay* display, std::uint32_t maxWidth, std::uint32_t maxHeight,
                             BandValues values) {
    if (!display) return nullptr;
    const std::uint32_t w = std::min(maxWidth, kBandDisplayMaxWidth);
    const std::uint32_t h = std::min({maxHeight, kBandDisplayMaxHeight, (w + 1) / 2});
    if (w == 0 || h == 0) return nullptr;
    try {
        HWCairoContext* context = display->context.get();
        if (!context || context->width() != int(w) || context->height() != int(h)) {
            display->context.reset();
            display->context = std::make_unique<HWCairoContext>(int(w), int(h));
            context = display->context.get();
        }
        if (!context->ok()) {
            display->context.reset();
            return nullptr;
        }
        {
            CurrentContext current(context);
            Draw({double(w), double(h)}, values);
        }
        display->surface = {context->pixels(), int(w), int(h), context->stride()};
        return display->surface.data ? &display->surface : nullptr;
    } catch (...) { // out of memory: nothing to show, and nothing crosses into the host
        display->context.reset();
        return nullptr;
    }
}

void Destroy(BandDisplay* display) {
    delete display;
}

const BandDisplayFunctions kFunctions{&Create, &Render, &Destroy};

} // namespace
} // namespace hwlv2

LV2_SYMBOL_EXPORT const hwlv2::BandDisplayFunctions* hwlv2_BandDisplay() {
    return &hwlv2::kFunctions;
}

// The type the plug-in calls it through must stay the one defined here.
static_assert(std::is_same_v<decltype(&hwlv2_BandDisplay), hwlv2::BandDisplayEntry>);
