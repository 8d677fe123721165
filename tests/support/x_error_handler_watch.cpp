/*
 * Keeps two ways to Xlib's setter: the exported XSetErrorHandler counts the call and then uses
 * xlibSet(), while XErrorSentinel uses xlibSet() directly, so that its own changes stay out of the
 * count.
 */
#include "x_error_handler_watch.h"
#include <X11/Xlib.h>
#include <atomic>
#include <dlfcn.h>

namespace {
std::atomic<int> changes{0};
std::atomic<int> errorsSeen{0};

int sentinel(Display*, XErrorEvent*) {
    ++errorsSeen;
    return 0;
}

XErrorHandler xlibSet(XErrorHandler handler) {
    using Set = XErrorHandler (*)(XErrorHandler);
    // RTLD_NEXT passes over the executable's own definition; finding that one would make the two
    // call each other without end.
    static const Set xlib = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "XSetErrorHandler"));
    return xlib(handler);
}
} // namespace

// Found before Xlib's by every library in the process, those opened later too (the executable
// exports its symbols).
extern "C" XErrorHandler XSetErrorHandler(XErrorHandler handler) {
    ++changes;
    return xlibSet(handler);
}

int hwtest::XErrorHandlerChanges() {
    return changes.load();
}

hwtest::XErrorSentinel::XErrorSentinel() : mBefore(reinterpret_cast<void*>(xlibSet(sentinel))) {
    // The count is shared by all sentinels and starts again with each new one.
    errorsSeen = 0;
}

hwtest::XErrorSentinel::~XErrorSentinel() {
    xlibSet(reinterpret_cast<XErrorHandler>(mBefore));
}

int hwtest::XErrorSentinel::errors() const {
    return errorsSeen.load();
}

bool hwtest::XErrorSentinel::inPlace() const {
    // Xlib tells the current handler only as the result of setting another, so the sentinel is set
    // and any other handler found is put back.
    XErrorHandler now = xlibSet(sentinel);
    if (now != sentinel) xlibSet(now);
    return now == sentinel;
}
