/*
 * Checks how an output file is replaced without a half-written one ever showing under its name,
 * and how two paths are recognised as one file. A PendingFile is opened for the target, written
 * through the descriptor it hands over, and given the target's name by commit; destroyed without
 * commit, it leaves the folder as it was. The tests run this both with an unnamed temporary file
 * and with a hidden named one, then read the folder back. The last ones watch which names appear
 * during a commit and which leftovers of earlier runs are removed.
 */
#include "session/CommandError.h"
#include "session/SafeOutput.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hwsession;
using hwtest::TempDir;

TEST(PendingFile, HasNoNameUntilCommitted) {
    TempDir dir;
    std::string out = dir.file("out.wav");
    {
        PendingFile p(out);
        EXPECT_EQ(p.temporaryPath(), "");
        // The descriptor is the caller's from here on: the test closes it itself, and commit still
        // works afterwards because it does not need that descriptor open.
        int fd = p.releaseDescriptor();
        ASSERT_EQ(::write(fd, "new", 3), 3);
        ::close(fd);
        EXPECT_TRUE(dir.entries().empty());
        p.commit();
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(hwtest::ReadBytes(out), "new");
}

TEST(PendingFile, WithoutUnnamedFilesIsHiddenBesideTheTargetUntilCommitted) {
    TempDir dir;
    std::string out = dir.file("out.wav");
    {
        // The second option turns unnamed files off, which forces the hidden named file; the first
        // is the force flag that the read-only test sets.
        PendingFile p(out, {false, false});
        EXPECT_EQ(std::filesystem::path(p.temporaryPath()).parent_path(), dir.path());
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
        // The scope ends without a commit, so it is the destructor that must drop the partial
        // output.
        PendingFile p(out);
        int fd = p.releaseDescriptor();
        ASSERT_EQ(::write(fd, "partial", 7), 7);
        ::close(fd);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(hwtest::ReadBytes(out), "old");
}

TEST(PendingFile, ANameOf255BytesStillGetsItsHiddenFile) {
    TempDir dir;
    // 251 letters and ".wav" make 255 bytes, the usual limit for one name on Linux. A hidden name
    // built by adding to it would be too long, so the name has to be shortened for the temporary
    // file while the final one stays whole.
    std::string out = dir.file(std::string(251, 'a') + ".wav");
    {
        PendingFile p(out, {false, false});
        ::close(p.releaseDescriptor());
        EXPECT_EQ(std::filesystem::path(p.temporaryPath()).parent_path(), dir.path());
        p.commit();
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{std::string(251, 'a') + ".wav"});
}

TEST(PendingFile, ANameOf255BytesIsGivenToAnUnnamedFileToo) {
    TempDir dir;
    // The same length without a hidden file: the full name is first needed at commit.
    std::string out = dir.file(std::string(251, 'b') + ".wav");
    {
        PendingFile p(out);
        ::close(p.releaseDescriptor());
        p.commit();
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{std::string(251, 'b') + ".wav"});
}

namespace {

// One whole replacement: open, write, close, commit. A failed write returns from this function
// before the commit, so the old file stays.
void Replace(const std::string& path, const std::string& bytes, PendingOptions options = {}) {
    PendingFile p(path, options);
    int fd = p.releaseDescriptor();
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
    p.commit();
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type,
    // so the result compares directly with 0600.
    return st.st_mode & 07777;
}

} // namespace

TEST(PendingFile, AReplacedFileKeepsItsModeAndALinkIsWrittenThrough) {
    TempDir dir;
    // Both kinds of temporary file must keep mode, owner and links alike, so the whole sequence
    // runs once for each.
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        std::string priv = dir.file("private.wav");
        hwtest::WriteBytes(priv, "old");
        ::chmod(priv.c_str(), 0600);
        // Another owner, where this process may give files away.
        const bool root = ::geteuid() == 0;
        // Changing a file's owner normally takes root, so the owner is only set and checked in
        // that case; other users still test the mode.
        if (root) {
            ASSERT_EQ(::chown(priv.c_str(), 65534, 65534), 0);
        }
        Replace(priv, "new", {false, unnamed});
        EXPECT_EQ(Mode(priv), 0600u);
        EXPECT_EQ(hwtest::ReadBytes(priv), "new");
        struct stat st {};
        ASSERT_EQ(::stat(priv.c_str(), &st), 0);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);
        }

        // A link stays a link; what it points at, in another folder, gets the output.
        std::filesystem::create_directories(dir.file("elsewhere"));
        std::string target = dir.file("elsewhere/take.wav");
        hwtest::WriteBytes(target, "old");
        // The link from the first round is still there in the second, and create_symlink fails on
        // an existing name.
        std::filesystem::remove(dir.file("link.wav"));
        // The link's text is relative, so it has to be resolved from the folder that holds the
        // link and not from the working directory.
        std::filesystem::create_symlink("elsewhere/take.wav", dir.file("link.wav"));
        Replace(dir.file("link.wav"), "through", {false, unnamed});
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.wav")));
        EXPECT_EQ(hwtest::ReadBytes(target), "through");
        // A dangling link gets its target made.
        std::filesystem::remove(target);
        // Nothing exists at the end of the link now, so the path must be followed by reading the
        // link, not by looking up the final file.
        Replace(dir.file("link.wav"), "made", {false, unnamed});
        EXPECT_EQ(hwtest::ReadBytes(target), "made");
        std::filesystem::remove(priv);
    }
}

