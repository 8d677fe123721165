// Points, sizes and rectangles in view units (doubles), with the toolkit's rectangle rules.
#pragma once

struct NSPoint {
    double x = 0, y = 0;
    bool operator==(const NSPoint&) const = default;
};
struct NSSize {
    double width = 0, height = 0;
    bool operator==(const NSSize&) const = default;
};
// Origin at the lower left corner in an unflipped view.
struct NSRect {
    NSPoint origin;
    NSSize size;
    bool operator==(const NSRect&) const = default;
};

inline constexpr NSPoint NSZeroPoint{};
inline constexpr NSRect NSZeroRect{};

inline NSPoint NSMakePoint(double x, double y) {
    return NSPoint{x, y};
}
inline NSSize NSMakeSize(double w, double h) {
    return NSSize{w, h};
}
inline NSRect NSMakeRect(double x, double y, double w, double h) {
    return NSRect{{x, y}, {w, h}};
}

inline double NSMinX(NSRect r) {
    return r.origin.x;
}
inline double NSMinY(NSRect r) {
    return r.origin.y;
}
inline double NSMaxX(NSRect r) {
    return r.origin.x + r.size.width;
}
inline double NSMaxY(NSRect r) {
    return r.origin.y + r.size.height;
}
inline double NSWidth(NSRect r) {
    return r.size.width;
}
inline double NSHeight(NSRect r) {
    return r.size.height;
}

// True when the width or the height is zero, negative or not a number.
bool NSIsEmptyRect(NSRect r);
// The smallest whole-unit rectangle enclosing r (origin rounded down, far edges rounded up);
// an empty r gives the zero rectangle.
NSRect NSIntegralRect(NSRect r);
// The common part of a and b, or the zero rectangle when they do not overlap.
NSRect NSIntersectionRect(NSRect a, NSRect b);
// The smallest rectangle holding both; an empty argument is ignored.
NSRect NSUnionRect(NSRect a, NSRect b);
NSRect NSInsetRect(NSRect r, double dx, double dy);
// Point-in-rectangle for a pointer: in an unflipped view the left and top edges belong to the
// rectangle (left <= x < right, bottom < y <= top); flipped views mirror the vertical rule.
bool NSMouseInRect(NSPoint p, NSRect r, bool flipped);
