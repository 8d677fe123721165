// The X11 window host on a private X server: the same pixels as a headless drawing, frames
// paced to the display refresh, pointer motion folded, keys, a child of another window, the
// close request, the tracking mode of the run loop, the process's X error handler left alone,
// and all of it at more pixels per unit than one.
#include "x_error_handler_watch.h"
#include "x_session.h"
#include <AppKit/AppKit.h>
#include <AppKit/HWCairoContext.h>
#include <AppKit/HWWindowHost.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFRunLoop.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
// After the test framework: Xlib's macros (None, Bool) would rename what it declares.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hwtest::Run;
using hwtest::XServer;

namespace {
// Four coloured quarters, and what the pointer and keys did to it.
class Probe : public NSView {
public:
    using NSView::NSView;
    void drawRect(NSRect) override {
        const double w = bounds().size.width / 2, h = bounds().size.height / 2;
        NSColor(1, 0, 0, 1).setFill();
        NSRectFill(NSMakeRect(0, 0, w, h));
        NSColor(0, 1, 0, 1).setFill();
        NSRectFill(NSMakeRect(w, 0, w, h));
        NSColor(0, 0, 1, 1).setFill();
        NSRectFill(NSMakeRect(0, h, w, h));
        (darkCorner ? NSColor::blackColor() : NSColor::whiteColor()).setFill();
        NSRectFill(NSMakeRect(w, h, w, h));
        ++draws;
        if (endless) setNeedsDisplay(true);
    }
    void mouseDown(const NSEvent& e) override { events.push_back("down " + at(e)); }
    void mouseDragged(const NSEvent& e) override { events.push_back("drag " + at(e)); }
    void mouseUp(const NSEvent& e) override { events.push_back("up " + at(e)); }
    std::string at(const NSEvent& e) {
        NSPoint p = convertPoint(e.locationInWindow(), nullptr);
        points.push_back(p);
        return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
    }
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const NSEvent& e) override { typed += e.characters(); }
    std::vector<std::string> events;
    std::vector<NSPoint> points; // where each of the events was, exactly
    std::string typed;
    int draws = 0;
    bool endless = false;
    bool darkCorner = false; // the upper right quarter black instead of white
};

struct Shown {
    XServer x;
    NSWindow window;
    Probe* probe = nullptr;
    std::unique_ptr<HWWindowHost> host;
    // A probe of the size, or the view given, at the scale.
    explicit Shown(unsigned long parent = 0, NSSize size = NSMakeSize(200, 100), double scale = 1,
                   std::unique_ptr<NSView> content = nullptr) {
        if (!content) {
            auto view = std::make_unique<Probe>(NSMakeRect(0, 0, size.width, size.height));
            probe = view.get();
            content = std::move(view);
        }
        window.setContentView(std::move(content));
        if (x.display().empty()) {
            ADD_FAILURE() << x.why();
            return;
        }
        open(parent, scale);
    }
    void open(unsigned long parent, double scale = 1) {
        std::string error;
        host = HWWindowHost::open(window, {"probe", parent, x.display(), scale}, error);
        ASSERT_NE(host, nullptr) << error;
    }
    // Pumps until the condition holds or time is up (generous: a loaded machine is slow).
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 60s) {
        auto end = std::chrono::steady_clock::now() + within;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host->pump();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    std::string id() const { return std::to_string(host->windowID()); }
    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return Run(args, x.display());
    }
};
} // namespace

namespace {
// The window's pixels as the server holds them.
std::unique_ptr<HWCairoContext> Screenshot(Shown& s) {
    std::string tmpl = (fs::temp_directory_path() / "hwshot-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return nullptr;
    fs::path png = fs::path(tmpl) / "shot.png";
    std::unique_ptr<HWCairoContext> shot;
    if (hwtest::Run({"import", "-window", s.id(), png.string()}, s.x.display()) == 0) {
        if (auto image = NSImage::initWithContentsOfFile(png.string())) {
            NSSize size = image->size();
            shot = std::make_unique<HWCairoContext>(int(size.width), int(size.height));
            NSGraphicsContext::pushCurrentContext(shot.get());
            image->drawInRect(NSMakeRect(0, 0, size.width, size.height), NSZeroRect,
                              NSCompositingOperationCopy, 1);
            NSGraphicsContext::restoreCurrentContext();
        }
    }
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return shot;
}

// The pixels that differ between two pictures of one size.
int Differing(const HWCairoContext& a, const HWCairoContext& b) {
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += !(a.pixelAt(x, y) == b.pixelAt(x, y));
    return differ;
}
} // namespace

TEST(WindowHost, ShowsTheHeadlessPixels) {
    Shown s;
    ASSERT_TRUE(s.host);
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    // The same view drawn without a display.
    HWCairoContext headless(200, 100);
    NSGraphicsContext::pushCurrentContext(&headless);
    s.probe->display();
    NSGraphicsContext::restoreCurrentContext();
    auto shot = Screenshot(s);
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->width(), 200);
    ASSERT_EQ(shot->height(), 100);
    EXPECT_EQ(Differing(*shot, headless), 0);
    EXPECT_EQ(shot->pixelAt(10, 10), (HWPixel{255, 0, 0, 255})); // lower left: red
    EXPECT_EQ(shot->pixelAt(190, 90), (HWPixel{255, 255, 255, 255}));
}

