// Output that appears complete or not at all: written to an unnamed file in the final name's
// folder (a hidden named one where the filesystem has no unnamed files) and named only when
// finished: a new file straight under its name, a replacement under a hidden name renamed
// over the old file. Ctrl-C removes what is pending; a death the process cannot catch leaves
// nothing where unnamed files exist, but for a replacement killed between its two names,
// which the next run in that folder removes.
#pragma once
#include <cstddef>
#include <limits>
#include <string>
#include <thread>

namespace hwsession {

// While it lives: SIGINT, SIGTERM and SIGHUP (those not already ignored) are blocked in the
// creating thread (create it before any other thread) and a thread of its own turns the
// first one into Interrupted() and the second one into an immediate exit after removing
// every pending file. SIGXFSZ is ignored so that a size limit shows up as a failed write.
// The thread is joined when it goes.
class InterruptHandling {
public:
    InterruptHandling();
    ~InterruptHandling();
    InterruptHandling(const InterruptHandling&) = delete;
    InterruptHandling& operator=(const InterruptHandling&) = delete;

private:
    std::thread mThread;
    int mWake = 0;
};
bool Interrupted();
// The exit status of an interrupted run: 128 + the signal (130 for Ctrl-C, 143 for SIGTERM).
int InterruptStatus();

// True when both paths name one existing file (after links, hard or symbolic).
bool SameFile(const std::string& a, const std::string& b);
// True when the path names the file the descriptor is open on, or both descriptors are open
// on one file.
bool SameFile(const std::string& path, int fd);
bool SameFile(int a, int b);
// SameFile, or the two resolve to one path, whether or not it exists yet.
bool SamePath(const std::string& a, const std::string& b);
// The path a chain of symbolic links ends at (the path itself when it is none); a dangling
// link gives the missing target.
std::string ResolveLinks(const std::string& path);

// Opens a regular file for reading, without blocking on a named pipe or a device; throws
// Failure starting "PATH: " + `what` ("cannot open", "cannot read the automation file").
int OpenRegularFile(const std::string& path, const std::string& what);

// The file at path, or standard input for "-". One longer than `limit` bytes is refused
// before anything is read, a stream (or a file that grows) as soon as it passes the limit;
// throws Failure starting "PATH: cannot read " + `what` ("standard input: ..." for "-").
std::string ReadTextFile(const std::string& path, const std::string& what,
                         std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes all of data, through short writes and interruptions; false with errno set when a
// write fails.
bool WriteFully(int fd, const void* data, std::size_t size);

// An unnamed read-write file in `folder` (a named one, removed at once, where the filesystem
// has none); throws Failure.
int ScratchFile(const std::string& folder);

struct PendingOptions {
    bool force = false;  // replace a read-only file
    bool unnamed = true; // an unnamed file where the filesystem allows it
};

class PendingFile {
public:
    // Creates the pending file beside what finalPath names, after symbolic links. An existing
    // file's mode (and owner, where allowed) is kept; a read-only one is refused unless
    // forced. The first one in a folder removes what killed runs left there (see commit).
    // Throws Failure naming the path or the folder.
    explicit PendingFile(const std::string& finalPath, const PendingOptions& options = {});
    ~PendingFile(); // removes the hidden file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // A descriptor of the pending file for the caller, who closes it.
    int releaseDescriptor();
    const std::string& finalPath() const { return mFinal; }
    // The hidden name; empty while the file has none.
    const std::string& temporaryPath() const { return mTemp; }
    // Names the file: links it under the final name where none stands, else under a hidden
    // one that is renamed over the old file. Throws Failure.
    void commit();
    void discard();

private:
    std::string mFinal, mTarget, mTemp, mDir, mBase;
    int mFd = -1;
    bool mLocked = false; // the unnamed file's lock, held until it is in place
    bool mDone = false;
};

} // namespace hwsession
