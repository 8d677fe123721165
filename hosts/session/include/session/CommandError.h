// The two kinds of failure a host program reports: a bad command line (status 2) and a job
// that could not be done (status 1). Each carries the one line the user sees.
#pragma once
#include <cstdio>
#include <stdexcept>
#include <string>

namespace hwsession {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

class CommandError : public std::runtime_error {
public:
    CommandError(int status, const std::string& message)
        : std::runtime_error(message), mStatus(status) {}
    int status() const { return mStatus; }

private:
    int mStatus;
};

inline CommandError UsageError(const std::string& message) {
    return CommandError(kExitUsage, message);
}
inline CommandError Failure(const std::string& message) {
    return CommandError(kExitFailure, message);
}

// One line on standard error, "hushwell: " first.
inline void Report(const std::string& line) {
    std::fprintf(stderr, "hushwell: %s\n", line.c_str());
}
// Something the user may want to know about a run that succeeded.
inline void Note(const std::string& line) {
    Report("note: " + line);
}

// A program's run, its failures reported as one line and turned into its exit status.
template <class Run> int ReportingFailures(Run run) {
    try {
        return run();
    } catch (const CommandError& e) {
        Report(e.what());
        return e.status();
    } catch (const std::exception& e) {
        Report(e.what());
        return kExitFailure;
    }
}

} // namespace hwsession
