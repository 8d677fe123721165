// Pending files and the interrupt thread. Every pending path is kept in one registry so
// that the second Ctrl-C, which does not wait for the workers, can still remove them all.
#include "SafeOutput.h"

#include "CliError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace hwcli {
namespace {

std::atomic<bool> gInterrupted{false};
std::mutex gRegistryLock;
std::set<std::string>& Registry() {
    static std::set<std::string> paths;
    return paths;
}

mode_t NewFileMode() {
    // umask can only be read by setting it; done once, before any worker thread exists.
    static const mode_t mode = [] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

void SignalThread(sigset_t set) {
    for (int received = 0;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (++received == 1) {
            gInterrupted.store(true);
            continue;
        }
        std::lock_guard<std::mutex> lock(gRegistryLock);
        for (const std::string& path : Registry())
            ::unlink(path.c_str());
        std::_Exit(kExitInterrupted);
    }
}

} // namespace

void InstallInterruptHandling() {
    NewFileMode();
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    // A signal the caller ignores stays ignored: under nohup, a hang-up must not cancel the
    // run, nor Ctrl-C a job a shell started in the background.
    int watched = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
        ++watched;
    }
    if (watched == 0) return;
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(SignalThread, set).detach();
}

bool Interrupted() {
    return gInterrupted.load(std::memory_order_relaxed);
}
void RequestInterrupt() {
    gInterrupted.store(true);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

PendingFile::PendingFile(const std::string& finalPath) : mFinal(finalPath) {
    std::size_t slash = finalPath.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : finalPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    if (base.empty()) throw UsageError(finalPath + ": names a folder, not a file");
    struct stat st {};
    if (::stat(finalPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Failure(finalPath + ": is a folder");
    // The hidden name adds 17 bytes; a final name near the length limit must still fit.
    const std::string suffix = ".hushwell-XXXXXX";
    std::string stem =
        base.substr(0, std::min(base.size(), std::size_t(NAME_MAX) - 1 - suffix.size()));
    std::string pattern = (slash == std::string::npos ? "" : dir) + "." + stem + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        std::lock_guard<std::mutex> lock(gRegistryLock);
        mFd = ::mkostemp(name.data(), O_CLOEXEC);
        if (mFd < 0)
            throw Failure(finalPath + ": cannot create a file in " +
                          (slash == std::string::npos ? std::string(".") : dir) + ": " +
                          std::strerror(errno));
        mTemp = name.data();
        Registry().insert(mTemp);
    }
    ::fchmod(mFd, NewFileMode());
}

PendingFile::~PendingFile() {
    discard();
}

int PendingFile::releaseDescriptor() {
    int fd = mFd;
    mFd = -1;
    return fd;
}

void PendingFile::commit() {
    if (mFd >= 0) ::close(releaseDescriptor());
    std::lock_guard<std::mutex> lock(gRegistryLock);
    if (mDone) throw Failure(mFinal + ": already written");
    Registry().erase(mTemp);
    mDone = true;
    if (::rename(mTemp.c_str(), mFinal.c_str()) != 0) {
        int err = errno;
        ::unlink(mTemp.c_str());
        throw Failure(mFinal + ": cannot move the finished file into place: " + std::strerror(err));
    }
}

void PendingFile::discard() {
    if (mFd >= 0) ::close(releaseDescriptor());
    std::lock_guard<std::mutex> lock(gRegistryLock);
    if (mDone) return;
    mDone = true;
    Registry().erase(mTemp);
    ::unlink(mTemp.c_str());
}

} // namespace hwcli
