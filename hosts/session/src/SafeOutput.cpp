// Pending files and the interrupt thread. Every pending path is kept in one registry so
// that the second Ctrl-C, which does not wait for the workers, can still remove them all.
#include "session/SafeOutput.h"

#include "session/CommandError.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace hwsession {
namespace {

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

std::atomic<int> gSignal{0};
std::atomic<bool> gStopping{false};

void SignalThread(sigset_t set) {
    for (int received = 0;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (gStopping.load()) return;
        if (++received == 1) {
            gSignal.store(sig);
            gInterrupted.store(true);
            continue;
        }
        std::lock_guard<std::mutex> lock(gRegistryLock);
        for (const std::string& path : Registry())
            ::unlink(path.c_str());
        std::_Exit(InterruptStatus());
    }
}

// "16 MiB", or a count of bytes when it is no whole number of them.
std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t(1) << 20;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                             : std::to_string(bytes) + " bytes";
}

} // namespace

InterruptHandling::InterruptHandling() {
    NewFileMode();
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    // A signal the caller ignores stays ignored: under nohup, a hang-up must not cancel the
    // run, nor Ctrl-C a job a shell started in the background.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
        if (mWake == 0) mWake = sig;
    }
    if (mWake == 0) return;
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    mThread = std::thread(SignalThread, set);
}

InterruptHandling::~InterruptHandling() {
    if (!mThread.joinable()) return;
    // The thread waits for the watched signals only: one of them, sent to it alone, wakes it.
    gStopping.store(true);
    pthread_kill(mThread.native_handle(), mWake);
    mThread.join();
}

int InterruptStatus() {
    int sig = gSignal.load();
    return sig ? 128 + sig : kExitInterrupted;
}

bool Interrupted() {
    return gInterrupted.load(std::memory_order_relaxed);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && SameInode(sa, sb);
}

bool SameFile(const std::string& path, int fd) {
    struct stat sa {
    }, sb{};
    return ::stat(path.c_str(), &sa) == 0 && ::fstat(fd, &sb) == 0 && SameInode(sa, sb);
}

bool SameFile(int a, int b) {
    struct stat sa {
    }, sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && SameInode(sa, sb);
}

bool WriteFully(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

bool SamePath(const std::string& a, const std::string& b) {
    if (SameFile(a, b)) return true;
    std::error_code ea, eb;
    std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ea);
    std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), eb);
    return !ea && !eb && pa == pb;
}

int OpenRegularFile(const std::string& path, const std::string& what) {
    // Non-blocking, so that a pipe without a writer cannot hold the open (and a Ctrl-C) up.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Failure(path + ": " + what + ": " + std::strerror(errno));
    struct stat st {};
    std::string kind;
    if (::fstat(fd, &st) != 0)
        kind = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        kind = "is a folder";
    else if (S_ISFIFO(st.st_mode))
        kind = "is a pipe, not a file; give - and redirect the pipe to read a stream";
    else if (!S_ISREG(st.st_mode))
        kind = "not a regular file";
    if (!kind.empty()) {
        ::close(fd);
        throw Failure(path + ": " + what + ": " + kind);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string ReadTextFile(const std::string& path, const std::string& what, std::size_t limit) {
    const bool standard = path == "-";
    int fd = standard ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                      : OpenRegularFile(path, "cannot read " + what);
    const std::string shown = standard ? "standard input" : path;
    if (fd < 0) throw Failure(shown + ": cannot read " + what + ": " + std::strerror(errno));
    auto fail = [&](const std::string& why) {
        ::close(fd);
        return Failure(shown + ": cannot read " + what + ": " + why);
    };
    const std::string tooLarge = "larger than " + SizeText(limit) + ", the most it may hold";
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > limit)
        throw fail(tooLarge);
    // One byte past the limit tells a stream that is too long from one that just fits.
    const std::size_t most = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    std::string text;
    char buffer[65536];
    while (text.size() < most) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, most - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail(std::strerror(errno));
        if (n == 0) break;
        text.append(buffer, std::size_t(n));
    }
    if (text.size() > limit) throw fail(tooLarge);
    ::close(fd);
    return text;
}

int ScratchFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = folder + "/.hushwell-scratch-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw Failure("cannot make a scratch file in " + folder + ": " + std::strerror(errno));
    ::unlink(name.data());
    return fd;
}

std::string ResolveLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> target(std::size_t(PATH_MAX) + 1);
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n < 0) return current;
        std::string next(target.data(), std::size_t(n));
        if (next.empty() || next[0] != '/') {
            std::size_t slash = current.find_last_of('/');
            if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
        }
        current = next;
    }
    throw Failure(path + ": too many levels of symbolic links");
}

namespace {

// The hidden names beside a target: ".NAME" + marker + six random letters and digits, the
// stem shortened so that a final name near the length limit still gets one.
constexpr const char* kPendingMarker = ".hushwell-";
// A replacement between its link and its rename. Only a file locked from before it had a
// name until after the rename gets this one, so that one left unlocked is provably stale.
constexpr const char* kReadyMarker = ".hushwell-ready-";
constexpr std::size_t kRandomLength = 6;

std::string HiddenPattern(const std::string& dir, const std::string& base, const char* marker) {
    const std::string suffix = marker + std::string(kRandomLength, 'X');
    std::string stem =
        base.substr(0, std::min(base.size(), std::size_t(NAME_MAX) - 1 - suffix.size()));
    return dir + "." + stem + suffix;
}

bool IsReadyName(const std::string& name) {
    const std::size_t marker = std::strlen(kReadyMarker);
    if (name.size() < 1 + marker + kRandomLength || name[0] != '.') return false;
    const std::size_t at = name.size() - kRandomLength - marker;
    if (name.compare(at, marker, kReadyMarker) != 0) return false;
    return std::all_of(name.end() - kRandomLength, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Links an unnamed file under `name`; 0, or the reason it failed (EEXIST: the name is taken).
int LinkTo(int fd, const std::string& name) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    int r = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (r != 0 && errno == ENOENT) // no /proc: the call that needs a privilege
        r = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    return r == 0 ? 0 : errno;
}

// Gives an unnamed file a hidden name: a fresh name from the pattern, tried until free.
bool LinkUnnamed(int fd, const std::string& pattern, std::string& linked) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The kernel's random bytes: std::random_device would first probe the processor (a cpuid,
    // slow under a hypervisor) on every output file.
    std::uint32_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed))
        seed = std::uint32_t(::getpid()) * 2654435761u ^ std::uint32_t(std::time(nullptr)) ^
               std::uint32_t(fd) * 40503u;
    std::mt19937 random(seed);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // linkat never replaces: it decides whether the name is free.
        std::string name = pattern;
        for (std::size_t i = name.size() - kRandomLength; i < name.size(); ++i)
            name[i] = kChars[random() % (sizeof kChars - 1)];
        int err = LinkTo(fd, name);
        if (err == 0) {
            linked = name;
            return true;
        }
        errno = err;
        if (err != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

// Removes the replacements that runs killed between link and rename left in `dir`: names of
// that form only, regular files that no process holds locked (a live run holds its lock
// until after the rename). A file whose lock cannot be tried is left. Once per folder.
void RemoveStaleReplacements(const std::string& dir) {
    static std::set<std::string> swept;
    if (!swept.insert(dir).second) return;
    DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!folder) return;
    const int at = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (!IsReadyName(entry->d_name)) continue;
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(at, entry->d_name, O_RDONLY | flags);
        if (fd < 0) fd = ::openat(at, entry->d_name, O_WRONLY | flags);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        // The name must still be the file that was found unlocked.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameInode(held, named))
            ::unlinkat(at, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(folder);
}

} // namespace

