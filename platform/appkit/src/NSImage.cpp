// Pictures: a Cairo surface for pixels and a list for what a recording context drew into them.
#include "AppKit/NSImage.h"
#include "AppKit/HWCairoContext.h"
#include "ImageBacking.h"
#include <cairo.h>
#include <cmath>

// Manages a picture's pixel surface and the focus that directs drawing into it. The surface is
// made on first need or taken from a PNG file, and the backing destroys it. Between lockFocus and
// unlockFocus the picture's context sits on the current-context stack, so those calls must pair
// and nest with other pushes.
NSImageBacking::~NSImageBacking() {
    if (surface) cairo_surface_destroy(surface);
}

cairo_surface_t* NSImageBacking::pixels(NSSize size, double scale) {
    // The first call fixes the surface; size and scale are ignored once one exists.
    if (!surface) {
        double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
        // Cairo refuses larger surfaces; an error surface draws nothing and never crashes.
        int iw = (w >= 1 && w <= 32767) ? int(w) : 0, ih = (h >= 1 && h <= 32767) ? int(h) : 0;
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih);
        // A 100 by 50 picture at scale 2 gets 200 by 100 pixels, while drawing still uses 100 by
        // 50 units.
        if (iw && ih && scale != 1) cairo_surface_set_device_scale(surface, scale, scale);
    }
    return surface;
}

NSImage::NSImage(NSSize size) : mSize(size), mBacking(std::make_unique<NSImageBacking>()) {}

NSImage::~NSImage() {
    if (mFocus) unlockFocus();
}

std::unique_ptr<NSImage> NSImage::initWithContentsOfFile(const std::string& path) {
    if (path.empty()) return nullptr;
    // Cairo returns a surface object even on failure, so the status is checked and the error
    // surface destroyed too.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto image = std::make_unique<NSImage>(
        NSMakeSize(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)));
    image->mBacking->surface = s;
    image->mSourcePath = path;
    return image;
}

void NSImage::lockFocus() {
    if (mFocus) return;
    // With a context already current, that context chooses what kind records the picture;
    // otherwise drawing goes straight to the pixels.
    if (auto* current = NSGraphicsContext::currentContext()) {
        mFocus = current->contextForImage(*this);
    } else {
        cairo_surface_t* s = mBacking->pixels(mSize);
        mFocus = std::make_unique<HWCairoContext>(s, cairo_image_surface_get_height(s));
    }
    NSGraphicsContext::pushCurrentContext(mFocus.get());
}

void NSImage::unlockFocus() {
    if (!mFocus) return;
    // Popped before the reset, so the stack does not keep a pointer to a destroyed context.
    NSGraphicsContext::restoreCurrentContext();
    mFocus.reset();
}

void NSImage::drawInRect(NSRect inRect, NSRect fromRect, NSCompositingOperation op,
                         double fraction) const {
    auto* c = NSGraphicsContext::currentContext();
    // A picture is not drawn into itself while it has focus.
    if (!c || c == mFocus.get()) return;
    // An empty source rectangle means the whole picture; the next test still stops a picture of
    // zero size.
    if (NSIsEmptyRect(fromRect)) fromRect = NSMakeRect(0, 0, mSize.width, mSize.height);
    if (NSIsEmptyRect(inRect) || NSIsEmptyRect(fromRect)) return;
    c->drawImage(*this, inRect, fromRect, op, fraction);
}
