/*
 * Checks how output files are put in place and how two paths are recognised as one file. A pending
 * file is written under a hidden name in the target's folder and appears under the real name only
 * on commit; if it is destroyed without one, the folder is as before. The tests take the
 * descriptor, write through it and close it themselves before committing.
 */
#include "CliError.h"
#include "SafeOutput.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace hwcli;
using hwtest::TempDir;

TEST(PendingFile, IsHiddenBesideTheTargetUntilCommitted) {
    TempDir dir;
    std::string out = dir.file("out.wav");
    {
        PendingFile p(out);
        EXPECT_EQ(std::filesystem::path(p.temporaryPath()).parent_path(), dir.path());
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(
            std::filesystem::path(p.temporaryPath()).filename().string().rfind(".out.wav.", 0), 0u);
        int fd = p.releaseDescriptor();
        ASSERT_EQ(::write(fd, "new", 3), 3);
        ::close(fd);
        EXPECT_FALSE(std::filesystem::exists(out));
        p.commit();
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(hwtest::ReadBytes(out), "new");
}

TEST(PendingFile, UncommittedLeavesNothingAndTheOldFileUntouched) {
    TempDir dir;
    std::string out = dir.file("out.wav");
    hwtest::WriteBytes(out, "old");
    {
        PendingFile p(out);
        int fd = p.releaseDescriptor();
        ASSERT_EQ(::write(fd, "partial", 7), 7);
        ::close(fd);
    }
    // The listing includes hidden names, so a leftover temporary file would show here.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(hwtest::ReadBytes(out), "old");
}

TEST(PendingFile, ANameOf255BytesStillGetsItsHiddenFile) {
    TempDir dir;
    // 251 letters and the 4 of ".wav" make 255 bytes, the usual limit for one name, so a temporary
    // name that simply added to it would be too long.
    std::string out = dir.file(std::string(251, 'a') + ".wav");
    {
        PendingFile p(out);
        ::close(p.releaseDescriptor());
        EXPECT_EQ(std::filesystem::path(p.temporaryPath()).parent_path(), dir.path());
        p.commit();
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{std::string(251, 'a') + ".wav"});
}

TEST(PendingFile, AMissingFolderIsAFailureNamingIt) {
    TempDir dir;
    try {
        PendingFile p(dir.file("nowhere/out.wav"));
        ADD_FAILURE();
    } catch (const CliError& e) {
        EXPECT_EQ(e.status(), kExitFailure);
        EXPECT_NE(std::string(e.what()).find("nowhere"), std::string::npos) << e.what();
    }
    EXPECT_THROW(PendingFile(dir.path()), CliError); // a folder is not a file
}

TEST(SameFile, SeesThroughSymbolicAndHardLinks) {
    TempDir dir;
    std::string a = dir.file("a.wav");
    hwtest::WriteBytes(a, "x");
    hwtest::WriteBytes(dir.file("b.wav"), "x");
    std::filesystem::create_symlink(a, dir.file("sym.wav"));
    std::filesystem::create_hard_link(a, dir.file("hard.wav"));
    EXPECT_TRUE(SameFile(a, a));
    EXPECT_TRUE(SameFile(a, dir.file("sym.wav")));
    EXPECT_TRUE(SameFile(dir.file("hard.wav"), dir.file("sym.wav")));
    EXPECT_TRUE(SameFile(a, dir.path() + "/./a.wav"));
    // Both files hold the same byte, so equal content alone must not count as the same file.
    EXPECT_FALSE(SameFile(a, dir.file("b.wav")));
    EXPECT_FALSE(SameFile(a, dir.file("missing.wav")));
}
