// Xvfb and child processes for the real-window tests, started without a shell.
#include "x_session.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hwtest {
namespace {
// The null-ended array that posix_spawn wants. It points into the strings of s, which must outlive
// it and stay unchanged.
std::vector<char*> Pointers(std::vector<std::string>& s) {
    std::vector<char*> p;
    for (auto& a : s)
        p.push_back(a.data());
    p.push_back(nullptr);
    return p;
}

// An inherited DISPLAY is dropped before the new one is added, since with two entries the child
// could find the old one first.
std::vector<std::string> EnvironmentWith(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    return env;
}

// posix_spawn cannot set a death signal; setpriv sets it and then becomes the program, so a
// test that crashes takes its servers and programs with it.
std::vector<std::string> DiesWithTest(const std::vector<std::string>& argv) {
    // What follows "--" is the program with its arguments, so setpriv takes none of their options
    // for its own.
    std::vector<std::string> args{"setpriv", "--pdeathsig", "KILL", "--"};
    args.insert(args.end(), argv.begin(), argv.end());
    return args;
}

// Returns the pid, or -1 when nothing could be started. A negative descriptor or an empty
// errorFile leaves out that redirection. The program started is setpriv, so a missing argv[0] does
// not show here but as an exit status of the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& display, int outFd,
            int closeFd, const std::string& errorFile = {}) {
    std::vector<std::string> args = DiesWithTest(argv), env = EnvironmentWith(display);
    auto a = Pointers(args);
    auto e = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with the signals a shell would give it, whatever the test runner set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the mask and the default set above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawnp(&pid, a[0], &actions, &attr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// One number for both endings, as a shell gives it: exit 3 is 3, and death by SIGKILL is 128 + 9 =
// 137.
int Decode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Polls every 10 ms, as waitpid has no time limit of its own. The child is looked at before the
// clock, so a limit of zero still notices one that has ended. A result of -1 can mean that time
// ran out, and then the child is still running and not yet reaped.
int WaitFor(pid_t pid, std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return Decode(status);
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
} // namespace

XServer::XServer(const std::string& screen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        mWhy = "pipe failed";
        return;
    }
    // The server writes its display number to the descriptor it is given.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 3 is the one named after -displayfd below. The pipe is close-on-exec, so the
    // server gets its write end only through this action.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = DiesWithTest(
        {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    auto a = Pointers(args);
    if (posix_spawnp(&mPid, a[0], &actions, nullptr, a.data(), environ) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (mPid < 0) {
        ::close(fds[0]);
        mWhy = "Xvfb cannot be started (is it installed?)";
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads up to the newline, so "99\n" makes the display ":99". The write end is closed on this
    // side, so a server that dies early ends the loop at once. The 10 seconds apply to each wait
    // for a byte, not to the whole number.
    while (::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        // The server may be running all the same; mPid keeps its value, so that stop() still ends
        // it.
        mWhy = "Xvfb did not report a display";
        return;
    }
    mDisplay = ":" + number;
}

XServer::~XServer() {
    stop();
}

// SIGTERM comes first to let the server clean up after itself; after 5 seconds it is killed, and
// the last waitpid reaps it. With mPid at -1 a second call, such as the destructor's after an
// explicit stop(), does nothing.
void XServer::stop() {
    if (mPid > 0) {
        ::kill(mPid, SIGTERM);
        if (WaitFor(mPid, std::chrono::seconds(5)) < 0) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
    }
    mPid = -1;
}

Child::Child(const std::vector<std::string>& argv, const std::string& display,
             const std::string& errorFile) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    mPid = Spawn(argv, display, fds[1], fds[0], errorFile);
    ::close(fds[1]);
    // Only the child side holds the write end now, which is what lets readLine() see the end of
    // the output.
    mOut = fds[0];
}

Child::~Child() {
    // Once wait() has reaped the child, its pid may belong to another process and must not be
    // signalled.
    if (mPid > 0 && !mEnded) {
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
    }
    if (mOut >= 0) ::close(mOut);
}

// Hands out one line without its newline, from mBuffer before the pipe. A read may bring several
// lines or a part of one: after "ab\ncd" this call returns "ab", and "cd" waits in the buffer.
// When time runs out, an unfinished line stays there for the next call.
std::optional<std::string> Child::readLine(std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        auto nl = mBuffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = mBuffer.substr(0, nl);
            mBuffer.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // Checked after the buffer, so a complete line already read is returned even with no time
        // left.
        if (left.count() <= 0 || mOut < 0) return std::nullopt;
        pollfd p{mOut, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::read(mOut, chunk, sizeof chunk);
        // At the end of the output a last line without a newline still counts as a line. With mOut
        // at -1, later calls return nothing without polling.
        if (n <= 0) {
            ::close(mOut);
            mOut = -1;
            if (mBuffer.empty()) return std::nullopt;
            std::string rest = mBuffer;
            mBuffer.clear();
            return rest;
        }
        mBuffer.append(chunk, std::size_t(n));
    }
}

// All lines share one deadline: each readLine() gets only the time that remains.
std::vector<std::string> Child::readUntilEnd(std::chrono::milliseconds within) {
    std::vector<std::string> lines;
    auto end = std::chrono::steady_clock::now() + within;
    while (auto line = readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
               end - std::chrono::steady_clock::now())))
        lines.push_back(*line);
    return lines;
}

int Child::wait(std::chrono::milliseconds within) {
    if (mEnded) return mStatus;
    if (mPid <= 0) return -1;
    mStatus = WaitFor(mPid, within);
    // waitpid gives a child's status only once, so it is kept for later calls. After a timeout
    // mEnded stays false, and wait() can be called again.
    mEnded = mStatus >= 0;
    return mStatus;
}

void Child::signal(int sig) {
    if (mPid > 0 && !mEnded) ::kill(mPid, sig);
}

// Waits without a time limit, and the program's output goes where the test's own goes. The result
// is that of Decode(), or -1 when nothing could be started.
int Run(const std::vector<std::string>& argv, const std::string& display) {
    pid_t pid = Spawn(argv, display, -1, -1);
    if (pid < 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return Decode(status);
}

} // namespace hwtest
