// Views: a frame in the superview's coordinates (unflipped, y up), drawing, redisplay requests,
// frame-change notifications, mouse events and subviews.
#pragma once
#include "AppKit/NSGeometry.h"
#include <memory>
#include <vector>

enum class NSEventType { LeftMouseDown, LeftMouseUp, LeftMouseDragged };

class NSEvent {
public:
    static NSEvent mouseEventWithType(NSEventType type, NSPoint locationInWindow) {
        return NSEvent(type, locationInWindow);
    }
    NSEventType type() const { return mType; }
    NSPoint locationInWindow() const { return mLocation; }

private:
    NSEvent(NSEventType t, NSPoint p) : mType(t), mLocation(p) {}
    NSEventType mType;
    NSPoint mLocation;
};

extern const char* const NSViewFrameDidChangeNotification;

class NSView {
public:
    explicit NSView(NSRect frame); // initWithFrame:
    virtual ~NSView();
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

    virtual void mouseDown(const NSEvent& event);
    virtual void mouseDragged(const NSEvent& event);
    virtual void mouseUp(const NSEvent& event);

    // From the coordinates of view (the window's when null) into this view's.
    NSPoint convertPoint(NSPoint p, const NSView* fromView) const;
    bool mouse(NSPoint p, NSRect r) const { return NSMouseInRect(p, r, isFlipped()); }

    // The superview owns its subviews.
    NSView* addSubview(std::unique_ptr<NSView> view);
    NSView* superview() const { return mSuperview; }
    const std::vector<std::unique_ptr<NSView>>& subviews() const { return mSubviews; }

private:
    NSPoint windowOrigin() const;
    void postFrameChanged();

    NSRect mFrame;
    NSRect mDirty;
    bool mNeedsDisplay = false;
    bool mPostsFrameChanged = false;
    NSView* mSuperview = nullptr;
    std::vector<std::unique_ptr<NSView>> mSubviews;
};
