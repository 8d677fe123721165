// The X11 window host: Xlib for the window and its events, a Cairo image as back buffer.
#include "AppKit/HWWindowHost.h"
#include "AppKit/HWCairoContext.h"
#include "AppKit/NSGraphics.h"
#include <CoreFoundation/CFFileDescriptor.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>
// Last: XESetWireToError lives here, with macros (min, max) that the standard headers must not see.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {
void closeDisplay(Display* d);
}

struct HWWindowHost::X {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    double scale = 1; // pixels per unit
    GC gc = nullptr;
    Atom deleteWindow = 0;
    cairo_surface_t* surface = nullptr;
    std::vector<std::uint32_t> shown; // what the window shows, row by row from the top
    CFFileDescriptorRef connection = nullptr;
    CFRunLoopSourceRef connectionSource = nullptr;
    ~X() {
        if (connection) {
            CFFileDescriptorInvalidate(connection); // takes its source out of the run loop
            CFRelease(connection);
        }
        if (connectionSource) CFRelease(connectionSource);
        if (surface) cairo_surface_destroy(surface);
        if (display) {
            if (gc) XFreeGC(display, gc);
            if (window) XDestroyWindow(display, window);
            closeDisplay(display);
        }
    }
};

namespace {
// The back buffer's pixels are 32-bit words 0xAARRGGBB in the machine's byte order; a visual
// with these masks takes them as they are.
bool takesCairoPixels(const XVisualInfo& v) {
    return v.c_class == TrueColor && v.depth == 24 && v.red_mask == 0xff0000 &&
           v.green_mask == 0xff00 && v.blue_mask == 0xff;
}

// The run loop saw the connection readable: what came is handled by the pass that follows.
void connectionReady(CFFileDescriptorRef f, CFOptionFlags, void* info) {
    static_cast<HWWindowHost*>(info)->dispatchEvents();
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
}

NSEventModifierFlags modifiers(unsigned state) {
    NSEventModifierFlags m = 0;
    if (state & ShiftMask) m |= NSEventModifierFlagShift;
    if (state & LockMask) m |= NSEventModifierFlagCapsLock;
    if (state & ControlMask) m |= NSEventModifierFlagControl;
    if (state & Mod1Mask) m |= NSEventModifierFlagOption;
    if (state & Mod4Mask) m |= NSEventModifierFlagCommand;
    return m;
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// What a key types, as the toolkit's key events carry it: the editing keys as their control
// characters, a Latin-1 or Unicode key symbol as UTF-8 text; nothing for the rest.
std::string keyCharacters(XKeyEvent& key) {
    KeySym sym = NoSymbol;
    char latin[8];
    XLookupString(&key, latin, sizeof latin, &sym, nullptr);
    std::string out;
    switch (sym) {
    case XK_Return:
        appendUTF8(out, NSCarriageReturnCharacter);
        return out;
    case XK_KP_Enter:
        appendUTF8(out, NSEnterCharacter);
        return out;
    case XK_Tab:
        appendUTF8(out, NSTabCharacter);
        return out;
    case XK_ISO_Left_Tab:
        appendUTF8(out, NSBackTabCharacter);
        return out;
    case XK_BackSpace:
        appendUTF8(out, NSDeleteCharacter);
        return out;
    case XK_Escape:
        appendUTF8(out, NSEscapeCharacter);
        return out;
    default:
        break;
    }
    if (sym >= XK_KP_0 && sym <= XK_KP_9) sym = XK_0 + (sym - XK_KP_0);
    if (sym == XK_KP_Decimal) sym = XK_period;
    if (sym == XK_KP_Subtract) sym = XK_minus;
    if (sym == XK_KP_Add) sym = XK_plus;
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        appendUTF8(out, char32_t(sym));
    else if ((sym & 0xff000000) == 0x01000000)
        appendUTF8(out, char32_t(sym & 0x00ffffff));
    return out;
}

// Protocol errors on a window host's own connections, counted and dropped there. Xlib's
// process-wide handler belongs to the program (a plug-in host's ends the process); a request
// of ours that the server refuses must not reach it.
std::mutex gErrorsMutex;
std::map<Display*, unsigned long> gErrors;

Bool dropError(Display* d, XErrorEvent*, xError*) {
    std::lock_guard<std::mutex> lock(gErrorsMutex);
    ++gErrors[d];
    return False; // not passed on to the process-wide handler
}

Display* openDisplay(const char* name) {
    Display* d = XOpenDisplay(name);
    if (!d) return nullptr;
    // Every error that reaches this connection, whether it comes with a reply or on its own,
    // passes its wire conversion first; that is where Xlib lets one connection keep it.
    for (int code = 1; code < 256; ++code)
        XESetWireToError(d, code, dropError);
    return d;
}

void closeDisplay(Display* d) {
    XCloseDisplay(d);
    std::lock_guard<std::mutex> lock(gErrorsMutex);
    gErrors.erase(d);
}

unsigned long errorsOn(Display* d) {
    std::lock_guard<std::mutex> lock(gErrorsMutex);
    auto it = gErrors.find(d);
    return it == gErrors.end() ? 0 : it->second;
}

// A request sent checked through XCB has its error come back here, where Xlib would hand it
// to the process's one X error handler: inside a plug-in host that handler is the host's, and
// not ours to change even for a moment. True when the server took the request.
bool accepted(xcb_connection_t* c, xcb_void_cookie_t request) {
    xcb_generic_error_t* error = xcb_request_check(c, request);
    std::free(error);
    return error == nullptr;
}

// Whole pixels for a figure at this many pixels per unit: a product that misses a whole pixel
// only by the rounding of the arithmetic is taken as that pixel.
double pixels(double units, double scale) {
    const double p = units * scale, whole = std::round(p);
    return std::fabs(p - whole) < 1e-6 ? whole : p;
}

struct CurrentContext {
    explicit CurrentContext(NSGraphicsContext* c) { NSGraphicsContext::pushCurrentContext(c); }
    ~CurrentContext() { NSGraphicsContext::restoreCurrentContext(); }
};

} // namespace

std::unique_ptr<HWWindowHost> HWWindowHost::open(NSWindow& window, const Options& options,
                                                 std::string& error) {
    NSView* content = window.contentView();
    if (!content) {
        error = "the window has no content view";
        return nullptr;
    }
    const double scale = options.scale;
    if (!(scale >= kMinScale && scale <= kMaxScale)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", scale);
        error = std::string("the scale must be from 1 to 4, not ") + text;
        return nullptr;
    }
    auto x = std::make_unique<X>();
    x->display = openDisplay(options.display.empty() ? nullptr : options.display.c_str());
    if (!x->display) {
        const char* name =
            options.display.empty() ? XDisplayName(nullptr) : options.display.c_str();
        if (!name || !*name)
            error = "cannot open an X display: DISPLAY is not set";
        else
            error = std::string("cannot open the X display \"") + name + "\"";
        return nullptr;
    }
    Display* d = x->display;
    int screen = DefaultScreen(d);
    XVisualInfo want{};
    want.screen = screen;
    want.c_class = TrueColor;
    want.depth = 24;
    int count = 0;
    XVisualInfo* infos =
        XGetVisualInfo(d, VisualScreenMask | VisualClassMask | VisualDepthMask, &want, &count);
    for (int i = 0; i < count && !x->visual; ++i)
        if (takesCairoPixels(infos[i])) {
            x->visual = infos[i].visual;
            x->depth = infos[i].depth;
        }
    if (infos) XFree(infos);
    if (!x->visual) {
        error = "the X display offers no 24-bit true-colour visual";
        return nullptr;
    }

    NSSize size = content->frame().size;
    x->scale = scale;
    const int w = int(std::min(
        std::ceil(pixels(std::clamp(std::round(size.width), 1.0, 8192.0), scale)), 32767.0));
    const int h = int(std::min(
        std::ceil(pixels(std::clamp(std::round(size.height), 1.0, 8192.0), scale)), 32767.0));
    Window parent = options.parent ? Window(options.parent) : RootWindow(d, screen);
    XSetWindowAttributes attrs{};
    attrs.colormap = XCreateColormap(d, RootWindow(d, screen), x->visual, AllocNone);
    attrs.background_pixel = 0xffffff;
    attrs.border_pixel = 0;
    attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                       ButtonMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask;
    x->window =
        XCreateWindow(d, parent, 0, 0, unsigned(w), unsigned(h), 0, x->depth, InputOutput,
                      x->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    x->gc = XCreateGC(d, x->window, 0, nullptr);
    if (options.parent) {
        // A parent that is gone (a stale id from the host) refuses the window.
        unsigned long before = errorsOn(d);
        XSync(d, False);
        if (errorsOn(d) != before) {
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", options.parent);
            error = std::string("cannot make a window in the parent window ") + id;
            XFreeGC(d, x->gc);
            x->gc = nullptr;
            x->window = 0;
            return nullptr;
        }
    }

    if (!options.parent) {
        XStoreName(d, x->window, options.title.c_str());
        Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
        XChangeProperty(d, x->window, netName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.title.data()),
                        int(options.title.size()));
        // The panel has the size its resource gives it, in pixels at its scale.
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = w;
        hints->min_height = hints->max_height = h;
        XSetWMNormalHints(d, x->window, hints);
        XFree(hints);
        x->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d, x->window, &x->deleteWindow, 1);
    }

