// Output that appears complete or not at all: written to an unnamed file in the final name's
// folder (a hidden named one where the filesystem has no unnamed files), named and renamed
// into place only when finished. Ctrl-C removes what is pending; a death the process cannot
// catch leaves nothing where unnamed files exist.
#pragma once
#include <string>
#include <thread>

namespace hwcli {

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
// For tests: as if the user had pressed Ctrl-C once.
void RequestInterrupt();

// True when both paths name one existing file (after links, hard or symbolic).
bool SameFile(const std::string& a, const std::string& b);
// SameFile, or the two resolve to one path, whether or not it exists yet.
bool SamePath(const std::string& a, const std::string& b);
// The path a chain of symbolic links ends at (the path itself when it is none); a dangling
// link gives the missing target.
std::string ResolveLinks(const std::string& path);

// Opens a regular file for reading, without blocking on a named pipe or a device; throws
// Failure starting "PATH: " + `what` ("cannot open", "cannot read the automation file").
int OpenRegularFile(const std::string& path, const std::string& what);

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
    // forced. Throws Failure naming the path or the folder.
    explicit PendingFile(const std::string& finalPath, const PendingOptions& options = {});
    ~PendingFile(); // removes the hidden file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // A descriptor of the pending file for the caller, who closes it.
    int releaseDescriptor();
    const std::string& finalPath() const { return mFinal; }
    // The hidden name; empty while the file has none.
    const std::string& temporaryPath() const { return mTemp; }
    // Names the file and renames it into place; throws Failure.
    void commit();
    void discard();

private:
    std::string mFinal, mTarget, mTemp, mPattern;
    int mFd = -1;
    bool mDone = false;
};

} // namespace hwcli
