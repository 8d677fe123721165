#include "BackgroundSync.h"

#include <cerrno>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace hwcli {

BackgroundSync::BackgroundSync(int fd, bool enabled, std::size_t everyBytes)
    : mFd(fd), mInterval(everyBytes ? everyBytes : 1) {
    struct stat st {};
    mEnabled = enabled && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

#ifdef HW_TESTING
BackgroundSync::BackgroundSync(int fd, bool enabled, std::size_t everyBytes, SyncCall sync)
    : BackgroundSync(fd, enabled, everyBytes) {
    mSync = sync;
}

std::size_t BackgroundSync::syncs() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSyncs;
}
#endif

BackgroundSync::~BackgroundSync() {
    finish();
}

void BackgroundSync::wrote(std::size_t bytes) {
    if (!mEnabled) return;
    bool due;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mPending += bytes;
        due = mPending >= mInterval;
    }
    if (!due) return;
    // Started only once there is something to sync: a short file needs no thread.
    if (!mThread.joinable()) {
        try {
            mThread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            mEnabled = false; // the final sync still makes the file durable, only later
            return;
        }
    }
    mWake.notify_one();
}

int BackgroundSync::finish() {
    mEnabled = false;
    if (mThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mStop = true;
        }
        mWake.notify_one();
        mThread.join();
    }
    return mError;
}

int BackgroundSync::syncFile() const {
#ifdef HW_TESTING
    if (mSync) return mSync(mFd);
#endif
    return ::fdatasync(mFd);
}

void BackgroundSync::run() {
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        mWake.wait(lock, [this] { return mStop || mPending >= mInterval; });
        if (mStop) return; // the last stretch is the caller's final sync
        mPending = 0;
        lock.unlock();
        // Writing goes on meanwhile; what this sync misses, the next one takes.
        int failed = syncFile() != 0 ? errno : 0;
        lock.lock();
#ifdef HW_TESTING
        ++mSyncs;
#endif
        if (failed && !mError) mError = failed;
    }
}

} // namespace hwcli