    x->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(x->surface) != CAIRO_STATUS_SUCCESS) {
        error = "cannot make a back buffer of " + std::to_string(w) + "x" + std::to_string(h);
        return nullptr;
    }
    // The views draw in units; Cairo puts them down at the scale, text and lines included.
    cairo_surface_set_device_scale(x->surface, scale, scale);
    x->shown.assign(std::size_t(w) * std::size_t(h), 0);
    std::unique_ptr<HWWindowHost> host(new HWWindowHost(window, std::move(x)));
    host->mBack = std::make_unique<HWCairoContext>(host->mX->surface, h);
    // The whole panel is drawn for the first frame.
    content->setNeedsDisplay(true);
    CFFileDescriptorContext context{0, host.get(), nullptr, nullptr, nullptr};
    host->mX->connection =
        CFFileDescriptorCreate(nullptr, ConnectionNumber(d), false, connectionReady, &context);
    host->mX->connectionSource =
        host->mX->connection ? CFFileDescriptorCreateRunLoopSource(nullptr, host->mX->connection, 0)
                             : nullptr;
    if (!host->mX->connectionSource) {
        error = "cannot watch the X connection";
        return nullptr;
    }
    CFRunLoopAddSource(CFRunLoopGetCurrent(), host->mX->connectionSource, kCFRunLoopCommonModes);
    CFFileDescriptorEnableCallBacks(host->mX->connection, kCFFileDescriptorReadCallBack);
    XMapWindow(d, host->mX->window);
    XFlush(d);
    return host;
}

