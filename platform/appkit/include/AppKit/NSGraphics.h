// The drawing context every drawing operation goes to, and the rectangle fill functions.
#pragma once
#include "AppKit/NSColor.h"
#include "AppKit/NSGeometry.h"
#include <memory>
#include <string>

class NSBezierPath;
class NSDictionary;
class NSImage;

enum NSCompositingOperation : int {
    NSCompositingOperationClear = 0,
    NSCompositingOperationCopy = 1,
    NSCompositingOperationSourceOver = 2,
};
inline constexpr NSCompositingOperation NSCompositeSourceOver = NSCompositingOperationSourceOver;
inline constexpr NSCompositingOperation NSCompositeCopy = NSCompositingOperationCopy;

// A place drawing goes to: a backend (Cairo pixels or a recording) with the current colours and
// the offset of the view being drawn. One context is current at a time per process; drawing with
// none current does nothing.
class NSGraphicsContext {
public:
    virtual ~NSGraphicsContext();

    static NSGraphicsContext* currentContext();
    // Makes ctx current (it may be null); the previous one comes back with restoreCurrentContext.
    static void pushCurrentContext(NSGraphicsContext* ctx);
    static void restoreCurrentContext();

    NSColor fillColor = NSColor::blackColor();
    NSColor strokeColor = NSColor::blackColor();

    // Primitives in the coordinates of the view being drawn (unflipped, y up).
    virtual void fillRect(NSRect r, NSCompositingOperation op) = 0;
    virtual void frameRect(NSRect r) = 0;
    virtual void fillPath(const NSBezierPath& path) = 0;
    virtual void strokePath(const NSBezierPath& path, double lineWidth) = 0;
    virtual void drawImage(const NSImage& image, NSRect inRect, NSRect fromRect,
                           NSCompositingOperation op, double fraction) = 0;
    virtual void drawText(const std::string& text, NSRect inRect,
                          const NSDictionary& attributes) = 0;
    // An insertion point after the end of text, as drawText lays it out in inRect, in the
    // text's colour; a backend without text layout draws none.
    virtual void drawTextCaret(const std::string& text, NSRect inRect,
                               const NSDictionary& attributes) {
        (void)text, (void)inRect, (void)attributes;
    }

    // A context of the same backend drawing into image, for NSImage lockFocus.
    virtual std::unique_ptr<NSGraphicsContext> contextForImage(NSImage& image) = 0;

    // State stack for drawing a subview: offset moves the origin, clip limits drawing to r.
    virtual void saveState() = 0;
    virtual void restoreState() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void clipToRect(NSRect r) = 0;
};

// Fills r with the current fill colour, replacing what lies there (copy compositing).
void NSRectFill(NSRect r);
void NSRectFillUsingOperation(NSRect r, NSCompositingOperation op);
// A one-unit frame just inside r, in the current fill colour; an empty r draws nothing.
void NSFrameRect(NSRect r);
