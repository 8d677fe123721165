// Event routing for a window's view tree: pointer capture, first responder, tracking mode.
#include "AppKit/NSWindow.h"

// Routes a window's events into its view tree through three non-owning view pointers. A left press
// picks the pointer view by hit test, and drags and the release go to that same view; keys go to
// the first responder. The tracking view only selects the run loop mode. Because views can vanish
// or be hidden while an event is handled, viewWillGo and viewWasHidden clear these pointers, and
// code that has called into a view reads them again.
const CFStringRef NSDefaultRunLoopMode = CFSTR("kCFRunLoopDefaultMode");
const CFStringRef NSEventTrackingRunLoopMode = CFSTR("NSEventTrackingRunLoopMode");

NSWindow::~NSWindow() {
    mPointerView = mFirstResponder = mTrackingView = nullptr;
    // The content view is destroyed after this body, so its link back to the window is cut first.
    if (mContentView) mContentView->mWindow = nullptr;
}

void NSWindow::setContentView(std::unique_ptr<NSView> view) {
    if (view && view->superview()) return;
    if (mContentView) takeContentView();
    mContentView = std::move(view);
    if (mContentView) {
        mContentView->mWindow = this;
        mContentView->setNeedsDisplay(true);
    }
}

std::unique_ptr<NSView> NSWindow::takeContentView() {
    // Dropped without asking the first responder to resign, so a refusal can't block the removal.
    mPointerView = mFirstResponder = mTrackingView = nullptr;
    if (mContentView) mContentView->mWindow = nullptr;
    return std::move(mContentView);
}

void NSWindow::sendEvent(const NSEvent& event) {
    if (!mContentView) return;
    switch (event.type()) {
    case NSEventType::LeftMouseDown: {
        NSView* hit = mContentView->hitTest(event.locationInWindow());
        mPointerView = hit;
        // A click elsewhere ends an edit in progress.
        if (hit && hit != mFirstResponder) {
            if (hit->acceptsFirstResponder())
                makeFirstResponder(hit);
            else
                makeFirstResponder(nullptr);
        }
        // Read again instead of using hit: the responder change above runs view code that may have
        // hidden or removed the view.
        if (mPointerView) mPointerView->mouseDown(event);
        break;
    }
    case NSEventType::LeftMouseDragged:
        if (mPointerView) mPointerView->mouseDragged(event);
        break;
    case NSEventType::LeftMouseUp:
        if (NSView* v = mPointerView) {
            // Capture ends before the handler runs, so nothing here needs the view afterwards.
            mPointerView = nullptr;
            v->mouseUp(event);
        }
        break;
    case NSEventType::KeyDown:
        if (mFirstResponder) mFirstResponder->keyDown(event);
        break;
    case NSEventType::KeyUp:
        if (mFirstResponder) mFirstResponder->keyUp(event);
        break;
    }
}

bool NSWindow::makeFirstResponder(NSView* view) {
    if (view == mFirstResponder) return true;
    if (view && (!mContentView || !view->isDescendantOf(mContentView.get()) ||
                 view->isHiddenOrHasHiddenAncestor() || !view->acceptsFirstResponder()))
        return false;
    if (mFirstResponder) {
        NSView* old = mFirstResponder;
        if (!old->resignFirstResponder()) return false;
        // Resigning may have moved the role on already.
        if (mFirstResponder != old) return view == mFirstResponder;
    }
    // Nobody holds the role while the new view is asked; if it declines, the role stays empty and
    // the result is false. A null view ends here with true.
    mFirstResponder = nullptr;
    if (view && view->becomeFirstResponder()) mFirstResponder = view;
    return view == mFirstResponder;
}

void NSWindow::beginTracking(NSView* control) {
    mTrackingView = control;
}

void NSWindow::endTracking(NSView* control) {
    // An end from a control that isn't the current one changes nothing.
    if (mTrackingView == control) mTrackingView = nullptr;
}

CFStringRef NSWindow::runLoopMode() const {
    return mTrackingView ? NSEventTrackingRunLoopMode : NSDefaultRunLoopMode;
}

NSRect NSWindow::dirtyRect() const {
    if (!mContentView) return NSZeroRect;
    NSRect r = mContentView->dirtyRectOfTree();
    NSRect f = mContentView->frame();
    // From the content view's coordinates to the window's: x 5 in a frame at x 10 becomes 15.
    r.origin.x += f.origin.x;
    r.origin.y += f.origin.y;
    return NSIsEmptyRect(r) ? NSZeroRect : r;
}

bool NSWindow::displayIfNeeded() {
    return mContentView && mContentView->displayTreeIfNeeded();
}

void NSWindow::viewWillGo(NSView* view) {
    // Matches this exact view, not its descendants, and calls nothing on it.
    if (mPointerView == view) mPointerView = nullptr;
    if (mFirstResponder == view) mFirstResponder = nullptr;
    if (mTrackingView == view) mTrackingView = nullptr;
}

void NSWindow::viewWasHidden(NSView* view) {
    // A hidden or removed view gives up the pointer, the keys and its tracking.
    auto inside = [&](NSView* v) { return v && v->isDescendantOf(view); };
    if (inside(mPointerView)) mPointerView = nullptr;
    if (inside(mTrackingView)) mTrackingView = nullptr;
    if (inside(mFirstResponder)) {
        NSView* old = mFirstResponder;
        // Cleared first, so the view loses the role whatever it answers, and a makeFirstResponder
        // call made while it resigns won't ask it again.
        mFirstResponder = nullptr;
        old->resignFirstResponder();
    }
}