HWWindowHost::HWWindowHost(NSWindow& window, std::unique_ptr<X> x)
    : mWindow(window), mX(std::move(x)) {}

HWWindowHost::~HWWindowHost() {
    mBack.reset(); // it holds a reference to the surface the X record frees
    // Closed while the handlers live: a connection that breaks on the way out still finds
    // the connection-lost handler.
    mX.reset();
}

unsigned long HWWindowHost::windowID() const {
    return mX->window;
}

double HWWindowHost::scale() const {
    return mX->scale;
}

int HWWindowHost::pixelWidth() const {
    return cairo_image_surface_get_width(mX->surface);
}

int HWWindowHost::pixelHeight() const {
    return cairo_image_surface_get_height(mX->surface);
}

int HWWindowHost::connectionNumber() const {
    return ConnectionNumber(mX->display);
}

void HWWindowHost::dispatchEvents() {
    Display* d = mX->display;
    // Everything already sent, then folded: a motion followed by another motion is dropped.
    std::vector<XEvent> events;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MotionNotify && !events.empty() && events.back().type == MotionNotify &&
            events.back().xmotion.window == e.xmotion.window)
            events.back() = e;
        else
            events.push_back(e);
    }
    for (const XEvent& e : events)
        handle(&e);
}

void HWWindowHost::handle(const void* raw) {
    const XEvent& e = *static_cast<const XEvent*>(raw);
    if (e.xany.window != mX->window) return;
    const double w = cairo_image_surface_get_width(mX->surface);
    const double h = cairo_image_surface_get_height(mX->surface);
    const double scale = mX->scale;
    auto location = [&](int px, int py) {
        // Pixel rows run down from the top; window units run up from the bottom. A pixel stands
        // for its corner: the pixels of one unit at scale 1 keep that unit's position, and the
        // others at a higher scale lie between, 1 / scale apart.
        return NSMakePoint(px / scale, (h - py) / scale);
    };
    auto pointer = [&](NSEventType type, int px, int py, unsigned state) {
        mWindow.sendEvent(NSEvent::mouseEventWithType(type, location(px, py), modifiers(state)));
    };
    switch (e.type) {
    case Expose:
        mExposed = NSUnionRect(mExposed, NSMakeRect(e.xexpose.x, h - e.xexpose.y - e.xexpose.height,
                                                    e.xexpose.width, e.xexpose.height));
        break;
    case MapNotify:
        mMapped = true;
        mExposed = NSMakeRect(0, 0, w, h);
        break;
    case UnmapNotify:
        mMapped = false;
        break;
    case ClientMessage:
        if (mX->deleteWindow && e.xclient.format == 32 &&
            Atom(e.xclient.data.l[0]) == mX->deleteWindow && !mCloseRequested) {
            mCloseRequested = true;
            if (mCloseHandler) mCloseHandler();
        }
        break;
    case ButtonPress:
        if (e.xbutton.button == Button1) {
            takeFocus(e.xbutton.time);
            pointer(NSEventType::LeftMouseDown, e.xbutton.x, e.xbutton.y, e.xbutton.state);
        }
        break;
    case MotionNotify:
        if (e.xmotion.state & Button1Mask)
            pointer(NSEventType::LeftMouseDragged, e.xmotion.x, e.xmotion.y, e.xmotion.state);
        break;
    case ButtonRelease:
        if (e.xbutton.button == Button1)
            pointer(NSEventType::LeftMouseUp, e.xbutton.x, e.xbutton.y, e.xbutton.state);
        break;
    case KeyPress:
    case KeyRelease: {
        XKeyEvent key = e.xkey;
        std::string text = keyCharacters(key);
        if (!text.empty())
            mWindow.sendEvent(NSEvent::keyEventWithType(
                e.type == KeyPress ? NSEventType::KeyDown : NSEventType::KeyUp, text,
                modifiers(key.state), std::uint16_t(key.keycode)));
        break;
    }
    case DestroyNotify:
        // The window went without being asked (its parent was destroyed): as a close.
        mX->window = 0;
        if (!mCloseRequested) {
            mCloseRequested = true;
            if (mCloseHandler) mCloseHandler();
        }
        break;
    default:
        break;
    }
}

