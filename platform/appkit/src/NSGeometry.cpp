// Rectangle rules of the toolkit.
#include "AppKit/NSGeometry.h"
#include <algorithm>
#include <cmath>

// Works on rectangles by their edges: the combining functions compare minimum and maximum edges
// and rebuild origin and size from the result. A width or height that is not above zero, NaN
// included, makes a rectangle empty.
bool NSIsEmptyRect(NSRect r) {
    return !(r.size.width > 0) || !(r.size.height > 0);
}

// Grows outward to whole numbers: x 0.5 with width 1 covers 0.5 to 1.5 and becomes x 0 with width
// 2.
NSRect NSIntegralRect(NSRect r) {
    if (NSIsEmptyRect(r)) return NSZeroRect;
    double x0 = std::floor(NSMinX(r)), y0 = std::floor(NSMinY(r));
    double x1 = std::ceil(NSMaxX(r)), y1 = std::ceil(NSMaxY(r));
    return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

// Rectangles that merely share an edge have no overlap and give NSZeroRect.
NSRect NSIntersectionRect(NSRect a, NSRect b) {
    double x0 = std::max(NSMinX(a), NSMinX(b)), y0 = std::max(NSMinY(a), NSMinY(b));
    double x1 = std::min(NSMaxX(a), NSMaxX(b)), y1 = std::min(NSMaxY(a), NSMaxY(b));
    if (!(x1 > x0) || !(y1 > y0)) return NSZeroRect;
    return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

NSRect NSUnionRect(NSRect a, NSRect b) {
    if (NSIsEmptyRect(a)) return NSIsEmptyRect(b) ? NSZeroRect : b;
    if (NSIsEmptyRect(b)) return a;
    double x0 = std::min(NSMinX(a), NSMinX(b)), y0 = std::min(NSMinY(a), NSMinY(b));
    double x1 = std::max(NSMaxX(a), NSMaxX(b)), y1 = std::max(NSMaxY(a), NSMaxY(b));
    return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

// Negative insets grow the rectangle. Sizes are not clamped: width 10 with dx 6 gives -2, which
// NSIsEmptyRect reports as empty.
NSRect NSInsetRect(NSRect r, double dx, double dy) {
    return NSMakeRect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx,
                      r.size.height - 2 * dy);
}

// One edge of each axis is left out, so a point on the border of two adjoining rectangles hits one
// of them. Which y edge counts depends on flipped.
bool NSMouseInRect(NSPoint p, NSRect r, bool flipped) {
    bool across = p.x >= NSMinX(r) && p.x < NSMaxX(r);
    if (flipped) return across && p.y >= NSMinY(r) && p.y < NSMaxY(r);
    return across && p.y > NSMinY(r) && p.y <= NSMaxY(r);
}
