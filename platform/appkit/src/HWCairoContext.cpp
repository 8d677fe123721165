// The Cairo backend: unflipped view units on a y-down pixel surface, text through Pango.
#include "AppKit/HWCairoContext.h"
#include "AppKit/NSBezierPath.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSText.h"
#include "ImageBacking.h"
#include <cairo.h>
#include <pango/pangocairo.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Maps a compositing operation to Cairo's operator. Clear leaves transparent pixels, Copy replaces
// what is there, alpha included, and every other value falls to the default and blends over the
// picture.
cairo_operator_t cairoOperator(NSCompositingOperation op) {
    switch (op) {
    case NSCompositingOperationClear:
        return CAIRO_OPERATOR_CLEAR;
    case NSCompositingOperationCopy:
        return CAIRO_OPERATOR_SOURCE;
    default:
        return CAIRO_OPERATOR_OVER;
    }
}

// Cairo turns coordinates into fixed point without checking them; a figure that is not finite
// (from a value that is not a number) is left out instead.
bool finite(NSRect r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// One bad coordinate rejects the whole path, so fillPath and strokePath draw either the complete
// figure or nothing. An empty path passes.
bool finite(const NSBezierPath& path) {
    for (const auto& s : path.segments())
        for (const auto& p : s.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}
} // namespace

// Makes a surface of width by height view units at scale pixels per unit, rounding up: 101 units
// at 1.5 give 151.5, hence 152 pixels. A scale outside 1 to 4 or not finite, a size of zero or
// less, or more than 32767 pixels a side gives a surface of 0 by 0. The object can still be used
// and destroyed, but ok() is false.
HWCairoContext::HWCairoContext(int width, int height, double scale) : mOwnsSurface(true) {
    const bool scaled = std::isfinite(scale) && scale >= 1 && scale <= 4;
    const double pw = std::ceil(width * (scaled ? scale : 1)),
                 ph = std::ceil(height * (scaled ? scale : 1));
    bool sane = scaled && width > 0 && height > 0 && pw <= 32767 && ph <= 32767;
    mWidth = sane ? int(pw) : 0;
    mHeight = sane ? int(ph) : 0;
    mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mWidth, mHeight);
    if (sane) cairo_surface_set_device_scale(mSurface, scale, scale);
    begin();
}

// Draws on a surface made elsewhere and takes a reference of its own, so the surface lives at
// least as long as this context. The height counts pixels, not view units, since begin() divides
// it by the device scale.
HWCairoContext::HWCairoContext(_cairo_surface* surface, int height) : mOwnsSurface(false) {
    mSurface = cairo_surface_reference(surface);
    mWidth = cairo_image_surface_get_width(surface);
    mHeight = height;
    begin();
}

// Shared end of both constructors; mSurface and mHeight must be set before it runs. The scale is
// read back from the surface, so a borrowed surface brings its own. With 300 pixel rows at scale
// 2, the origin moves down 150 units to the bottom edge, and the scale by -1 then makes y grow
// upwards.
void HWCairoContext::begin() {
    double sy = 1;
    cairo_surface_get_device_scale(mSurface, &mScale, &sy);
    mCr = cairo_create(mSurface);
    // The one flip: view units have y up, the surface's rows run down.
    cairo_translate(mCr, 0, mHeight / mScale);
    cairo_scale(mCr, 1, -1);
}

// Both constructors leave exactly one surface reference to give back, one by creating the surface
// and the other by referencing it, so this needs no look at mOwnsSurface.
HWCairoContext::~HWCairoContext() {
    cairo_destroy(mCr);
    cairo_surface_destroy(mSurface);
}

// A Cairo error stays with its context or surface once it has happened, so a single test after
// drawing covers all the calls before it.
bool HWCairoContext::ok() const {
    return mWidth > 0 && mHeight > 0 && cairo_surface_status(mSurface) == CAIRO_STATUS_SUCCESS &&
           cairo_status(mCr) == CAIRO_STATUS_SUCCESS;
}