void HWWindowHost::setConnectionLostHandler(std::function<void()> handler) {
    mConnectionLostHandler = std::move(handler);
    // Xlib's default fatal-error handler ends the process itself, before the connection's own
    // exit handler is asked; this one only lets it go on there. It is process-wide, which is
    // why a plug-in's window must not come here.
    XSetIOErrorHandler([](Display*) { return 0; });
    XSetIOErrorExitHandler(
        mX->display,
        [](Display*, void* info) {
            auto* host = static_cast<HWWindowHost*>(info);
            if (host->mConnectionLostHandler) host->mConnectionLostHandler();
            // Nothing that holds the dead connection can be torn down safely.
            std::fflush(nullptr);
            std::_Exit(1);
        },
        this);
}

void HWWindowHost::takeFocus(unsigned long time) {
    // Keys go to the window clicked last, also when it is embedded in another program's. The
    // server refuses a window that is not viewable just then; that refusal is no failure.
    xcb_connection_t* c = XGetXCBConnection(mX->display);
    accepted(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(mX->window),
                                            xcb_timestamp_t(time)));
}

NSRect HWWindowHost::dirtyPixels() const {
    NSRect r = mWindow.dirtyRect();
    if (NSIsEmptyRect(r)) return NSZeroRect;
    const double s = mX->scale;
    return NSIntegralRect(NSMakeRect(pixels(r.origin.x, s), pixels(r.origin.y, s),
                                     pixels(r.size.width, s), pixels(r.size.height, s)));
}

double HWWindowHost::secondsUntilFrame(double now) const {
    if (!mMapped) return -1;
    if (NSIsEmptyRect(mWindow.dirtyRect()) && NSIsEmptyRect(mExposed)) return -1;
    return std::max(0.0, mLastFrame + kFrameInterval - now);
}

bool HWWindowHost::presentIfDue(double now) {
    if (secondsUntilFrame(now) != 0) return false;
    NSRect drawn = dirtyPixels();
    if (!NSIsEmptyRect(drawn)) {
        // Redrawn to whole pixels: a clip that ends inside a pixel would blend the new drawing
        // with the old one there.
        if (NSView* content = mWindow.contentView()) {
            const double s = mX->scale;
            const NSPoint o = content->frame().origin;
            content->setNeedsDisplayInRect(NSMakeRect(drawn.origin.x / s - o.x,
                                                      drawn.origin.y / s - o.y,
                                                      drawn.size.width / s, drawn.size.height / s));
        }
        CurrentContext current(mBack.get());
        mWindow.displayIfNeeded();
    }
    show(NSUnionRect(changedSinceShown(drawn), NSIntegralRect(mExposed)));
    mExposed = NSZeroRect;
    mLastFrame = now;
    ++mFramesShown;
    return true;
}

