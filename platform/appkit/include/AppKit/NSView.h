// Views: a frame in the superview's coordinates (unflipped, y up), drawing, redisplay requests,
// frame-change notifications, mouse and key events, hit testing, hiding and subviews.
#pragma once
#include "AppKit/NSEvent.h"
#include "AppKit/NSGeometry.h"
#include "AppKit/NSObject.h"
#include <memory>
#include <vector>

extern const char* const NSViewFrameDidChangeNotification;

class NSWindow;

class NSView : public NSObject {
public:
    explicit NSView(NSRect frame); // initWithFrame:
    ~NSView() override;
    NSView(const NSView&) = delete;
    NSView& operator=(const NSView&) = delete;

    NSRect frame() const { return mFrame; }
    NSRect bounds() const { return NSMakeRect(0, 0, mFrame.size.width, mFrame.size.height); }
    virtual void setFrameSize(NSSize size);
    virtual void setFrame(NSRect frame);
    void setFrameOrigin(NSPoint origin);
    virtual bool isFlipped() const { return false; }

    void setPostsFrameChangedNotifications(bool posts) { mPostsFrameChanged = posts; }
    bool postsFrameChangedNotifications() const { return mPostsFrameChanged; }

    // Called with the context current and the origin at the view's lower left corner.
    virtual void drawRect(NSRect dirtyRect);
    void setNeedsDisplay(bool flag);
    void setNeedsDisplayInRect(NSRect r);
    bool needsDisplay() const { return mNeedsDisplay; }
    // The part asked to be redrawn since the last display (zero when nothing is).
    NSRect rectNeedingDisplay() const { return mDirty; }

    // Host side: draws r of the view, then its subviews, into the current context; the request
    // is cleared first so that a drawRect may ask for the next one.
    void displayRect(NSRect r);
    void display() { displayRect(bounds()); }
    // Draws the requested part when a redraw has been asked for; false when none had been.
    bool displayIfNeeded();
    // The union of what this view and its visible subviews ask to have redrawn, in this view's
    // coordinates (zero when nothing is).
    NSRect dirtyRectOfTree() const;
    // Draws that union, subviews included, into the current context; false when it was empty.
    bool displayTreeIfNeeded();

    // A hidden view, and everything inside it, is neither drawn nor hit.
    void setHidden(bool hidden);
    bool isHidden() const { return mHidden; }
    bool isHiddenOrHasHiddenAncestor() const;

    // The deepest visible view under p (in the superview's coordinates), the topmost subview
    // first; null when p is outside this view or the view is hidden.
    virtual NSView* hitTest(NSPoint p);
    bool isDescendantOf(const NSView* view) const;

    virtual void mouseDown(const NSEvent& event);
    virtual void mouseDragged(const NSEvent& event);
    virtual void mouseUp(const NSEvent& event);
    virtual void keyDown(const NSEvent& event);
    virtual void keyUp(const NSEvent& event);
    // A view that takes key events when clicked; the window asks before making it first
    // responder, and tells it when it gains and loses the role (resigning may refuse).
    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // From the coordinates of view (the window's when null) into this view's.
    NSPoint convertPoint(NSPoint p, const NSView* fromView) const;
    bool mouse(NSPoint p, NSRect r) const { return NSMouseInRect(p, r, isFlipped()); }

    // The superview owns its subviews.
    NSView* addSubview(std::unique_ptr<NSView> view);
    NSView* superview() const { return mSuperview; }
    // Takes the view out of its superview and hands it back (null when it had none).
    std::unique_ptr<NSView> removeFromSuperview();
    // The window of the view tree (set on its root by NSWindow); null outside one.
    NSWindow* window() const;
    const std::vector<std::unique_ptr<NSView>>& subviews() const { return mSubviews; }

private:
    NSPoint windowOrigin() const;
    void postFrameChanged();

    NSRect mFrame;
    NSRect mDirty;
    bool mNeedsDisplay = false;
    bool mPostsFrameChanged = false;
    bool mHidden = false;
    friend class NSWindow;
    NSWindow* mWindow = nullptr;
    NSView* mSuperview = nullptr;
    std::vector<std::unique_ptr<NSView>> mSubviews;
};