TEST(PendingFile, AReadOnlyFileIsReplacedOnlyWhenForced) {
    TempDir dir;
    std::string out = dir.file("locked.wav");
    hwtest::WriteBytes(out, "old");
    ::chmod(out.c_str(), 0444);
    try {
        PendingFile p(out);
        ADD_FAILURE();
    } catch (const CommandError& e) {
        EXPECT_EQ(e.what(), out + ": is read-only; use --force to replace it");
    }
    EXPECT_EQ(hwtest::ReadBytes(out), "old");
    // The refusal comes from the constructor, before anything is left in the folder.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"locked.wav"});
    Replace(out, "new", {true, true});
    EXPECT_EQ(hwtest::ReadBytes(out), "new");
    // Forcing replaces the content but does not loosen the mode: the new file is read-only again.
    EXPECT_EQ(Mode(out), 0444u);
}

TEST(PendingFile, AMissingFolderIsAFailureNamingIt) {
    TempDir dir;
    try {
        PendingFile p(dir.file("nowhere/out.wav"));
        ADD_FAILURE();
    } catch (const CommandError& e) {
        EXPECT_EQ(e.status(), kExitFailure);
        EXPECT_NE(std::string(e.what()).find("nowhere"), std::string::npos) << e.what();
    }
    EXPECT_THROW(PendingFile(dir.path()), CommandError); // a folder is not a file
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
    // Both files hold the same single byte, so equal content does not make them the same file.
    EXPECT_FALSE(SameFile(a, dir.file("b.wav")));
    EXPECT_FALSE(SameFile(a, dir.file("missing.wav")));
}

TEST(SamePath, AlsoForFilesThatDoNotExistYet) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory_symlink(dir.file("sub"), dir.file("alias"));
    EXPECT_TRUE(SamePath(dir.file("new.wav"), dir.path() + "/sub/../new.wav"));
    // Neither file exists, so only their folders can be compared: "alias" leads to "sub", and the
    // last part of the name is equal.
    EXPECT_TRUE(SamePath(dir.file("sub/new.wav"), dir.file("alias/new.wav")));
    EXPECT_FALSE(SamePath(dir.file("new.wav"), dir.file("sub/new.wav")));
}