PendingFile::PendingFile(const std::string& finalPath, const PendingOptions& options)
    : mFinal(finalPath) {
    std::size_t slash = finalPath.find_last_of('/');
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    if (base.empty()) throw UsageError(finalPath + ": names a folder, not a file");
    // Known before the render rather than at the rename after it.
    if (base.size() > NAME_MAX)
        throw Failure(finalPath + ": name too long (" + std::to_string(base.size()) +
                      " bytes; a name in a folder has at most " + std::to_string(NAME_MAX) + ")");
    // A link is written through: its target is what gets replaced.
    mTarget = ResolveLinks(finalPath);
    slash = mTarget.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : mTarget.substr(0, slash + 1);
    base = slash == std::string::npos ? mTarget : mTarget.substr(slash + 1);
    struct stat existing {};
    const bool replacing = ::stat(mTarget.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) throw Failure(finalPath + ": is a folder");
    if (replacing && !S_ISREG(existing.st_mode))
        throw Failure(finalPath + ": not a regular file; refusing to replace it");
    if (replacing && !options.force &&
        ((existing.st_mode & 0222) == 0 || ::access(mTarget.c_str(), W_OK) != 0))
        throw Failure(finalPath + ": is read-only; use --force to replace it");
    const std::string shownDir = dir.empty() ? std::string(".") : dir;
    mDir = dir;
    mBase = base;
    const std::string pattern = HiddenPattern(dir, base, kPendingMarker);
    const mode_t mode = replacing ? mode_t(existing.st_mode & 0777) : NewFileMode();
    {
        std::lock_guard<std::mutex> lock(gRegistryLock);
        RemoveStaleReplacements(dir);
        // Unnamed until committed, so that no death of the process can leave it behind.
        if (options.unnamed)
            mFd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        // Locked before it has a name, for as long as it is not in place.
        if (mFd >= 0) mLocked = ::flock(mFd, LOCK_EX | LOCK_NB) == 0;
        if (mFd < 0) {
            if (options.unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL &&
                errno != ENOENT && errno != ENOTDIR)
                throw Failure(finalPath + ": cannot create a file in " + shownDir + ": " +
                              std::strerror(errno));
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            mFd = ::mkostemp(name.data(), O_CLOEXEC);
            if (mFd < 0)
                throw Failure(finalPath + ": cannot create a file in " + shownDir + ": " +
                              std::strerror(errno));
            mTemp = name.data();
            Registry().insert(mTemp);
        }
    }
    // The replaced file's owner and mode carry over, where this process may set them.
    if (replacing && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
        if (::fchown(mFd, existing.st_uid, existing.st_gid) != 0)
            (void)::fchown(mFd, uid_t(-1), existing.st_gid);
    }
    ::fchmod(mFd, mode);
}

PendingFile::~PendingFile() {
    discard();
}

int PendingFile::releaseDescriptor() {
    int fd = ::fcntl(mFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw Failure(mFinal + ": cannot write: " + std::strerror(errno));
    return fd;
}

void PendingFile::commit() {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    if (mDone) throw Failure(mFinal + ": already written");
    mDone = true;
    int err = 0;
    if (mTemp.empty()) {
        // Where no file stands yet, the final name is the only one the file ever has.
        err = LinkTo(mFd, mTarget);
        if (err == 0) {
            ::close(mFd);
            mFd = -1;
            return;
        }
        // A replacement takes a hidden name first: linkat never replaces. Unlocked (the
        // filesystem has no locks), it gets one that no later run takes for a leftover.
        if (err == EEXIST)
            err = LinkUnnamed(mFd,
                              HiddenPattern(mDir, mBase, mLocked ? kReadyMarker : kPendingMarker),
                              mTemp)
                      ? 0
                      : errno;
    }
    Registry().erase(mTemp);
    if (err == 0 && ::rename(mTemp.c_str(), mTarget.c_str()) != 0) {
        err = errno;
        ::unlink(mTemp.c_str());
    }
    // The lock goes with the descriptor, only now that the hidden name is gone.
    ::close(mFd);
    mFd = -1;
    if (err != 0)
        throw Failure(mFinal + ": cannot move the finished file into place: " + std::strerror(err));
}

void PendingFile::discard() {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    if (mDone) return;
    mDone = true;
    if (mTemp.empty()) return; // unnamed: gone with its descriptor
    Registry().erase(mTemp);
    ::unlink(mTemp.c_str());
}

} // namespace hwsession
