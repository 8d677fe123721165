// The system log stand-in (standard error, or a test's sink), exceptions and the assertion handler.
#pragma once
#include <exception>
#include <functional>
#include <string>

// One line to the system log, formatted as printf does; a line feed is added when missing.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where log lines go instead of standard error; an empty sink restores it. Returns the previous.
using NSLogSink = std::function<void(const std::string& line)>;
NSLogSink NSLogSetSink(NSLogSink sink);

extern const char* const NSInternalInconsistencyException;

class NSException : public std::exception {
public:
    NSException(std::string name, std::string reason)
        : mName(std::move(name)), mReason(std::move(reason)) {}
    const std::string& name() const { return mName; }
    const std::string& reason() const { return mReason; }
    const char* what() const noexcept override { return mReason.c_str(); }

private:
    std::string mName, mReason;
};

class NSAssertionHandler {
public:
    static NSAssertionHandler& currentHandler();
    // Logs "*** Assertion failure in <method>, <file>:<line>" and raises an
    // NSInternalInconsistencyException carrying the description.
    [[noreturn]] void handleFailureInMethod(const std::string& method, const void* object,
                                            const std::string& file, int line,
                                            const std::string& description);
};
