// Paths of lines and cubic curves, filled (non-zero winding) or stroked in the current colour.
#pragma once
#include "AppKit/NSGeometry.h"
#include <memory>
#include <optional>
#include <vector>

class NSBezierPath {
public:
    enum class Element { MoveTo, LineTo, CurveTo, ClosePath };
    // CurveTo keeps control point 1, control point 2, end point in points[0..2].
    struct Segment {
        Element kind;
        NSPoint points[3];
    };

    // An empty path, or null when none can be made.
    static std::unique_ptr<NSBezierPath> bezierPath();

    void moveToPoint(NSPoint p);
    void lineToPoint(NSPoint p);
    void curveToPoint(NSPoint end, NSPoint controlPoint1, NSPoint controlPoint2);
    void closePath();
    // Radii are limited to half the rectangle's width and height; an empty rectangle adds nothing.
    void appendBezierPathWithRoundedRect(NSRect r, double xRadius, double yRadius);
    void appendBezierPathWithOvalInRect(NSRect r);

    // A path without its own width strokes at the default line width.
    void setLineWidth(double w) { mLineWidth = w; }
    double lineWidth() const { return mLineWidth ? *mLineWidth : defaultLineWidth(); }

    void fill() const;
    void stroke() const;

    const std::vector<Segment>& segments() const { return mSegments; }
    bool isEmpty() const { return mSegments.empty(); }
    // The rectangle enclosing every point and control point; zero for an empty path.
    NSRect controlPointBounds() const;

    static void setDefaultLineWidth(double w);
    static double defaultLineWidth();
    static void strokeLineFromPoint(NSPoint from, NSPoint to);

    NSBezierPath() = default;

private:
    std::vector<Segment> mSegments;
    std::optional<double> mLineWidth;
};
