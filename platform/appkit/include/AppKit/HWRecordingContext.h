// A drawing backend that keeps every operation with its exact coordinates, colour and width.
#pragma once
#include "AppKit/NSBezierPath.h"
#include "AppKit/NSGraphics.h"
#include "AppKit/NSText.h"
#include <string>
#include <vector>

struct HWDrawOp {
    enum class Kind { FillRect, FrameRect, FillPath, StrokePath, Image, Text };
    Kind kind = Kind::FillRect;
    NSRect rect;   // FillRect, FrameRect, Image (in), Text; path bounds
    NSColor color; // fill or stroke colour; text colour
    NSCompositingOperation op = NSCompositingOperationSourceOver;
    double lineWidth = 0;                    // StrokePath
    std::vector<NSBezierPath::Segment> path; // FillPath, StrokePath
    const NSImage* image = nullptr;          // Image
    std::string imageSource;                 // Image: the file it was read from
    NSRect fromRect;                         // Image
    double fraction = 0;                     // Image
    std::string text;                        // Text
    NSFont font;                             // Text
    NSTextAlignment alignment = NSTextAlignment::Left;
};

class HWRecordingContext : public NSGraphicsContext {
public:
    HWRecordingContext() : mOps(&mOwnOps) {}
    // Records into ops owned elsewhere (a picture's own list).
    explicit HWRecordingContext(std::vector<HWDrawOp>* ops) : mOps(ops) {}

    const std::vector<HWDrawOp>& ops() const { return *mOps; }
    void clear() { mOps->clear(); }

    void fillRect(NSRect r, NSCompositingOperation op) override;
    void frameRect(NSRect r) override;
    void fillPath(const NSBezierPath& path) override;
    void strokePath(const NSBezierPath& path, double lineWidth) override;
    void drawImage(const NSImage& image, NSRect inRect, NSRect fromRect, NSCompositingOperation op,
                   double fraction) override;
    void drawText(const std::string& text, NSRect inRect, const NSDictionary& attributes) override;
    std::unique_ptr<NSGraphicsContext> contextForImage(NSImage& image) override;
    void saveState() override;
    void restoreState() override;
    void translate(double dx, double dy) override;
    void clipToRect(NSRect) override {}

private:
    NSRect moved(NSRect r) const;
    std::vector<NSBezierPath::Segment> moved(const NSBezierPath& p) const;

    std::vector<HWDrawOp> mOwnOps;
    std::vector<HWDrawOp>* mOps;
    NSPoint mOffset;
    struct Saved {
        NSPoint offset;
        NSColor fill, stroke;
    };
    std::vector<Saved> mSaved;
};

// What was drawn into a picture while a recording context was current.
const std::vector<HWDrawOp>& HWRecordedOps(const NSImage& image);