// Here x and y count pixels, not view units, with y up from the bottom row. Outside the picture
// the answer is transparent black.
HWPixel HWCairoContext::pixelAt(int x, int y) const {
    if (!ok() || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return HWPixel{0, 0, 0, 0};
    cairo_surface_flush(mSurface);
    const unsigned char* data = cairo_image_surface_get_data(mSurface);
    int stride = cairo_image_surface_get_stride(mSurface);
    std::uint32_t v;
    // Rows are stored top first, so in a picture 10 pixels high y = 0 reads row 9. Copying the
    // four bytes into an integer gives alpha in the top byte whatever the machine's byte order.
    std::memcpy(&v, data + std::size_t(mHeight - 1 - y) * stride + std::size_t(x) * 4, 4);
    std::uint8_t a = v >> 24;
    // Cairo stores colours multiplied by alpha, and this divides it out again, rounding to
    // nearest. A stored 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. Alpha 0 has no colour
    // to recover and gives 0, which also avoids dividing by zero.
    auto un = [a](std::uint32_t c) { return std::uint8_t(a ? (c * 255 + a / 2) / a : 0); };
    return HWPixel{un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a};
}

unsigned char* HWCairoContext::pixels() {
    if (!ok()) return nullptr;
    // Cairo may hold back drawing, so it must be flushed before the memory is read directly. The
    // rows run from the top down, stride() bytes apart, with colours multiplied by alpha.
    cairo_surface_flush(mSurface);
    return cairo_image_surface_get_data(mSurface);
}

int HWCairoContext::stride() const {
    return ok() ? cairo_image_surface_get_stride(mSurface) : 0;
}

namespace {
// Adapts Cairo's C callback to a PNGWriter. A false from the writer becomes a write error, which
// ends the encoding and comes back as the status that writePNG tests.
cairo_status_t writeToWriter(void* closure, const unsigned char* data, unsigned int length) {
    const auto& write = *static_cast<const HWCairoContext::PNGWriter*>(closure);
    return write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}
} // namespace

bool HWCairoContext::writePNG(const PNGWriter& write, std::string& error) const {
    if (!ok()) {
        error = "no picture to write (the drawing surface could not be made)";
        return false;
    }
    cairo_surface_flush(mSurface);
    cairo_status_t st =
        cairo_surface_write_to_png_stream(mSurface, writeToWriter, const_cast<PNGWriter*>(&write));
    if (st != CAIRO_STATUS_SUCCESS)
        error = std::string("cannot write: ") + cairo_status_to_string(st);
    return st == CAIRO_STATUS_SUCCESS;
}

// Writes to a temporary file and renames it over the target only when all steps have succeeded, so
// a failure leaves an existing file at path as it was.
bool HWCairoContext::writePNG(const std::string& path, std::string& error) const {
    if (!ok()) {
        error = "no picture to write (the drawing surface could not be made)";
        return false;
    }
    if (path.empty()) {
        error = "no output path given";
        return false;
    }
    // The temporary file lies in the target's folder so that the rename stays on one file
    // system; a short hidden name of its own keeps a long target name from overflowing.
    const std::string::size_type slash = path.rfind('/');
    // The slash is kept: out/a.png puts the temporary file in out/, while a plain a.png puts it in
    // the current directory.
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                       ".hushwell-png-XXXXXX";
    // mkstemp replaces the X's in place, so from here on temp holds the real name that the rename
    // and the unlink need. It creates the file readable by its owner alone, which is why the mode
    // is widened next.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error =
            std::string("cannot create a temporary file in its folder: ") + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    int writeErrno = 0;
    // write() may take only part of the data, so this loops until the block is gone and tries
    // again after a signal. A result of 0 counts as an I/O error, since going round again might
    // never end.
    const PNGWriter toFile = [&](const unsigned char* data, std::size_t length) {
        while (length > 0) {
            ssize_t n = ::write(fd, data, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeErrno = n < 0 ? errno : EIO;
                return false;
            }
            data += n;
            length -= std::size_t(n);
        }
        return true;
    };
    std::string why;
    bool good = writePNG(toFile, why);
    // Keeps the errno of the first failure, because the close and unlink that follow may change
    // errno.
    int savedErrno = writeErrno;
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file. The close on the next line runs even after a failure, so the
    // descriptor is not leaked, but its error counts only if nothing failed earlier.
    if (good && ::fsync(fd) != 0) good = false, savedErrno = errno;
    if (::close(fd) != 0 && good) good = false, savedErrno = errno;
    if (good && ::rename(temp.c_str(), path.c_str()) != 0) good = false, savedErrno = errno;
    if (!good) {
        ::unlink(temp.c_str());
        // A system error number gives the more exact reason. It is 0 when the encoding failed
        // without a failed write, and then Cairo's own message is used.
        error = savedErrno ? std::string("cannot write: ") + std::strerror(savedErrno) : why;
    }
    return good;
}

void HWCairoContext::setSource(const NSColor& c) {
    cairo_set_source_rgba(mCr, c.redComponent(), c.greenComponent(), c.blueComponent(),
                          c.alphaComponent());
}

// Replaces Cairo's current path with this one. Coordinates go in unchecked, so callers test
// finite() first. A curve's first two points are its controls and the third is its end.
void HWCairoContext::addPath(const NSBezierPath& path) {
    cairo_new_path(mCr);
    for (const auto& s : path.segments()) {
        switch (s.kind) {
        case NSBezierPath::Element::MoveTo:
            cairo_move_to(mCr, s.points[0].x, s.points[0].y);
            break;
        case NSBezierPath::Element::LineTo:
            cairo_line_to(mCr, s.points[0].x, s.points[0].y);
            break;
        case NSBezierPath::Element::CurveTo:
            cairo_curve_to(mCr, s.points[0].x, s.points[0].y, s.points[1].x, s.points[1].y,
                           s.points[2].x, s.points[2].y);
            break;
        case NSBezierPath::Element::ClosePath:
            cairo_close_path(mCr);
            break;
        }
    }
}

void HWCairoContext::fillRect(NSRect r, NSCompositingOperation op) {
    if (!finite(r)) return;
    // The save and restore keep the operator from leaking: fillPath and strokePath set none and
    // rely on Cairo's default of blending over.
    cairo_save(mCr);
    cairo_set_operator(mCr, cairoOperator(op));
    setSource(fillColor);
    cairo_rectangle(mCr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(mCr);
    cairo_restore(mCr);
}

void HWCairoContext::frameRect(NSRect r) {
    double x = NSMinX(r), y = NSMinY(r), w = NSWidth(r), h = NSHeight(r);
    // At two units or less the opposite edges already cover the rectangle, and w - 2 or h - 2
    // would leave nothing or a negative size between them.
    if (w <= 2 || h <= 2) return fillRect(r, NSCompositingOperationCopy);
    fillRect(NSMakeRect(x, y, 1, h), NSCompositingOperationCopy);
    fillRect(NSMakeRect(x + w - 1, y, 1, h), NSCompositingOperationCopy);
    // The side strips have taken the corners, so the top and bottom strips run between them. For a
    // 10 by 6 frame at the origin they span x from 1 to 9, at y = 0 and y = 5.
    fillRect(NSMakeRect(x + 1, y, w - 2, 1), NSCompositingOperationCopy);
    fillRect(NSMakeRect(x + 1, y + h - 1, w - 2, 1), NSCompositingOperationCopy);
}

void HWCairoContext::fillPath(const NSBezierPath& path) {
    if (!finite(path)) return;
    addPath(path);
    setSource(fillColor);
    cairo_set_fill_rule(mCr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(mCr);
}

void HWCairoContext::strokePath(const NSBezierPath& path, double lineWidth) {
    if (!finite(path) || !std::isfinite(lineWidth) || lineWidth < 0) return;
    addPath(path);
    setSource(strokeColor);
    cairo_set_line_width(mCr, lineWidth);
    cairo_set_line_cap(mCr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(mCr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(mCr);
}

// Draws the part fromRect of the picture, in its own units with y up, stretched to fill inRect.
// The clip hides the rest of the picture and also confines Copy and Clear to inRect.
void HWCairoContext::drawImage(const NSImage& image, NSRect inRect, NSRect fromRect,
                               NSCompositingOperation op, double fraction) {
    cairo_surface_t* src = image.backing().surface;
    if (!src || cairo_surface_status(src) != CAIRO_STATUS_SUCCESS || !finite(inRect) ||
        !finite(fromRect) || !std::isfinite(fraction))
        return;
    double sx = inRect.size.width / fromRect.size.width,
           sy = inRect.size.height / fromRect.size.height;
    // The picture's own pixels per unit: one read from a file has one, a cache this context's.
    double px = 1, py = 1;
    cairo_surface_get_device_scale(src, &px, &py);
    const double ih = cairo_image_surface_get_height(src) / py;
    cairo_save(mCr);
    cairo_rectangle(mCr, inRect.origin.x, inRect.origin.y, inRect.size.width, inRect.size.height);
    cairo_clip(mCr);
    // These steps carry fromRect's corner onto inRect's. With fromRect at (10, 0) sized 20 by 20
    // and inRect at (100, 50) sized 40 by 40, both scales are 2 and picture point (15, 5) lands at
    // (110, 60).
    cairo_translate(mCr, inRect.origin.x, inRect.origin.y);
    cairo_scale(mCr, sx, sy);
    cairo_translate(mCr, -fromRect.origin.x, -fromRect.origin.y);
    // The picture's rows run down from its top, as the surface's do.
    cairo_translate(mCr, 0, ih);
    // Undoes the flip made in begin() for the picture alone; without it the picture would appear
    // upside down.
    cairo_scale(mCr, 1, -1);
    cairo_set_source_surface(mCr, src, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(mCr);
    // At equal size and equal pixel density no resampling is wanted, and the nearest filter keeps
    // the pixels sharp.
    if (sx == 1 && sy == 1 && px == mScale && py == mScale) {
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    } else {
        // When the picture is resampled, the filter also reads just past its edges. Repeating the
        // edge pixels there keeps the border from fading into transparency.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    }
    cairo_set_operator(mCr, cairoOperator(op));
    cairo_paint_with_alpha(mCr, std::clamp(fraction, 0.0, 1.0));
    cairo_restore(mCr);
}

namespace {
// Without a font that draws plain text Pango shows every character as a box, and says nothing;
// one line on standard error, once in the process, says why.
void warnWithoutFonts(PangoLayout* layout) {
    static std::once_flag once;
    std::call_once(once, [layout] {
        // The test text goes into a copy, which has the same font, so the caller's layout is
        // untouched. Only the first layout set up in the process is tested.
        PangoLayout* probe = pango_layout_copy(layout);
        pango_layout_set_text(probe, "0123456789 Hz", -1);
        if (pango_layout_get_unknown_glyphs_count(probe) > 0)
            std::fputs("hushwell: warning: no usable font found, so text is drawn as boxes; "
                       "install a font (fonts-dejavu-core, say)\n",
                       stderr);
        g_object_unref(probe);
    });
}

// The font options of every layout: unhinted metrics, so that text measured away from any
// surface is as wide as it is drawn.
void setFontOptions(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

// Sets text, font and alignment; wrapped to width, or on one line when width is negative.
void setUpLayout(PangoLayout* layout, const std::string& text, double width,
                 const NSDictionary& attributes) {
    setFontOptions(pango_layout_get_context(layout));
    // The layout already exists when its context's options change, so it must be told to drop
    // anything worked out from the old ones.
    pango_layout_context_changed(layout);
    NSFont font = attributes.font();
    PangoFontDescription* desc = pango_font_description_from_string(font.familyName.c_str());
    // An absolute size is not scaled by a screen resolution, so one point is one view unit: 12
    // becomes 12 * 1024 Pango units. The limits keep the size between 1 and 1000.
    pango_font_description_set_absolute_size(desc,
                                             std::clamp(font.pointSize, 1.0, 1000.0) * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (width >= 0) {
        // The cap keeps the product within an int. Wrapping falls back to breaking inside a word
        // when a single word is wider than the line.
        pango_layout_set_width(layout, int(std::min(width, 32767.0) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    NSTextAlignment a = attributes.alignment();
    pango_layout_set_alignment(layout, a == NSTextAlignment::Center  ? PANGO_ALIGN_CENTER
                                       : a == NSTextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                     : PANGO_ALIGN_LEFT);
    warnWithoutFonts(layout);
    pango_layout_set_text(layout, text.data(), int(text.size()));
}

bool oneLine(const NSDictionary& attributes) {
    return attributes.lineBreakMode() == NSLineBreakMode::ByClipping;
}

// The layout drawText shows and drawTextCaret measures, its origin at the rectangle's top left.
PangoLayout* textLayout(cairo_t* cr, const std::string& text, NSRect inRect,
                        const NSDictionary& attributes) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    setUpLayout(layout, text, oneLine(attributes) ? -1 : inRect.size.width, attributes);
    return layout;
}

// Where a layout starts across its rectangle: a one-line layout sets its own width, so its
// alignment is applied here.
double lineStart(PangoLayout* layout, NSRect inRect, const NSDictionary& attributes) {
    // A wrapped layout has a width, within which Pango aligns the lines itself; a further shift
    // would align them twice.
    if (!oneLine(attributes)) return 0;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Negative when the text is too wide. Text of 140 in a rectangle of 100 gives -40: right
    // alignment starts at -40 and shows the end, centre starts at -20 and shows the middle, left
    // starts at 0 and shows the start.
    double spare = inRect.size.width - pango_units_to_double(logical.width);
    NSTextAlignment a = attributes.alignment();
    return (a == NSTextAlignment::Right    ? spare
            : a == NSTextAlignment::Center ? spare / 2
                                           : 0) -
           pango_units_to_double(logical.x);
}

// Saves the state, clips to inRect and puts the origin at its top left with y running down,
// as text runs; false, with nothing changed, for a rectangle or text that cannot be drawn.
bool beginText(cairo_t* cr, const std::string& text, NSRect inRect) {
    // All checks come before the save, so callers must call cairo_restore after true and must not
    // after false. Pango needs valid UTF-8, which is why the text is tested here.
    if (NSIsEmptyRect(inRect) || !finite(inRect) ||
        !g_utf8_validate(text.data(), gssize(text.size()), nullptr))
        return false;
    cairo_save(cr);
    cairo_rectangle(cr, inRect.origin.x, inRect.origin.y, inRect.size.width, inRect.size.height);
    cairo_clip(cr);
    cairo_translate(cr, inRect.origin.x, NSMaxY(inRect));
    cairo_scale(cr, 1, -1);
    return true;
}
} // namespace

void HWCairoContext::drawText(const std::string& text, NSRect inRect,
                              const NSDictionary& attributes) {
    if (!beginText(mCr, text, inRect)) return;
    PangoLayout* layout = textLayout(mCr, text, inRect, attributes);
    cairo_translate(mCr, lineStart(layout, inRect, attributes), 0);
    setSource(attributes.foregroundColor());
    pango_cairo_show_layout(mCr, layout);
    g_object_unref(layout);
    cairo_restore(mCr);
}

void HWCairoContext::drawTextCaret(const std::string& text, NSRect inRect,
                                   const NSDictionary& attributes) {
    if (!beginText(mCr, text, inRect)) return;
    PangoLayout* layout = textLayout(mCr, text, inRect, attributes);
    PangoRectangle at;
    // The position is a byte index, so the text's size means just after the last character. The
    // result is in Pango units, relative to the layout.
    pango_layout_get_cursor_pos(layout, int(text.size()), &at, nullptr);
    double start = lineStart(layout, inRect, attributes);
    g_object_unref(layout);
    // One unit wide, on whole units so that it stays sharp; kept inside the rectangle when
    // the text fills it.
    double x =
        std::clamp(std::floor(start + pango_units_to_double(at.x)), 0.0, inRect.size.width - 1);
    // The y and height come from the line that holds the end of the text, so in wrapped text the
    // caret stands on the last line. In a rectangle 100 wide, text ending at 100 puts it at 99.
    cairo_rectangle(mCr, x, pango_units_to_double(at.y), 1, pango_units_to_double(at.height));
    setSource(attributes.foregroundColor());
    cairo_fill(mCr);
    cairo_restore(mCr);
}

NSSize NSStringSizeWithAttributes(const std::string& text, const NSDictionary& attributes) {
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return NSMakeSize(0, 0);
    // Measures without a surface. The shared default font map is not owned here and is not
    // released, while the context and layout made from it are.
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    setUpLayout(layout, text, -1, attributes);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    g_object_unref(context);
    return NSMakeSize(pango_units_to_double(logical.width), pango_units_to_double(logical.height));
}

std::unique_ptr<NSGraphicsContext> HWCairoContext::contextForImage(NSImage& image) {
    // At this context's scale: a cache drawn here and put back is pixel for pixel.
    cairo_surface_t* s = image.backing().pixels(image.size(), mScale);
    return std::make_unique<HWCairoContext>(s, cairo_image_surface_get_height(s));
}

void HWCairoContext::saveState() {
    cairo_save(mCr);
    // Cairo's own state does not hold fillColor and strokeColor, which are applied afresh at each
    // drawing call, so they are stacked beside it. The two stacks must grow and shrink together.
    mSaved.push_back({fillColor, strokeColor});
}

void HWCairoContext::restoreState() {
    // A restore without a matching save is ignored. Passed on to Cairo, it would put the context
    // into a lasting error and make ok() false.
    if (mSaved.empty()) return;
    cairo_restore(mCr);
    fillColor = mSaved.back().first;
    strokeColor = mSaved.back().second;
    mSaved.pop_back();
}

void HWCairoContext::translate(double dx, double dy) {
    // A shift stays in the matrix until restoreState, so a value that is not finite would spoil
    // all later drawing and is dropped.
    if (std::isfinite(dx) && std::isfinite(dy)) cairo_translate(mCr, dx, dy);
}

void HWCairoContext::clipToRect(NSRect r) {
    // A rectangle that is not finite clips everything away instead of leaving the drawing
    // unclipped. Clips only narrow one another; restoreState is the way back to a wider one.
    if (!finite(r)) r = NSZeroRect;
    cairo_rectangle(mCr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(mCr);
}
