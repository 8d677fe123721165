// Output that appears complete or not at all: written to a hidden file beside the final
// name and renamed into place only when finished. Ctrl-C removes what is pending.
#pragma once
#include <string>

namespace hwcli {

// Blocks SIGINT, SIGTERM and SIGHUP (those not already ignored) in the calling thread (call
// before starting threads) and starts a thread that turns the first one into Interrupted() and the
// second one into an immediate exit after removing every pending file. SIGXFSZ is ignored so that a
// size limit shows up as a failed write.
void InstallInterruptHandling();
bool Interrupted();
// For tests: as if the user had pressed Ctrl-C once.
void RequestInterrupt();

// True when both paths name one existing file (after links, hard or symbolic).
bool SameFile(const std::string& a, const std::string& b);

class PendingFile {
public:
    // Creates the hidden file in finalPath's folder; throws Failure naming the folder.
    explicit PendingFile(const std::string& finalPath);
    ~PendingFile(); // removes the hidden file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The descriptor of the hidden file; the caller closes it (once) before commit().
    int releaseDescriptor();
    const std::string& finalPath() const { return mFinal; }
    const std::string& temporaryPath() const { return mTemp; }
    // Renames into place; throws Failure.
    void commit();
    void discard();

private:
    std::string mFinal, mTemp;
    int mFd = -1;
    bool mDone = false;
};

} // namespace hwcli
