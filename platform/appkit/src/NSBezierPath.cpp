// Path building: rounded rectangles and ovals as cubic curves.
#include "AppKit/NSBezierPath.h"
#include <algorithm>
#include <new>
#ifdef HW_TESTING
#include "AppKit/HWAppKitTesting.h"
#include <atomic>
#endif

namespace {
#ifdef HW_TESTING
std::atomic<bool> gCreationFails{false};
#endif
// Each thread has its own default width, starting at 1.0, so a change made on one thread is not
// seen on another.
thread_local double gDefaultLineWidth = 1.0;
// Control-point distance that makes a cubic curve follow a quarter circle closely.
constexpr double kKappa = 0.5522847498307936;
} // namespace

// Returns null instead of throwing when the object cannot be allocated, so callers must test the
// result, as NSButton::drawRect does before it draws its tick.
std::unique_ptr<NSBezierPath> NSBezierPath::bezierPath() {
#ifdef HW_TESTING
    if (gCreationFails.load()) return nullptr;
#endif
    return std::unique_ptr<NSBezierPath>(new (std::nothrow) NSBezierPath());
}

#ifdef HW_TESTING
void NSBezierPathSetCreationFailsForTesting(bool fails) {
    gCreationFails.store(fails);
}
#endif
void NSBezierPath::setDefaultLineWidth(double w) {
    gDefaultLineWidth = w;
}
double NSBezierPath::defaultLineWidth() {
    return gDefaultLineWidth;
}

// Uses a path on the stack rather than bezierPath(), so there is no null result to handle.
void NSBezierPath::strokeLineFromPoint(NSPoint from, NSPoint to) {
    NSBezierPath p;
    p.moveToPoint(from);
    p.lineToPoint(to);
    p.stroke();
}

// Kinds with a single point keep it in slot 0 and leave the other two at zero.
void NSBezierPath::moveToPoint(NSPoint p) {
    mSegments.push_back({Element::MoveTo, {p, {}, {}}});
}
void NSBezierPath::lineToPoint(NSPoint p) {
    mSegments.push_back({Element::LineTo, {p, {}, {}}});
}
// The arguments start with the end point, but the segment stores both control points first and the
// end point in slot 2.
void NSBezierPath::curveToPoint(NSPoint end, NSPoint cp1, NSPoint cp2) {
    mSegments.push_back({Element::CurveTo, {cp1, cp2, end}});
}
void NSBezierPath::closePath() {
    mSegments.push_back({Element::ClosePath, {}});
}

void NSBezierPath::appendBezierPathWithRoundedRect(NSRect r, double xRadius, double yRadius) {
    if (NSIsEmptyRect(r)) return;
    // A radius is held between zero and half the side, so that opposite corners cannot overlap. A
    // 40 by 20 rectangle with both radii 15 gets rx = 15 and ry = 10, and its upright edges shrink
    // to zero length.
    double rx = std::clamp(xRadius, 0.0, r.size.width / 2),
           ry = std::clamp(yRadius, 0.0, r.size.height / 2);
    double x0 = NSMinX(r), y0 = NSMinY(r), x1 = NSMaxX(r), y1 = NSMaxY(r);
    // Distance from the start or end of each corner curve to its control point, along the edge. A
    // radius of 10 gives about 5.52, which puts the control point about 4.48 short of the corner.
    double kx = rx * kKappa, ky = ry * kKappa;
    // Counter-clockwise from the bottom edge, as the toolkit's own shapes run.
    moveToPoint({x0 + rx, y0});
    lineToPoint({x1 - rx, y0});
    curveToPoint({x1, y0 + ry}, {x1 - rx + kx, y0}, {x1, y0 + ry - ky});
    lineToPoint({x1, y1 - ry});
    curveToPoint({x1 - rx, y1}, {x1, y1 - ry + ky}, {x1 - rx + kx, y1});
    lineToPoint({x0 + rx, y1});
    curveToPoint({x0, y1 - ry}, {x0 + rx - kx, y1}, {x0, y1 - ry + ky});
    lineToPoint({x0, y0 + ry});
    curveToPoint({x0 + rx, y0}, {x0, y0 + ry - ky}, {x0 + rx - kx, y0});
    closePath();
}

// Four quarter curves, counter-clockwise from the rightmost point. The last one ends where the
// first began, so closePath only joins the ends. An empty rectangle adds nothing.
void NSBezierPath::appendBezierPathWithOvalInRect(NSRect r) {
    if (NSIsEmptyRect(r)) return;
    double cx = NSMinX(r) + r.size.width / 2, cy = NSMinY(r) + r.size.height / 2;
    double rx = r.size.width / 2, ry = r.size.height / 2, kx = rx * kKappa, ky = ry * kKappa;
    moveToPoint({cx + rx, cy});
    curveToPoint({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    curveToPoint({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    curveToPoint({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    curveToPoint({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    closePath();
}

// Encloses the control points, not the tight outline. A cubic curve stays within the hull of its
// points, so nothing falls outside, but the box can be too large: a curve from (0, 0) to (10, 0)
// with both control points at y = 10 gives a height of 10, though it rises only to 7.5.
NSRect NSBezierPath::controlPointBounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& s : mSegments) {
        // Counts the slots in use. The unused ones must be skipped, or their zeros would stretch
        // the box to the origin.
        int n = s.kind == Element::CurveTo ? 3 : s.kind == Element::ClosePath ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            const NSPoint& p = s.points[i];
            // The first point sets all four limits; starting from the zeros above would always
            // include the origin.
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    }
    return any ? NSMakeRect(x0, y0, x1 - x0, y1 - y0) : NSZeroRect;
}