// At 2 and at 1.5 pixels per unit: the window is that much larger and shows the view drawn
// headless at that scale; the pointer in column c and row r (rows down from the top) is at
// c / scale, (height - r) / scale in units, as at scale 1 it is at c, height - r; and what is
// sent again after a change is counted in pixels.
TEST(WindowHost, AtAScaleTheWindowHasThatManyPixelsPerUnit) {
    for (double scale : {2.0, 1.5}) {
        SCOPED_TRACE(scale);
        Shown s(0, NSMakeSize(200, 100), scale);
        ASSERT_TRUE(s.host);
        EXPECT_EQ(s.host->scale(), scale);
        const int w = int(200 * scale), h = int(100 * scale);
        EXPECT_EQ(s.host->pixelWidth(), w);
        EXPECT_EQ(s.host->pixelHeight(), h);
        ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
        HWCairoContext headless(200, 100, scale);
        ASSERT_EQ(headless.width(), w);
        NSGraphicsContext::pushCurrentContext(&headless);
        s.probe->display();
        NSGraphicsContext::restoreCurrentContext();
        auto shot = Screenshot(s);
        ASSERT_NE(shot, nullptr);
        ASSERT_EQ(shot->width(), w);
        ASSERT_EQ(shot->height(), h);
        EXPECT_EQ(Differing(*shot, headless), 0);
        // The quarters meet at the middle pixel, not at the middle of the unit picture.
        EXPECT_EQ(shot->pixelAt(w / 2 - 1, h / 2 - 1), (HWPixel{255, 0, 0, 255}));
        EXPECT_EQ(shot->pixelAt(w / 2, h / 2 - 1), (HWPixel{0, 255, 0, 255}));
        EXPECT_EQ(shot->pixelAt(w / 2 - 1, h / 2), (HWPixel{0, 0, 255, 255}));
        EXPECT_EQ(shot->pixelAt(w - 1, h - 1), (HWPixel{255, 255, 255, 255}));

        ASSERT_EQ(s.xdotool({"mousemove", "--window", s.id(), "31", "121", "mousedown", "1"}), 0);
        ASSERT_EQ(s.xdotool({"mousemove", "--window", s.id(), "30", "120", "mouseup", "1"}), 0);
        ASSERT_TRUE(s.pumpUntil([&] { return s.probe->points.size() >= 3; }));
        ASSERT_EQ(s.probe->points.size(), 3u); // down, drag, up
        EXPECT_EQ(s.probe->points[0].x, 31 / scale);
        EXPECT_EQ(s.probe->points[0].y, (h - 121) / scale);
        for (int i : {1, 2}) {
            EXPECT_EQ(s.probe->points[i].x, 30 / scale);
            EXPECT_EQ(s.probe->points[i].y, (h - 120) / scale);
        }

        s.probe->endless = true;
        s.probe->setNeedsDisplay(true);
        double t = CFAbsoluteTimeGetCurrent() + 10;
        ASSERT_TRUE(s.host->presentIfDue(t));
        const unsigned long long sent = s.host->pixelsSent();
        ASSERT_TRUE(s.host->presentIfDue(t += HWWindowHost::kFrameInterval));
        EXPECT_EQ(s.host->pixelsSent(), sent);
        s.probe->darkCorner = true; // the upper half's rows, the whole width
        ASSERT_TRUE(s.host->presentIfDue(t += HWWindowHost::kFrameInterval));
        EXPECT_EQ(s.host->pixelsSent(), sent + unsigned(w) * unsigned(h / 2));
    }
}

