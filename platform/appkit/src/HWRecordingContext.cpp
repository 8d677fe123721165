// The recording backend: every operation kept as a record, in the coordinates of the surface.
#include "AppKit/HWRecordingContext.h"
#include "AppKit/NSImage.h"
#include "ImageBacking.h"

namespace {
HWDrawOp makeOp(HWDrawOp::Kind kind, NSRect rect, NSColor color) {
    HWDrawOp o;
    o.kind = kind;
    o.rect = rect;
    o.color = color;
    return o;
}
} // namespace

// Returns a shifted copy. The operations take their rectangles through here, so a record already
// holds surface coordinates and a later translate or restoreState does not affect it.
NSRect HWRecordingContext::moved(NSRect r) const {
    r.origin.x += mOffset.x;
    r.origin.y += mOffset.y;
    return r;
}

// Shifts all three point slots of each segment, including those that a MoveTo, LineTo or ClosePath
// leaves unused. Afterwards an unused slot holds the offset instead of zero, so readers must go by
// the segment's kind to know which points count.
std::vector<NSBezierPath::Segment> HWRecordingContext::moved(const NSBezierPath& p) const {
    std::vector<NSBezierPath::Segment> out = p.segments();
    for (auto& s : out)
        for (auto& pt : s.points)
            pt.x += mOffset.x, pt.y += mOffset.y;
    return out;
}

void HWRecordingContext::fillRect(NSRect r, NSCompositingOperation op) {
    HWDrawOp o = makeOp(HWDrawOp::Kind::FillRect, moved(r), fillColor);
    o.op = op;
    mOps->push_back(std::move(o));
}

void HWRecordingContext::frameRect(NSRect r) {
    HWDrawOp o = makeOp(HWDrawOp::Kind::FrameRect, moved(r), fillColor);
    o.op = NSCompositingOperationCopy;
    mOps->push_back(std::move(o));
}

void HWRecordingContext::fillPath(const NSBezierPath& path) {
    // The rectangle encloses the control points, so for a curve it may be larger than the shape
    // itself; the exact outline is in o.path.
    HWDrawOp o = makeOp(HWDrawOp::Kind::FillPath, moved(path.controlPointBounds()), fillColor);
    o.path = moved(path);
    mOps->push_back(std::move(o));
}

void HWRecordingContext::strokePath(const NSBezierPath& path, double lineWidth) {
    HWDrawOp o = makeOp(HWDrawOp::Kind::StrokePath, moved(path.controlPointBounds()), strokeColor);
    o.lineWidth = lineWidth;
    o.path = moved(path);
    mOps->push_back(std::move(o));
}

void HWRecordingContext::drawImage(const NSImage& image, NSRect inRect, NSRect fromRect,
                                   NSCompositingOperation op, double fraction) {
    HWDrawOp o = makeOp(HWDrawOp::Kind::Image, moved(inRect), NSColor());
    o.op = op;
    // Only the address is kept and the record owns nothing, so the picture must outlive any use of
    // this pointer.
    o.image = &image;
    o.imageSource = image.sourcePath();
    // Stored without the offset, unlike inRect: translation moves the destination, not the part of
    // the picture that is taken.
    o.fromRect = fromRect;
    o.fraction = fraction;
    mOps->push_back(std::move(o));
}

void HWRecordingContext::drawText(const std::string& text, NSRect inRect,
                                  const NSDictionary& attributes) {
    HWDrawOp o = makeOp(HWDrawOp::Kind::Text, moved(inRect), attributes.foregroundColor());
    o.text = text;
    o.font = attributes.font();
    o.alignment = attributes.alignment();
    mOps->push_back(std::move(o));
}

std::unique_ptr<NSGraphicsContext> HWRecordingContext::contextForImage(NSImage& image) {
    // The new context is handed the address of the picture's own list, which HWRecordedOps reads
    // back. The picture must therefore outlive the context.
    return std::make_unique<HWRecordingContext>(&image.backing().recorded);
}

void HWRecordingContext::saveState() {
    mSaved.push_back({mOffset, fillColor, strokeColor});
}

void HWRecordingContext::restoreState() {
    // A restore without a matching save changes nothing: the current offset and colours stay.
    if (mSaved.empty()) return;
    mOffset = mSaved.back().offset;
    fillColor = mSaved.back().fill;
    strokeColor = mSaved.back().stroke;
    mSaved.pop_back();
}

// Offsets add up: translate(10, 0) followed by translate(5, 2) leaves (15, 2), until restoreState
// brings back a saved offset.
void HWRecordingContext::translate(double dx, double dy) {
    mOffset.x += dx;
    mOffset.y += dy;
}

const std::vector<HWDrawOp>& HWRecordedOps(const NSImage& image) {
    return image.backing().recorded;
}
