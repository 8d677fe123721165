// The two kinds of failure the tool reports: a bad command line (status 2) and a job that
// could not be done (status 1). Each carries the one line the user sees.
#pragma once
#include <cstdio>
#include <stdexcept>
#include <string>

namespace hwcli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

class CliError : public std::runtime_error {
public:
    CliError(int status, const std::string& message)
        : std::runtime_error(message), mStatus(status) {}
    int status() const { return mStatus; }

private:
    int mStatus;
};

inline CliError UsageError(const std::string& message) {
    return CliError(kExitUsage, message);
}
inline CliError Failure(const std::string& message) {
    return CliError(kExitFailure, message);
}

// One line on standard error, "hushwell: " first.
inline void Report(const std::string& line) {
    std::fprintf(stderr, "hushwell: %s\n", line.c_str());
}
// Something the user may want to know about a run that succeeded.
inline void Note(const std::string& line) {
    Report("note: " + line);
}

} // namespace hwcli
