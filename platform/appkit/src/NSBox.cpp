// Group boxes and image views: decoration.
#include "AppKit/NSBox.h"
#include "AppKit/NSGraphics.h"
#include "AppKit/NSImageView.h"
#include "AppKit/NSText.h"
#include <algorithm>

void NSBox::setTitle(const std::string& title) {
    mTitle = title;
    setNeedsDisplay(true);
}

void NSBox::setTransparent(bool t) {
    mTransparent = t;
    setNeedsDisplay(true);
}

void NSBox::drawRect(NSRect) {
    if (mTransparent) return;
    NSRect b = bounds();
    // A title takes a strip of 16 units off the top, and the frame shrinks to make room: a box 100
    // high gets a frame 84 high, with the title above it from y = 84.
    double titleHeight = mTitle.empty() ? 0 : 16;
    NSColor::colorWithDeviceWhite(0.6, 1).setFill();
    NSFrameRect(NSMakeRect(0, 0, b.size.width, b.size.height - titleHeight));
    if (mTitle.empty()) return;
    NSDictionary attrs;
    attrs.setObject(NSFont::systemFontOfSize(11), NSFontAttributeName);
    NSStringDrawInRect(
        mTitle, NSMakeRect(8, b.size.height - titleHeight, b.size.width - 16, titleHeight), attrs);
}

NSImageView::~NSImageView() = default;

void NSImageView::setImage(std::unique_ptr<NSImage> image) {
    mImage = std::move(image);
    setNeedsDisplay(true);
}

NSRect NSImageView::imageRect() const {
    if (!mImage) return NSZeroRect;
    NSSize s = mImage->size();
    NSRect b = bounds();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // the divisions below need positive values.
    if (!(s.width > 0) || !(s.height > 0)) return NSZeroRect;
    // The limit of 1.0 means pictures are shrunk to fit but never enlarged. A 200 by 100 picture
    // in a 100 by 100 view gets the scale 0.5 and is drawn 100 by 50 at (0, 25), centred.
    double scale = std::min({1.0, b.size.width / s.width, b.size.height / s.height});
    double w = s.width * scale, h = s.height * scale;
    return NSMakeRect((b.size.width - w) / 2, (b.size.height - h) / 2, w, h);
}

void NSImageView::drawRect(NSRect) {
    if (mImage) mImage->drawInRect(imageRect(), NSZeroRect, NSCompositeSourceOver, 1.0);
}
