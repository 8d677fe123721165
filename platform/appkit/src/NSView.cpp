// Views: frames, redisplay requests, drawing of the view tree and coordinate conversion.
#include "AppKit/NSView.h"
#include "AppKit/NSGraphics.h"
#include "AppKit/NSNotification.h"

const char* const NSViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";

NSView::NSView(NSRect frame) : mFrame(frame) {}

NSView::~NSView() = default;

void NSView::postFrameChanged() {
    if (mPostsFrameChanged)
        NSNotificationCenter::defaultCenter().postNotificationName(NSViewFrameDidChangeNotification,
                                                                   this);
}

void NSView::setFrameSize(NSSize size) {
    mFrame.size = size;
    postFrameChanged();
}

void NSView::setFrame(NSRect frame) {
    mFrame = frame;
    postFrameChanged();
}

void NSView::setFrameOrigin(NSPoint origin) {
    mFrame.origin = origin;
    postFrameChanged();
}

void NSView::drawRect(NSRect) {}

void NSView::setNeedsDisplay(bool flag) {
    if (flag) {
        setNeedsDisplayInRect(bounds());
    } else {
        mNeedsDisplay = false;
        mDirty = NSZeroRect;
    }
}

void NSView::setNeedsDisplayInRect(NSRect r) {
    NSRect part = NSIntersectionRect(r, bounds());
    if (NSIsEmptyRect(part)) return;
    mDirty = NSUnionRect(mDirty, part);
    mNeedsDisplay = true;
}

void NSView::displayRect(NSRect r) {
    NSRect part = NSIntersectionRect(r, bounds());
    mNeedsDisplay = false;
    mDirty = NSZeroRect;
    NSGraphicsContext* c = NSGraphicsContext::currentContext();
    if (!c || NSIsEmptyRect(part)) return;
    c->saveState();
    c->clipToRect(part);
    try {
        drawRect(part);
        for (const auto& sub : mSubviews) {
            NSRect f = sub->frame();
            NSRect inSub = NSIntersectionRect(part, f);
            if (NSIsEmptyRect(inSub)) continue;
            c->saveState();
            c->translate(f.origin.x, f.origin.y);
            sub->displayRect(NSMakeRect(inSub.origin.x - f.origin.x, inSub.origin.y - f.origin.y,
                                        inSub.size.width, inSub.size.height));
            c->restoreState();
        }
    } catch (...) {
        c->restoreState();
        throw;
    }
    c->restoreState();
}

bool NSView::displayIfNeeded() {
    if (!mNeedsDisplay) return false;
    displayRect(mDirty);
    return true;
}

void NSView::mouseDown(const NSEvent&) {}
void NSView::mouseDragged(const NSEvent&) {}
void NSView::mouseUp(const NSEvent&) {}

NSPoint NSView::windowOrigin() const {
    NSPoint o{};
    for (const NSView* v = this; v; v = v->mSuperview) {
        o.x += v->mFrame.origin.x;
        o.y += v->mFrame.origin.y;
    }
    return o;
}

NSPoint NSView::convertPoint(NSPoint p, const NSView* fromView) const {
    NSPoint from = fromView ? fromView->windowOrigin() : NSZeroPoint;
    NSPoint to = windowOrigin();
    return NSMakePoint(p.x + from.x - to.x, p.y + from.y - to.y);
}

NSView* NSView::addSubview(std::unique_ptr<NSView> view) {
    if (!view || view.get() == this || view->mSuperview) return nullptr;
    view->mSuperview = this;
    mSubviews.push_back(std::move(view));
    return mSubviews.back().get();
}
