// A window on the X server showing one view tree: a top-level window, or a child of a window
// another program owns (a plug-in host's). Drawing goes into an image back buffer, the same
// pixels a headless test reads, and reaches the screen at most once per display refresh.
// The view tree keeps its units; at a scale above 1 the window has that many pixels per unit,
// drawn at that resolution, and pointer positions come back in units (a pixel's lower left
// corner, fractional between whole units).
#pragma once
#include "AppKit/NSGeometry.h"
#include "AppKit/NSWindow.h"
#include <functional>
#include <memory>
#include <string>

class HWCairoContext;

class HWWindowHost {
public:
    struct Options {
        std::string title;        // a top-level window's title
        unsigned long parent = 0; // the X window to live in; 0 for a top-level window
        std::string display;      // the X display; empty for $DISPLAY
        double scale = 1;         // pixels per view unit, 1 to 4 (2 on a 4K screen)
    };
    static constexpr double kMinScale = 1, kMaxScale = 4;

    // An X window the size of the window's content view, showing it and feeding it events
    // (the window stays the caller's and must outlive the host). Null with error set when the
    // display cannot be opened, offers no visual the back buffer can be shown on, or the parent
    // does not exist, or the scale is outside 1 to 4. The host's own connection keeps the server's
    // errors to itself: they never reach Xlib's process-wide handler, which belongs to the program
    // (a plug-in host).
    static std::unique_ptr<HWWindowHost> open(NSWindow& window, const Options& options,
                                              std::string& error);
    ~HWWindowHost();
    HWWindowHost(const HWWindowHost&) = delete;
    HWWindowHost& operator=(const HWWindowHost&) = delete;

    unsigned long windowID() const;
    // Pixels per unit, and the window's size in pixels (the panel's size times the scale,
    // rounded up): the size a plug-in host's window must give the panel.
    double scale() const;
    int pixelWidth() const;
    int pixelHeight() const;
    // The X connection's file descriptor: readable when the server has sent something.
    int connectionNumber() const;

    // Reads every event the server has sent, without waiting, and hands it to the view tree.
    // Consecutive pointer motions are folded into the last one. Afterwards Xlib holds no
    // queued event, so waiting on the connection's descriptor is safe.
    void dispatchEvents();

    // Seconds before the next frame may be shown, from the monotonic clock now (seconds);
    // 0 when one is due; negative when nothing waits to be shown.
    double secondsUntilFrame(double now) const;
    // Draws what the view tree asks to be redrawn into the back buffer and shows it, when a
    // frame is due. True when a frame was shown.
    bool presentIfDue(double now);
    // Frames shown so far; the first one means the window is on the screen.
    unsigned long framesShown() const { return mFramesShown; }
    // Pixels (not units) sent to the server so far. A redraw that comes out as it was last shown
    // (the graph redraws at every frame while nothing moves) sends none.
    unsigned long long pixelsSent() const { return mPixelsSent; }

    // The run loop of the thread that opened the window watches its connection, in every
    // common mode. run() runs that loop until the window is closed or stop() is called;
    // pump() makes one pass without waiting, for a plug-in host's idle call. Both drain the
    // connection and show a due frame before the loop looks at its sources and timers, and
    // run the loop in the event-tracking mode while a control tracks the pointer.
    void run();
    void pump();
    // The run loop's thread. Ends run() after the current pass.
    void stop();

    // Called once, after the first frame has reached the server.
    void setFirstFrameHandler(std::function<void()> handler) {
        mFirstFrameHandler = std::move(handler);
    }
    // Called once when the user asks the window to close (the window manager's close button).
    void setCloseHandler(std::function<void()> handler) { mCloseHandler = std::move(handler); }
    // Called when the connection to the X server breaks (the server went away): Xlib cannot
    // go on, so the process then ends with status 1, running no destructors. Without a handler
    // Xlib's own ending stands. Only for a program that owns its process: this replaces the
    // process-wide fatal-error handler, which a plug-in's window leaves to its host.
    void setConnectionLostHandler(std::function<void()> handler);
    bool closeRequested() const { return mCloseRequested; }

    // The back buffer, as drawn so far, at the window's scale.
    const HWCairoContext& backBuffer() const { return *mBack; }

    // Sends the X window the close request a window manager's close button sends
    // (WM_DELETE_WINDOW), from a connection of its own; false with error set when it cannot.
    static bool requestClose(const std::string& display, unsigned long window, std::string& error);

    // One display refresh: the shortest time between two frames.
    static constexpr double kFrameInterval = 1.0 / 60.0;

private:
    struct X;
    HWWindowHost(NSWindow& window, std::unique_ptr<X> x);
    void handle(const void* xevent);
    void takeFocus(unsigned long time);
    double step();
    // The pixels (y up) that cover the units the view tree asks to be redrawn.
    NSRect dirtyPixels() const;
    // The rows of r (pixels, y up) whose pixels differ from what was last shown there; empty
    // when none do.
    NSRect changedSinceShown(NSRect r) const;
    void show(NSRect r);

    NSWindow& mWindow;
    std::unique_ptr<X> mX;
    std::unique_ptr<HWCairoContext> mBack;
    NSRect mExposed; // shown pixels the server lost (y up); put again from the back buffer
    double mLastFrame = -1e300;
    unsigned long mFramesShown = 0;
    unsigned long long mPixelsSent = 0;
    bool mMapped = false;
    bool mCloseRequested = false;
    std::function<void()> mCloseHandler;
    std::function<void()> mFirstFrameHandler;
    std::function<void()> mConnectionLostHandler;
    bool mStopped = false;
};