namespace {
// White, with a black square one unit across that moves, redrawing only where it was and
// where it goes.
class Dot : public NSView {
public:
    using NSView::NSView;
    void drawRect(NSRect r) override {
        NSColor::whiteColor().setFill();
        NSRectFill(r);
        NSColor::blackColor().setFill();
        NSRectFill(NSMakeRect(at.x, at.y, 1, 1));
    }
    void moveTo(NSPoint p) {
        setNeedsDisplayInRect(NSMakeRect(at.x, at.y, 1, 1));
        at = p;
        setNeedsDisplayInRect(NSMakeRect(at.x, at.y, 1, 1));
    }
    NSPoint at = NSMakePoint(3, 3);
};
} // namespace

// At 1.5 an odd unit ends inside a pixel: the part redrawn is taken out to whole pixels, so
// that the square leaves no trace where it was (drawn inside a clip that ends inside a pixel,
// that pixel would keep half of the old picture).
TEST(WindowHost, AtAFractionalScaleAPartialRedrawCoversWholePixels) {
    auto view = std::make_unique<Dot>(NSMakeRect(0, 0, 20, 20));
    Dot* dot = view.get();
    Shown s(0, NSMakeSize(20, 20), 1.5, std::move(view));
    ASSERT_TRUE(s.host);
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    dot->moveTo(NSMakePoint(10, 10));
    double t = CFAbsoluteTimeGetCurrent() + 10;
    ASSERT_TRUE(s.host->presentIfDue(t));
    HWCairoContext headless(20, 20, 1.5);
    NSGraphicsContext::pushCurrentContext(&headless);
    dot->display();
    NSGraphicsContext::restoreCurrentContext();
    EXPECT_EQ(Differing(s.host->backBuffer(), headless), 0);
    EXPECT_EQ(s.host->backBuffer().pixelAt(4, 4), (HWPixel{255, 255, 255, 255}));
    auto shot = Screenshot(s);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(Differing(*shot, headless), 0);
}

TEST(WindowHost, AScaleOutsideOneToFourIsRefused) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << x.why();
    NSWindow window;
    window.setContentView(std::make_unique<NSView>(NSMakeRect(0, 0, 50, 50)));
    for (double scale : {0.5, 4.5, std::nan("")}) {
        SCOPED_TRACE(scale);
        std::string error;
        EXPECT_EQ(HWWindowHost::open(window, {"probe", 0, x.display(), scale}, error), nullptr);
        EXPECT_EQ(error.rfind("the scale must be from 1 to 4, not ", 0), 0u) << error;
    }
}

TEST(WindowHost, AtMostOneFramePerDisplayRefresh) {
    Shown s;
    ASSERT_TRUE(s.host);
    s.probe->endless = true; // asks for the next frame while drawing this one
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    const double t = CFAbsoluteTimeGetCurrent() + 10; // after every frame shown so far
    ASSERT_TRUE(s.host->presentIfDue(t));
    EXPECT_FALSE(s.host->presentIfDue(t));
    EXPECT_FALSE(s.host->presentIfDue(t + HWWindowHost::kFrameInterval / 2));
    EXPECT_NEAR(s.host->secondsUntilFrame(t + 0.01), HWWindowHost::kFrameInterval - 0.01, 1e-6);
    EXPECT_TRUE(s.host->presentIfDue(t + HWWindowHost::kFrameInterval));
    // Nothing asked for: nothing waits.
    s.probe->endless = false;
    ASSERT_TRUE(s.host->presentIfDue(t + 1));
    EXPECT_LT(s.host->secondsUntilFrame(t + 2), 0);
    EXPECT_FALSE(s.host->presentIfDue(t + 2));
}

TEST(WindowHost, ARedrawThatComesOutAsShownSendsNoPixels) {
    Shown s;
    ASSERT_TRUE(s.host);
    s.probe->endless = true;
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    double t = CFAbsoluteTimeGetCurrent() + 10;
    ASSERT_TRUE(s.host->presentIfDue(t)); // whatever the server still asked for goes too
    EXPECT_GE(s.host->pixelsSent(), 200u * 100u);
    const unsigned long long sent = s.host->pixelsSent();
    const int draws = s.probe->draws;
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(s.host->presentIfDue(t += HWWindowHost::kFrameInterval));
    EXPECT_EQ(s.probe->draws, draws + 5); // drawn each time, sent never
    EXPECT_EQ(s.host->pixelsSent(), sent);
    // One quarter changes: its rows, across the whole redrawn width, and nothing else.
    s.probe->darkCorner = true;
    ASSERT_TRUE(s.host->presentIfDue(t += HWWindowHost::kFrameInterval));
    EXPECT_EQ(s.host->pixelsSent(), sent + 200u * 50u);
    ASSERT_TRUE(s.host->presentIfDue(t += HWWindowHost::kFrameInterval));
    EXPECT_EQ(s.host->pixelsSent(), sent + 200u * 50u);
}

