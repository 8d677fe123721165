// A drawing backend on a Cairo image surface; y is flipped once, at the surface. Drawing is in
// view units; a surface with a device scale has that many pixels per unit, so that text and
// lines come out at the screen's own resolution.
#pragma once
#include "AppKit/NSGraphics.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct _cairo;
struct _cairo_surface;

struct HWPixel {
    std::uint8_t r, g, b, a; // not premultiplied
    bool operator==(const HWPixel&) const = default;
};

class HWCairoContext : public NSGraphicsContext {
public:
    // A transparent surface of width x height units at scale pixels per unit (1 to 4), its
    // pixels rounded up to whole ones.
    HWCairoContext(int width, int height, double scale = 1);
    // Draws into an existing surface (a picture's, a window's back buffer) whose rows run
    // down from height pixels, at the surface's own device scale.
    HWCairoContext(_cairo_surface* surface, int height);
    ~HWCairoContext() override;
    HWCairoContext(const HWCairoContext&) = delete;
    HWCairoContext& operator=(const HWCairoContext&) = delete;

    // False when the surface could not be made (size out of range, no memory).
    bool ok() const;
    // In pixels.
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // Pixels per unit.
    double scale() const { return mScale; }
    // The pixel whose lower left corner is (x, y) in pixels, rows counted up from the bottom.
    HWPixel pixelAt(int x, int y) const;
    // The surface's memory, for code that hands the pixels on: rows top to bottom, Cairo's
    // ARGB32 (premultiplied, native byte order), stride() bytes apart, the drawing so far
    // flushed into it. Null when !ok().
    unsigned char* pixels();
    int stride() const;
    // Writes the surface as PNG beside path and renames it over path, so that path holds a
    // whole picture or stays as it was.
    bool writePNG(const std::string& path, std::string& error) const;
    // Hands the PNG to `write` piece by piece as it is encoded, for a caller that places the
    // file itself; `write` returns false to stop.
    using PNGWriter = std::function<bool(const unsigned char* data, std::size_t size)>;
    bool writePNG(const PNGWriter& write, std::string& error) const;

    void fillRect(NSRect r, NSCompositingOperation op) override;
    void frameRect(NSRect r) override;
    void fillPath(const NSBezierPath& path) override;
    void strokePath(const NSBezierPath& path, double lineWidth) override;
    void drawImage(const NSImage& image, NSRect inRect, NSRect fromRect, NSCompositingOperation op,
                   double fraction) override;
    void drawText(const std::string& text, NSRect inRect, const NSDictionary& attributes) override;
    void drawTextCaret(const std::string& text, NSRect inRect,
                       const NSDictionary& attributes) override;
    std::unique_ptr<NSGraphicsContext> contextForImage(NSImage& image) override;
    void saveState() override;
    void restoreState() override;
    void translate(double dx, double dy) override;
    void clipToRect(NSRect r) override;

private:
    void begin();
    void setSource(const NSColor& c);
    void addPath(const NSBezierPath& path);

    _cairo_surface* mSurface = nullptr;
    _cairo* mCr = nullptr;
    bool mOwnsSurface = false;
    int mWidth = 0, mHeight = 0;
    double mScale = 1;
    std::vector<std::pair<NSColor, NSColor>> mSaved;
};