namespace {

// The names made in a folder while `act` runs: created or moved in, in order.
std::vector<std::string> NamesMadeDuring(const std::string& folder,
                                         const std::function<void()>& act) {
    // Non-blocking, so that the read loop below ends once the queued events are used up instead of
    // waiting for more.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    // The watch has to be in place before act runs, since inotify reports only what happens after
    // it is added.
    EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    act();
    std::vector<std::string> names;
    // The buffer is read as inotify_event structures, so it needs their alignment.
    alignas(inotify_event) char buffer[1 << 14];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            names.push_back(std::string(event->mask & IN_MOVED_TO ? "moved " : "made ") +
                            event->name);
            // Events vary in length: the name follows the fixed part, and len counts its padding
            // too, so the next event starts after both.
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    return names;
}

// Accepts the "made" event of a hidden name that ends in exactly six more characters, such as
// "made .out.wav.hushwell-ready-a1B2c3". Only the number of those characters is checked.
bool IsReplacementName(const std::string& name, const std::string& base) {
    const std::string stem = "made ." + base + ".hushwell-ready-";
    return name.size() == stem.size() + 6 && name.rfind(stem, 0) == 0;
}

} // namespace

TEST(PendingFile, ANewFileGetsOnlyItsFinalNameAndAReplacementARecognisableOne) {
    TempDir dir;
    const std::string out = dir.file("out.wav");
    // No moment under another name that a kill could leave behind.
    EXPECT_EQ(NamesMadeDuring(dir.path(), [&] { Replace(out, "first"); }),
              std::vector<std::string>{"made out.wav"});
    // linkat cannot replace: the hidden name is one that a later run knows for a leftover.
    std::vector<std::string> names = NamesMadeDuring(dir.path(), [&] { Replace(out, "second"); });
    // Two events: the hidden name is linked first, then renamed over the target. A rename within
    // the folder reports the final name as moved in, not created.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(IsReplacementName(names[0], "out.wav")) << names[0];
    EXPECT_EQ(names[1], "moved out.wav");
    EXPECT_EQ(hwtest::ReadBytes(out), "second");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
}

TEST(PendingFile, TheFirstInAFolderRemovesOnlyReplacementsNoRunHolds) {
    TempDir dir;
    // Left by a run killed between link and rename: the form, a regular file, no lock.
    const std::vector<std::string> stale = {".song.wav.hushwell-ready-a1B2c3",
                                            ".other.flac.hushwell-ready-ZZZZZZ"};
    for (const std::string& name : stale)
        hwtest::WriteBytes(dir.file(name), "a complete output");
    // A live run holds its lock; other names are not of the form; a link or a folder is no
    // file of ours.
    const std::string held = ".live.wav.hushwell-ready-q9Q9q9";
    hwtest::WriteBytes(dir.file(held), "being renamed");
    // An flock lock belongs to this opening of the file, so an attempt through another descriptor
    // fails even within the same process.
    int holder = ::open(dir.file(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // Each name misses the form in one way: no "ready-", five characters at the end, a further
    // suffix, no leading dot, a hyphen among the six, or an ordinary name.
    const std::vector<std::string> kept = {
        ".song.wav.hushwell-a1B2c3",           ".song.wav.hushwell-ready-a1B2c",
        ".song.wav.hushwell-ready-a1B2c3.bak", "song.wav.hushwell-ready-a1B2c3",
        ".song.wav.hushwell-ready-a1-2c3",     "song.wav"};
    for (const std::string& name : kept)
        hwtest::WriteBytes(dir.file(name), "a user's file");
    // The names of this link and of the folder below fit the form exactly, so only their file type
    // can spare them.
    std::filesystem::create_symlink("song.wav", dir.file(".link.wav.hushwell-ready-abcdef"));
    std::filesystem::create_directory(dir.file(".dir.wav.hushwell-ready-abcdef"));

    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {held, ".link.wav.hushwell-ready-abcdef",
                                     ".dir.wav.hushwell-ready-abcdef", "new.wav"});
    std::sort(expected.begin(), expected.end());
    // Writing an unrelated file is what sets off the removal. The two stale names are missing from
    // the expected list, and everything else must remain.
    Replace(dir.file("new.wav"), "new");
    EXPECT_EQ(dir.entries(), expected);
    for (const std::string& name : kept)
        EXPECT_EQ(hwtest::ReadBytes(dir.file(name)), "a user's file") << name;
    ::close(holder);
}
