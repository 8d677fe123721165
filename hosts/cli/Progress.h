// A one-line progress bar on standard error: percentage, elapsed time, speed as a multiple
// of real time. Shared by parallel jobs; drawing never blocks a job.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace hwcli {

class Progress {
public:
    // enabled false: every call does nothing.
    Progress(bool enabled, std::FILE* out);
    // A job announces its length once its input is open, unless the total was set.
    void addWork(std::int64_t frames, double sampleRate);
    void setTotal(std::int64_t frames);
    bool enabled() const { return mEnabled; }
    void advance(std::int64_t frames, double sampleRate);
    // Draws the final state and ends the line.
    void finish();

    // The line as drawn, for a given state (pure, for tests).
    static std::string Line(double fraction, double elapsedSeconds, double audioSeconds,
                            int barWidth);

private:
    void draw(bool force);
    bool mEnabled;
    std::FILE* mOut;
    std::chrono::steady_clock::time_point mStart;
    std::atomic<std::int64_t> mTotal{0}, mDone{0};
    std::atomic<bool> mFixedTotal{false};
    std::atomic<double> mAudioSeconds{0.0};
    std::mutex mDrawLock;
    std::chrono::steady_clock::time_point mLastDraw;
    bool mDrawn = false;
};

} // namespace hwcli
