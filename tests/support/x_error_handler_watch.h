// The process's X error handler watched: every change made through XSetErrorHandler by any
// code in the process is counted (the executable's own definition stands in for Xlib's and
// passes the call on), and a sentinel handler counts the errors it is given, for tests that
// show a path neither swaps the handler, not even for a moment, nor sends it anything.
#pragma once

namespace hwtest {
int XErrorHandlerChanges();

class XErrorSentinel {
public:
    XErrorSentinel();  // installs it
    ~XErrorSentinel(); // puts the one before back
    XErrorSentinel(const XErrorSentinel&) = delete;
    XErrorSentinel& operator=(const XErrorSentinel&) = delete;
    int errors() const;
    // The sentinel is the handler in place (asked without changing it for long).
    bool inPlace() const;

private:
    void* mBefore;
};
} // namespace hwtest
