// The helper that syncs a file while it is written.
#include "BackgroundSync.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace hwcli;
using hwtest::TempDir;

namespace {

// The fake sync shares these two with the test body. They are atomic because syncs may run on
// another thread while the test reads or sets them.
std::atomic<int> gSyncs{0};
std::atomic<int> gFailWith{0};

// Follows the contract of the real call: 0 on success, -1 with errno set on failure. The call is
// counted before the outcome is chosen, so failed syncs count too.
int FakeSync(int) {
    ++gSyncs;
    if (int e = gFailWith.load()) {
        errno = e;
        return -1;
    }
    return 0;
}

// Yields until the helper has counted n syncs. There is no time limit, so call it only when that
// many are due.
void WaitForSyncs(const BackgroundSync& sync, std::size_t n) {
    while (sync.syncs() < n)
        std::this_thread::yield();
}

class BackgroundSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters outlive each test, so they are cleared before the next helper is made.
        gSyncs = 0;
        gFailWith = 0;
        fd = ::open(dir.file("pending").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { ::close(fd); }
    TempDir dir;
    int fd = -1;
};

} // namespace

TEST_F(BackgroundSyncTest, SyncsOncePerIntervalWrittenAndLeavesTheRestToTheCaller) {
    BackgroundSync sync(fd, true, 100, FakeSync);
    sync.wrote(60);
    sync.wrote(40); // 100: due
    WaitForSyncs(sync, 1);
    sync.wrote(250); // one sync for all of it, however far past the interval
    WaitForSyncs(sync, 2);
    // The 250 bytes were covered by the second sync, so only these 99 count towards the next
    // interval of 100.
    sync.wrote(99); // not due: the caller's own final sync takes it
    EXPECT_EQ(sync.finish(), 0);
    EXPECT_EQ(sync.syncs(), 2u);
    EXPECT_EQ(gSyncs, 2);
}

TEST_F(BackgroundSyncTest, TheFirstFailedSyncIsReportedByFinish) {
    gFailWith = EIO;
    BackgroundSync sync(fd, true, 10, FakeSync);
    sync.wrote(10);
    WaitForSyncs(sync, 1);
    // Changed only after the first sync is known to have run, so the first fails with EIO and the
    // second with ENOSPC.
    gFailWith = ENOSPC;
    sync.wrote(10);
    WaitForSyncs(sync, 2);
    EXPECT_EQ(sync.finish(), EIO);
    EXPECT_EQ(sync.finish(), EIO); // a second call changes nothing
}

TEST_F(BackgroundSyncTest, NothingRunsWhenDisabledOrForAPipe) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    {
        // With an interval of 1 byte, the 1000 written below would be long due if either helper
        // were active. The inner scope ends both before the pipe is closed.
        BackgroundSync off(fd, false, 1, FakeSync);
        BackgroundSync pipe(pipeEnds[1], true, 1, FakeSync);
        for (BackgroundSync* s : {&off, &pipe}) {
            s->wrote(1000);
            EXPECT_EQ(s->finish(), 0);
            EXPECT_EQ(s->syncs(), 0u);
        }
    }
    EXPECT_EQ(gSyncs, 0);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(BackgroundSyncTest, RealSyncsOfAFileBeingWrittenSucceed) {
    // No sync function is passed, so the default one works on the real file.
    BackgroundSync sync(fd, true, 4096);
    std::string block(4096, 'x');
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
        sync.wrote(block.size());
    }
    WaitForSyncs(sync, 1);
    EXPECT_EQ(sync.finish(), 0);
}
