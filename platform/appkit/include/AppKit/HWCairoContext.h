// A drawing backend on a Cairo image surface; y is flipped once, at the surface.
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
    // A transparent surface of width x height pixels, one pixel per unit.
    HWCairoContext(int width, int height);
    // Draws into an existing surface of the given height (a picture's).
    HWCairoContext(_cairo_surface* surface, int height);
    ~HWCairoContext() override;
    HWCairoContext(const HWCairoContext&) = delete;
    HWCairoContext& operator=(const HWCairoContext&) = delete;

    // False when the surface could not be made (size out of range, no memory).
    bool ok() const;
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // The pixel whose lower left corner is (x, y) in unflipped units.
    HWPixel pixelAt(int x, int y) const;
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
    void setSource(const NSColor& c);
    void addPath(const NSBezierPath& path);

    _cairo_surface* mSurface = nullptr;
    _cairo* mCr = nullptr;
    bool mOwnsSurface = false;
    int mWidth = 0, mHeight = 0;
    std::vector<std::pair<NSColor, NSColor>> mSaved;
};