namespace {
// The pixel rows and columns of r on a surface of w x h, rows running down from the top.
struct Span {
    int x0, x1, y0, y1;
    Span(NSRect r, int w, int h)
        : x0(std::clamp(int(NSMinX(r)), 0, w)), x1(std::clamp(int(NSMaxX(r)), 0, w)),
          y0(std::clamp(h - int(NSMaxY(r)), 0, h)), y1(std::clamp(h - int(NSMinY(r)), 0, h)) {}
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

const std::uint32_t* row(cairo_surface_t* s, int y) {
    return reinterpret_cast<const std::uint32_t*>(
        cairo_image_surface_get_data(s) + std::ptrdiff_t(y) * cairo_image_surface_get_stride(s));
}
} // namespace

NSRect HWWindowHost::changedSinceShown(NSRect r) const {
    cairo_surface_flush(mX->surface);
    const int w = cairo_image_surface_get_width(mX->surface);
    const int h = cairo_image_surface_get_height(mX->surface);
    Span s(r, w, h);
    if (s.empty()) return NSZeroRect;
    const std::size_t bytes = std::size_t(s.x1 - s.x0) * sizeof(std::uint32_t);
    auto differs = [&](int y) {
        return std::memcmp(row(mX->surface, y) + s.x0, &mX->shown[std::size_t(y) * w + s.x0],
                           bytes) != 0;
    };
    int top = s.y0, bottom = s.y1;
    while (top < bottom && !differs(top))
        ++top;
    while (bottom > top && !differs(bottom - 1))
        --bottom;
    if (top == bottom) return NSZeroRect;
    return NSMakeRect(s.x0, h - bottom, s.x1 - s.x0, bottom - top);
}

void HWWindowHost::show(NSRect r) {
    cairo_surface_flush(mX->surface);
    int w = cairo_image_surface_get_width(mX->surface);
    int h = cairo_image_surface_get_height(mX->surface);
    Span span(r, w, h);
    if (span.empty()) return;
    const int x0 = span.x0, x1 = span.x1, y0 = span.y0, y1 = span.y1;
    XImage* image =
        XCreateImage(mX->display, mX->visual, unsigned(mX->depth), ZPixmap, 0,
                     reinterpret_cast<char*>(cairo_image_surface_get_data(mX->surface)),
                     unsigned(w), unsigned(h), 32, cairo_image_surface_get_stride(mX->surface));
    if (!image) return;
    // The pixels are in this machine's byte order; Xlib swaps them for a server of the other.
    const std::uint32_t probe = 1;
    image->byte_order = *reinterpret_cast<const unsigned char*>(&probe) ? LSBFirst : MSBFirst;
    XPutImage(mX->display, mX->window, mX->gc, image, x0, y0, x0, y0, unsigned(x1 - x0),
              unsigned(y1 - y0));
    image->data = nullptr; // the surface's, not the image's
    XDestroyImage(image);
    XFlush(mX->display);
    for (int y = y0; y < y1; ++y)
        std::memcpy(&mX->shown[std::size_t(y) * w + x0], row(mX->surface, y) + x0,
                    std::size_t(x1 - x0) * sizeof(std::uint32_t));
    mPixelsSent += std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0);
}

// ---- the run loop ----

// Drains the connection, shows a due frame and drains again (showing may have read events);
// returns how long the loop may sleep before the next frame is due, negative for as long as
// it likes.
double HWWindowHost::step() {
    dispatchEvents();
    double now = CFAbsoluteTimeGetCurrent();
    if (presentIfDue(now)) {
        if (mFramesShown == 1) {
            XSync(mX->display, False); // on the screen, not only sent
            if (mFirstFrameHandler) mFirstFrameHandler();
        }
        dispatchEvents();
    }
    return secondsUntilFrame(now);
}

void HWWindowHost::run() {
    mStopped = false;
    while (!mStopped && !mCloseRequested) {
        double wait = step();
        if (mStopped || mCloseRequested) break;
        // Any source or timer handled ends the run, so that its redraw requests are seen.
        CFRunLoopRunInMode(mWindow.runLoopMode(), wait < 0 ? 3600.0 : wait, true);
    }
}

void HWWindowHost::pump() {
    step();
    CFRunLoopRunInMode(mWindow.runLoopMode(), 0, false);
    step();
}

void HWWindowHost::stop() {
    mStopped = true;
    CFRunLoopStop(CFRunLoopGetCurrent());
}

bool HWWindowHost::requestClose(const std::string& display, unsigned long window,
                                std::string& error) {
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        error = "cannot open the X display \"" + display + "\"";
        return false;
    }
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(window);
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    // A window that is gone is refused here, not reported as a close sent.
    bool sent = e.type != XCB_ATOM_NONE &&
                accepted(c, xcb_send_event_checked(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT,
                                                   reinterpret_cast<const char*>(&e)));
    xcb_disconnect(c);
    if (!sent) error = "cannot send the close request";
    return sent;
}