TEST(WindowHost, ItsOwnProtocolErrorsNeverReachTheProcessWideHandler) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << x.why();
    // The process-wide handler, as a plug-in host has it (Xlib's own would end the process).
    hwtest::XErrorSentinel sentinel;
    const int changes = hwtest::XErrorHandlerChanges();
    {
        // A parent window that does not exist (a host that passed a stale id).
        NSWindow window;
        window.setContentView(std::make_unique<NSView>(NSMakeRect(0, 0, 50, 50)));
        std::string error;
        auto host = HWWindowHost::open(window, {"probe", 0x3fffff0, x.display()}, error);
        EXPECT_EQ(host, nullptr);
        EXPECT_EQ(error, "cannot make a window in the parent window 0x3fffff0");
    }
    {
        // A press while the window cannot take the focus: a child of a window nobody mapped.
        Display* own = XOpenDisplay(x.display().c_str());
        ASSERT_NE(own, nullptr);
        Window parent = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 100, 100, 0, 0, 0);
        XSync(own, False);
        NSWindow window;
        auto view = std::make_unique<Probe>(NSMakeRect(0, 0, 50, 50));
        Probe* probe = view.get();
        window.setContentView(std::move(view));
        std::string error;
        auto host = HWWindowHost::open(window, {"", parent, x.display()}, error);
        ASSERT_NE(host, nullptr) << error;
        for (int i = 0; i < 400 && host->framesShown() == 0; ++i) {
            host->pump();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GT(host->framesShown(), 0u);
        XEvent press{};
        press.xbutton.type = ButtonPress;
        press.xbutton.window = Window(host->windowID());
        press.xbutton.button = Button1;
        press.xbutton.x = press.xbutton.y = 10;
        press.xbutton.time = CurrentTime;
        XSendEvent(own, press.xbutton.window, False, ButtonPressMask, &press);
        XSync(own, False);
        for (int i = 0; i < 100 && probe->events.empty(); ++i) {
            host->pump();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(probe->events, (std::vector<std::string>{"down 10,40"}));
        host->pump();
        host.reset(); // its last requests answered on the way out
        XDestroyWindow(own, parent);
        XCloseDisplay(own);
    }
    EXPECT_EQ(hwtest::XErrorHandlerChanges(), changes);
    EXPECT_EQ(sentinel.errors(), 0);
    EXPECT_TRUE(sentinel.inPlace());
}

TEST(WindowHost, PointerMotionIsFoldedAndThePressKeepsThePointer) {
    Shown s;
    ASSERT_TRUE(s.host);
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    // Everything sent while the host does not read: one press, many motions, one release.
    ASSERT_EQ(s.xdotool({"mousemove", "--window", s.id(), "20", "80", "mousedown", "1"}), 0);
    for (int x = 22; x <= 60; x += 2)
        ASSERT_EQ(s.xdotool({"mousemove", "--window", s.id(), std::to_string(x), "80"}), 0);
    // Out of the window: the pressed view keeps the pointer.
    ASSERT_EQ(s.xdotool({"mousemove", "--window", s.id(), "400", "80", "mouseup", "1"}), 0);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(s.pumpUntil(
        [&] { return !s.probe->events.empty() && s.probe->events.back().rfind("up", 0) == 0; }));
    EXPECT_EQ(s.probe->events,
              (std::vector<std::string>{"down 20,20", "drag 400,20", "up 400,20"}));
}

TEST(WindowHost, KeysReachTheFirstResponder) {
    Shown s;
    ASSERT_TRUE(s.host);
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    s.window.makeFirstResponder(s.probe);
    ASSERT_EQ(s.xdotool({"mousemove", "--window", s.id(), "50", "50", "click", "1"}), 0);
    ASSERT_EQ(s.xdotool({"type", "--delay", "10", "2.5e3"}), 0);
    ASSERT_EQ(s.xdotool({"key", "Return", "Tab", "Escape", "BackSpace"}), 0);
    ASSERT_TRUE(s.pumpUntil([&] { return s.probe->typed.size() >= 9; }));
    EXPECT_EQ(s.probe->typed, "2.5e3\r\t\x1b\x7f");
}

