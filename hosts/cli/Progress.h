// A one-line progress bar on standard error: percentage, elapsed time, time left, speed as a
// multiple of real time and, in a batch, the files done and the one started last. It fits
// the terminal's width at every redraw. Shared by parallel jobs; drawing never blocks a job.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace hwcli {

// What one redraw shows.
struct ProgressState {
    double fraction = 0; // of the frames to do
    double elapsedSeconds = 0;
    double audioSeconds = 0;      // audio rendered so far
    int filesDone = 0, files = 0; // files 0 or 1: no file count
    std::string current;          // the file started last; empty: none shown
};

class Progress {
public:
    // enabled false: every call does nothing.
    Progress(bool enabled, std::FILE* out);
    // A job announces its length once its input is open, unless the total was set.
    void addWork(std::int64_t frames, double sampleRate);
    void setTotal(std::int64_t frames, int files = 0);
    // Frames that will not be rendered after all (the rest of a file that failed), counted
    // as done.
    void skip(std::int64_t frames);
    void fileStarted(const std::string& name);
    void fileDone();
    bool enabled() const { return mEnabled; }
    void advance(std::int64_t frames, double sampleRate);
    // Draws the final state and ends the line.
    void finish();

    // The line drawn for a state in a terminal of `columns`, a pure function of the two:
    // never wider than columns - 1, the bar shrinking first, then the file name.
    static std::string Line(const ProgressState& state, int columns);

private:
    void draw(bool force);
    int columns() const;
    bool mEnabled;
    std::FILE* mOut;
    std::chrono::steady_clock::time_point mStart;
    std::atomic<std::int64_t> mTotal{0}, mDone{0};
    std::atomic<bool> mFixedTotal{false};
    std::atomic<double> mAudioSeconds{0.0};
    std::atomic<int> mFiles{0}, mFilesDone{0};
    std::mutex mNameLock;
    std::string mCurrent;
    std::mutex mDrawLock;
    std::chrono::steady_clock::time_point mLastDraw;
    bool mDrawn = false;
};

} // namespace hwcli
