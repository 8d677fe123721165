// A private X server for tests that need real windows, and the programs that drive it.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hwtest {

// Xvfb on a display number it picks itself (-displayfd), so that test runs never share one.
class XServer {
public:
    // Its one screen WxHxDEPTH.
    explicit XServer(const std::string& screen = "1024x768x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // Empty when the server could not be started; why() says why.
    const std::string& display() const { return mDisplay; }
    const std::string& why() const { return mWhy; }
    // Ends the server, as when it dies under its clients.
    void stop();

private:
    pid_t mPid = -1;
    std::string mDisplay, mWhy;
};

// A program running with DISPLAY set, its standard output read line by line.
class Child {
public:
    // Standard error goes to errorFile when one is named, else where the test's goes.
    Child(const std::vector<std::string>& argv, const std::string& display,
          const std::string& errorFile = {});
    ~Child(); // kills it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return mPid > 0; }
    pid_t pid() const { return mPid; }
    // The next line of output, or nothing when none came within the time (or the output ended).
    std::optional<std::string> readLine(std::chrono::milliseconds within);
    // Every line that comes until the output ends or the time is up.
    std::vector<std::string> readUntilEnd(std::chrono::milliseconds within);
    // The exit status (128 + signal for a signal), or -1 when it did not end within the time.
    int wait(std::chrono::milliseconds within);
    void signal(int sig);

private:
    pid_t mPid = -1;
    int mOut = -1;
    std::string mBuffer;
    bool mEnded = false;
    int mStatus = -1;
};

// Runs a program to its end with DISPLAY set; its exit status (-1 when it could not start).
int Run(const std::vector<std::string>& argv, const std::string& display);

} // namespace hwtest
