// Pushes a file that is being written to the disk from a helper thread, a few megabytes at a
// time, so that the sync it needs before it gets its final name finds little left to do.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace hwcli {

class BackgroundSync {
public:
    // fd stays the caller's and must stay open until finish() or the destructor. Unless
    // enabled and fd is a regular file (not a pipe, say), every call does nothing; the helper
    // thread starts with the first sync that is due.
    BackgroundSync(int fd, bool enabled, std::size_t everyBytes = kDefaultInterval);
#ifdef HW_TESTING
    // The test build (hw_cli_core_testing) only: sync in place of fdatasync, and the number
    // of syncs made so far.
    using SyncCall = int (*)(int fd);
    BackgroundSync(int fd, bool enabled, std::size_t everyBytes, SyncCall sync);
    std::size_t syncs() const;
#endif
    ~BackgroundSync(); // stops the helper, waiting for a sync under way
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // Another `bytes` have been written to the file.
    void wrote(std::size_t bytes);
    // Stops the helper. Returns the errno of a sync that failed, else 0: the kernel reports
    // a write-back error to one sync only, so the caller's own final sync may not see it.
    int finish();

    static constexpr std::size_t kDefaultInterval = std::size_t(4) << 20;

private:
    void run();
    int syncFile() const;
    int mFd;
    bool mEnabled = false;
    std::size_t mInterval;
    mutable std::mutex mLock;
    std::condition_variable mWake;
    std::size_t mPending = 0;
#ifdef HW_TESTING
    SyncCall mSync = nullptr; // null: fdatasync
    std::size_t mSyncs = 0;
#endif
    bool mStop = false;
    int mError = 0;
    std::thread mThread;
};

} // namespace hwcli
