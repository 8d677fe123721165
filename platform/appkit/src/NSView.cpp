// Views: frames, redisplay requests, drawing of the view tree and coordinate conversion.
#include "AppKit/NSView.h"
#include "AppKit/NSGraphics.h"
#include "AppKit/NSNotification.h"
#include "AppKit/NSWindow.h"
#include <algorithm>

// Maintains a tree of views in which each parent owns its subviews and each frame is given in the
// parent's coordinates. Redisplay requests collect in mDirty per view; displayTreeIfNeeded joins
// them into one rectangle and displayRect redraws everything that meets it, parents before
// children. Window lookup, hit testing and point conversion all follow the superview links, so
// these must be right before any of them is used.
const char* const NSViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";

NSView::NSView(NSRect frame) : mFrame(frame) {}

NSView::~NSView() {
    if (NSWindow* w = window()) w->viewWillGo(this);
}

void NSView::postFrameChanged() {
    // Delivery is synchronous: observers run before the frame setter returns, and already see the
    // new frame.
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
        // Withdraws this view's own request only; those of its subviews stay.
        mNeedsDisplay = false;
        mDirty = NSZeroRect;
    }
}

void NSView::setNeedsDisplayInRect(NSRect r) {
    NSRect part = NSIntersectionRect(r, bounds());
    // A request wholly outside the bounds leaves the view unmarked.
    if (NSIsEmptyRect(part)) return;
    mDirty = NSUnionRect(mDirty, part);
    mNeedsDisplay = true;
}

void NSView::displayRect(NSRect r) {
    NSRect part = NSIntersectionRect(r, bounds());
    // Cleared before drawing, so that a request made from within drawRect survives for the next
    // pass.
    mNeedsDisplay = false;
    mDirty = NSZeroRect;
    if (mHidden) return;
    NSGraphicsContext* c = NSGraphicsContext::currentContext();
    if (!c || NSIsEmptyRect(part)) return;
    c->saveState();
    c->clipToRect(part);
    try {
        drawRect(part);
        for (const auto& sub : mSubviews) {
            if (sub->mHidden) continue;
            NSRect f = sub->frame();
            NSRect inSub = NSIntersectionRect(part, f);
            if (NSIsEmptyRect(inSub)) continue;
            c->saveState();
            c->translate(f.origin.x, f.origin.y);
            // From the parent's coordinates to the subview's: if the overlap starts at (30, 40)
            // and the frame at (20, 20), the subview draws from (10, 20).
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

NSRect NSView::dirtyRectOfTree() const {
    if (mHidden) return NSZeroRect;
    NSRect r = mNeedsDisplay ? mDirty : NSZeroRect;
    for (const auto& sub : mSubviews) {
        NSRect d = sub->dirtyRectOfTree();
        if (NSIsEmptyRect(d)) continue;
        NSRect f = sub->frame();
        // Moves the subview's rectangle into this view's coordinates; it is then clipped to the
        // bounds, because nothing outside them gets drawn.
        d.origin.x += f.origin.x;
        d.origin.y += f.origin.y;
        r = NSUnionRect(r, NSIntersectionRect(d, bounds()));
    }
    return r;
}

bool NSView::displayTreeIfNeeded() {
    NSRect r = dirtyRectOfTree();
    if (NSIsEmptyRect(r)) return false;
    // One pass from this view down repaints backgrounds and overlapping siblings in their proper
    // order.
    displayRect(r);
    return true;
}

void NSView::setHidden(bool hidden) {
    if (hidden == mHidden) return;
    mHidden = hidden;
    // The part it covered shows its superview again, or itself.
    if (mSuperview)
        mSuperview->setNeedsDisplayInRect(mFrame);
    else
        setNeedsDisplay(true);
    // Lets the window react to the loss of a view; showing one again needs no such call.
    if (hidden)
        if (NSWindow* w = window()) w->viewWasHidden(this);
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
    for (const NSView* v = this; v; v = v->mSuperview)
        if (v->mHidden) return true;
    return false;
}

NSView* NSView::hitTest(NSPoint p) {
    if (mHidden || !NSMouseInRect(p, mFrame, false)) return nullptr;
    NSPoint inside = NSMakePoint(p.x - mFrame.origin.x, p.y - mFrame.origin.y);
    // Back to front in the list, because later subviews are drawn on top. p is in the superview's
    // coordinates, and a subview is found only where it lies within its parent.
    for (auto it = mSubviews.rbegin(); it != mSubviews.rend(); ++it)
        if (NSView* hit = (*it)->hitTest(inside)) return hit;
    return this;
}

bool NSView::isDescendantOf(const NSView* view) const {
    for (const NSView* v = this; v; v = v->mSuperview)
        if (v == view) return true;
    return false;
}

std::unique_ptr<NSView> NSView::removeFromSuperview() {
    NSView* parent = mSuperview;
    if (!parent) return nullptr;
    // Must come before the unlinking, since window() climbs through mSuperview.
    if (NSWindow* w = window()) w->viewWasHidden(this);
    auto it = std::find_if(parent->mSubviews.begin(), parent->mSubviews.end(),
                           [&](const std::unique_ptr<NSView>& v) { return v.get() == this; });
    // Taking ownership first keeps this view alive while its slot is erased; it now belongs to the
    // caller and dies if the result is dropped.
    std::unique_ptr<NSView> self = std::move(*it);
    parent->mSubviews.erase(it);
    mSuperview = nullptr;
    parent->setNeedsDisplayInRect(mFrame);
    return self;
}

NSWindow* NSView::window() const {
    const NSView* v = this;
    while (v->mSuperview)
        v = v->mSuperview;
    // Only the topmost view's mWindow is consulted, so a whole subtree changes window with its
    // root.
    return v->mWindow;
}

void NSView::keyDown(const NSEvent&) {}
void NSView::keyUp(const NSEvent&) {}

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
    // A null fromView means window coordinates. With origins (20, 10) for fromView and (5, 5)
    // here, the point (1, 1) becomes (16, 6).
    NSPoint from = fromView ? fromView->windowOrigin() : NSZeroPoint;
    NSPoint to = windowOrigin();
    return NSMakePoint(p.x + from.x - to.x, p.y + from.y - to.y);
}

NSView* NSView::addSubview(std::unique_ptr<NSView> view) {
    // A view that already has a superview must be removed from it first. The parameter owns the
    // view, so a refused one is destroyed and the caller gets null.
    if (!view || view.get() == this || view->mSuperview) return nullptr;
    view->mSuperview = this;
    mSubviews.push_back(std::move(view));
    return mSubviews.back().get();
}
