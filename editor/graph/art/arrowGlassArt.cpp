// Draws the intensity marker picture "arrowGlass": a red glass arrow pointing into the graph.
// Usage: hw_arrowglass_art OUT.png. Drawn at twice the 17-unit size it is shown at.
#include <AppKit/AppKit.h>
#include <AppKit/HWCairoContext.h>
#include <cstdio>
#include <memory>

namespace {
constexpr int kSide = 34;

std::unique_ptr<NSBezierPath> polygon(std::initializer_list<NSPoint> points) {
    auto path = NSBezierPath::bezierPath();
    if (!path) return nullptr;
    bool first = true;
    for (NSPoint p : points) {
        if (first)
            path->moveToPoint(p);
        else
            path->lineToPoint(p);
        first = false;
    }
    path->closePath();
    return path;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    HWCairoContext context(kSide, kSide);
    NSGraphicsContext::pushCurrentContext(&context);
    // Body and head of the arrow, tip on the right at mid height.
    auto arrow = polygon({{3, 12}, {17, 12}, {17, 5}, {31, 17}, {17, 29}, {17, 22}, {3, 22}});
    // The upper half, lit as glass is from above.
    auto shine = polygon({{4, 17.5}, {4, 21}, {18, 21}, {18, 27}, {29.5, 17.5}});
    auto glint = NSBezierPath::bezierPath();
    if (!arrow || !shine || !glint) return 1;
    glint->appendBezierPathWithOvalInRect(NSMakeRect(6, 18.5, 9, 2.5));

    NSColor(0.78, 0.06, 0.05, 1).set();
    arrow->fill();
    NSColor::colorWithDeviceWhite(1, 0.32).set();
    shine->fill();
    NSColor::colorWithDeviceWhite(1, 0.75).set();
    glint->fill();
    NSColor(0.35, 0.02, 0.02, 1).set();
    arrow->setLineWidth(1.5);
    arrow->stroke();
    NSGraphicsContext::restoreCurrentContext();

    std::string error;
    if (!context.writePNG(argv[1], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
