// A window's view tree and its event routing, without a screen: the window host (X11, a
// plug-in host's parent window, or a test) feeds it events and draws its dirty region.
//
// Pointer: a press goes to the deepest visible view under it (hitTest:), and that view keeps
// the pointer, drags and release included, until the release, wherever the pointer goes.
// Keys go to the first responder. While a control tracks the pointer the window asks its host
// to run the run loop in NSEventTrackingRunLoopMode (runLoopMode()), so that what waits for the
// default mode (parameter callbacks) waits until the release.
#pragma once
#include "AppKit/NSView.h"
#include <CoreFoundation/CFString.h>
#include <memory>

// The run-loop modes by name; modes compare by their text.
extern const CFStringRef NSDefaultRunLoopMode;       // "kCFRunLoopDefaultMode"
extern const CFStringRef NSEventTrackingRunLoopMode; // "NSEventTrackingRunLoopMode"

class NSWindow {
public:
    NSWindow() = default;
    explicit NSWindow(std::unique_ptr<NSView> contentView) {
        setContentView(std::move(contentView));
    }
    ~NSWindow();
    NSWindow(const NSWindow&) = delete;
    NSWindow& operator=(const NSWindow&) = delete;

    // The window owns its content view; a view that is inside another view is refused.
    void setContentView(std::unique_ptr<NSView> view);
    NSView* contentView() const { return mContentView.get(); }
    std::unique_ptr<NSView> takeContentView();

    // Routes one event (window coordinates, y up from the lower left corner).
    void sendEvent(const NSEvent& event);
    // The view that got the last press while the button is held, else null.
    NSView* pointerView() const { return mPointerView; }

    NSView* firstResponder() const { return mFirstResponder; }
    // Null gives up the role. False when the view refuses or the current one will not resign.
    bool makeFirstResponder(NSView* view);

    // A control calls these around the pointer's hold on it.
    void beginTracking(NSView* control);
    void endTracking(NSView* control);
    bool isTracking() const { return mTrackingView != nullptr; }
    // NSEventTrackingRunLoopMode while a control tracks, otherwise NSDefaultRunLoopMode.
    CFStringRef runLoopMode() const;

    // What the content view tree asks to have redrawn (window coordinates).
    NSRect dirtyRect() const;
    // Draws the dirty region into the current context; false when nothing was dirty.
    bool displayIfNeeded();

private:
    friend class NSView;
    void viewWillGo(NSView* view);
    void viewWasHidden(NSView* view);

    std::unique_ptr<NSView> mContentView;
    NSView* mPointerView = nullptr;
    NSView* mFirstResponder = nullptr;
    NSView* mTrackingView = nullptr;
};
