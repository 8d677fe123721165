// The X11 window host on a private X server: the same pixels as a headless drawing, frames
// paced to the display refresh, pointer motion folded, keys, a child of another window, the
// close request, the tracking mode of the run loop, and the process's X error handler left alone.
#include "x_error_handler_watch.h"
#include "x_session.h"
#include <AppKit/AppKit.h>
#include <AppKit/HWCairoContext.h>
#include <AppKit/HWWindowHost.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFRunLoop.h>
#include <chrono>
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
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const NSEvent& e) override { typed += e.characters(); }
    std::string at(const NSEvent& e) const {
        NSPoint p = convertPoint(e.locationInWindow(), nullptr);
        return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
    }
    std::vector<std::string> events;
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
    explicit Shown(unsigned long parent = 0, NSSize size = NSMakeSize(200, 100)) {
        auto view = std::make_unique<Probe>(NSMakeRect(0, 0, size.width, size.height));
        probe = view.get();
        window.setContentView(std::move(view));
        if (x.display().empty()) {
            ADD_FAILURE() << x.why();
            return;
        }
        open(parent);
    }
    void open(unsigned long parent) {
        std::string error;
        host = HWWindowHost::open(window, {"probe", parent, x.display()}, error);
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

TEST(WindowHost, ShowsTheHeadlessPixels) {
    Shown s;
    ASSERT_TRUE(s.host);
    ASSERT_TRUE(s.pumpUntil([&] { return s.host->framesShown() > 0; }));
    // The same view drawn without a display.
    HWCairoContext headless(200, 100);
    NSGraphicsContext::pushCurrentContext(&headless);
    s.probe->display();
    NSGraphicsContext::restoreCurrentContext();
    std::string tmpl = (fs::temp_directory_path() / "hwshot-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    fs::path png = fs::path(tmpl) / "shot.png";
    ASSERT_EQ(hwtest::Run({"import", "-window", s.id(), png.string()}, s.x.display()), 0);
    auto image = NSImage::initWithContentsOfFile(png.string());
    ASSERT_NE(image, nullptr);
    HWCairoContext shot(200, 100);
    NSGraphicsContext::pushCurrentContext(&shot);
    image->drawInRect(NSMakeRect(0, 0, 200, 100), NSZeroRect, NSCompositingOperationCopy, 1);
    NSGraphicsContext::restoreCurrentContext();
    int differ = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            differ += !(shot.pixelAt(x, y) == headless.pixelAt(x, y));
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(shot.pixelAt(10, 10), (HWPixel{255, 0, 0, 255})); // lower left: red
    EXPECT_EQ(shot.pixelAt(190, 90), (HWPixel{255, 255, 255, 255}));
    std::error_code ec;
    fs::remove_all(tmpl, ec);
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