TEST(WindowHost, AChildWindowLivesInItsParent) {
    Shown parent(0, NSMakeSize(300, 200));
    ASSERT_TRUE(parent.host);
    NSWindow childWindow;
    auto view = std::make_unique<Probe>(NSMakeRect(0, 0, 100, 50));
    Probe* child = view.get();
    childWindow.setContentView(std::move(view));
    std::string error;
    auto host =
        HWWindowHost::open(childWindow, {"", parent.host->windowID(), parent.x.display()}, error);
    ASSERT_NE(host, nullptr) << error;
    // The parent pumped by pumpUntil, the child by the condition.
    ASSERT_TRUE(parent.pumpUntil([&] {
        host->pump();
        return host->framesShown() > 0;
    }));
    // The child covers the parent's top left corner: a click there is the child's.
    ASSERT_EQ(parent.xdotool({"mousemove", "--window", parent.id(), "10", "10", "click", "1"}), 0);
    EXPECT_TRUE(parent.pumpUntil([&] {
        host->pump();
        return child->events.size() >= 2;
    }));
    EXPECT_EQ(child->events, (std::vector<std::string>{"down 10,40", "up 10,40"}));
    EXPECT_TRUE(parent.probe->events.empty());
}

TEST(WindowHost, TheCloseRequestIsReportedOnce) {
    Shown s;
    ASSERT_TRUE(s.host);
    int closes = 0;
    s.host->setCloseHandler([&] { ++closes; });
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    std::string error;
    ASSERT_TRUE(HWWindowHost::requestClose(s.x.display(), s.host->windowID(), error)) << error;
    ASSERT_TRUE(HWWindowHost::requestClose(s.x.display(), s.host->windowID(), error)) << error;
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->closeRequested(); }));
    s.host->pump();
    EXPECT_EQ(closes, 1);
    // run() ends at once for a window asked to close.
    s.host->run();
}

namespace {
void Fired(CFRunLoopTimerRef, void* info) {
    ++*static_cast<int*>(info);
}
} // namespace

TEST(WindowHost, WhileASliderHoldsThePointerDefaultModeWorkWaits) {
    Shown s(0, NSMakeSize(200, 40));
    ASSERT_TRUE(s.host);
    auto* slider = static_cast<NSSlider*>(
        s.probe->addSubview(std::make_unique<NSSlider>(NSMakeRect(0, 0, 200, 40))));
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    ASSERT_EQ(s.xdotool({"mousemove", "--window", s.id(), "100", "20", "mousedown", "1"}), 0);
    ASSERT_TRUE(s.pumpUntil([&] { return s.window.isTracking(); }));
    int fired = 0;
    CFRunLoopTimerContext context{0, &fired, nullptr, nullptr, nullptr};
    CFRunLoopTimerRef timer =
        CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent(), 0, 0, 0, Fired, &context);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
    for (int i = 0; i < 20; ++i)
        s.host->pump();
    EXPECT_EQ(fired, 0);
    ASSERT_EQ(s.xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(s.pumpUntil([&] { return fired == 1; }));
    EXPECT_FALSE(s.window.isTracking());
    CFRelease(timer);
    (void)slider;
}

// The process's X error handler belongs to whoever owns the process (in a plug-in host, the
// host): a focus the server refuses (the window was unmapped before its click was read) and a
// close request to a window that is gone are answered to the window host itself, which never
// swaps the handler, not even for a moment, and nothing reaches the host's.
TEST(WindowHost, RefusedRequestsNeverReachOrSwapTheProcesssXErrorHandler) {
    Shown s;
    ASSERT_TRUE(s.host);
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    hwtest::XErrorSentinel sentinel;
    const int changes = hwtest::XErrorHandlerChanges();
    ASSERT_EQ(s.xdotool({"mousemove", "--window", s.id(), "50", "50", "click", "1"}), 0);
    ASSERT_EQ(s.xdotool({"windowunmap", "--sync", s.id()}), 0);
    ASSERT_TRUE(s.pumpUntil([&] { return s.probe->events.size() == 2; }));
    EXPECT_EQ(s.probe->events, (std::vector<std::string>{"down 50,50", "up 50,50"}));

    std::string error;
    EXPECT_TRUE(HWWindowHost::requestClose(s.x.display(), s.host->windowID(), error)) << error;
    // A window id no client has: the server refuses the event.
    EXPECT_FALSE(HWWindowHost::requestClose(s.x.display(), 0x1fffffff, error));
    EXPECT_EQ(error, "cannot send the close request");
    EXPECT_EQ(hwtest::XErrorHandlerChanges(), changes);
    EXPECT_EQ(sentinel.errors(), 0);
    EXPECT_TRUE(sentinel.inPlace());
}
