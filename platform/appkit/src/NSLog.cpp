// The system log stand-in and the assertion handler.
#include "AppKit/NSLog.h"
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <locale.h>
#include <mutex>
#include <unistd.h>

// Formats log messages and sends each finished line to an installed sink, or to stderr with a time
// stamp when there is none. The assertion handler logs through the same path and then throws.
const char* const NSInternalInconsistencyException = "NSInternalInconsistencyException";

namespace {
// Guards gSink and keeps lines from mixing. A sink runs with this lock held, so it must not call
// NSLog or NSLogSetSink.
std::mutex gLogMutex;
NSLogSink gSink;

void writeLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gSink) {
        gSink(line);
        return;
    }
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s.%03d %s[%d] %s\n", stamp, ms, program_invocation_short_name,
                 int(getpid()), line.c_str());
}
} // namespace

void NSLog(const char* format, ...) {
    if (!format) return;
    // Log lines are not localized: a decimal point whatever the process's locale.
    locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // uselocale changes the calling thread alone, so other threads keep their locale while this
    // one formats.
    locale_t previous = cLocale ? uselocale(cLocale) : locale_t(0);
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    // The first pass only measures, and it uses up its argument list, hence the copy for it and ap
    // for the second pass.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (n > 0) {
        // vsnprintf also writes a terminating null, so the buffer holds one extra character that
        // is trimmed afterwards.
        line.resize(std::size_t(n) + 1);
        std::vsnprintf(line.data(), line.size(), format, ap);
        line.resize(std::size_t(n));
    }
    va_end(ap);
    if (cLocale) {
        uselocale(previous);
        freelocale(cLocale);
    }
    // One trailing newline is dropped because writeLine adds its own on stderr; a sink gets the
    // line without it.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    writeLine(line);
}

// Returns the former sink so that a caller can put it back later.
NSLogSink NSLogSetSink(NSLogSink sink) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    NSLogSink previous = std::move(gSink);
    gSink = std::move(sink);
    return previous;
}

NSAssertionHandler& NSAssertionHandler::currentHandler() {
    static NSAssertionHandler handler;
    return handler;
}

// Does not return: the description travels in the exception, and the log line carries just the
// place.
void NSAssertionHandler::handleFailureInMethod(const std::string& method, const void*,
                                               const std::string& file, int line,
                                               const std::string& description) {
    NSLog("*** Assertion failure in %s, %s:%d", method.c_str(), file.c_str(), line);
    throw NSException(NSInternalInconsistencyException, description);
}
