#include "Progress.h"

#include <algorithm>
#include <cmath>

namespace hwcli {

Progress::Progress(bool enabled, std::FILE* out)
    : mEnabled(enabled), mOut(out), mStart(std::chrono::steady_clock::now()) {}

void Progress::addWork(std::int64_t frames, double) {
    if (mEnabled && !mFixedTotal.load()) mTotal.fetch_add(frames);
}

void Progress::setTotal(std::int64_t frames) {
    mTotal.store(frames);
    mFixedTotal.store(true);
}

void Progress::advance(std::int64_t frames, double sampleRate) {
    if (!mEnabled) return;
    mDone.fetch_add(frames);
    double seconds = mAudioSeconds.load();
    while (!mAudioSeconds.compare_exchange_weak(seconds, seconds + double(frames) / sampleRate)) {
    }
    draw(false);
}

void Progress::finish() {
    if (!mEnabled) return;
    draw(true);
    std::lock_guard<std::mutex> lock(mDrawLock);
    if (mDrawn) std::fputc('\n', mOut);
    std::fflush(mOut);
    mDrawn = false;
}

std::string Progress::Line(double fraction, double elapsedSeconds, double audioSeconds,
                           int barWidth) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    int filled = int(fraction * barWidth);
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
    char tail[96];
    long whole = long(elapsedSeconds);
    double speed = elapsedSeconds > 0 ? audioSeconds / elapsedSeconds : 0.0;
    std::snprintf(tail, sizeof tail, " %3d%%  %ld:%02ld  %.1fx real time", int(fraction * 100.0),
                  whole / 60, whole % 60, speed);
    return line + tail;
}

void Progress::draw(bool force) {
    std::unique_lock<std::mutex> lock(mDrawLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (!force) return;
        lock.lock();
    }
    auto now = std::chrono::steady_clock::now();
    if (!force && mDrawn && now - mLastDraw < std::chrono::milliseconds(100)) return;
    mLastDraw = now;
    std::int64_t total = mTotal.load();
    double fraction = total > 0 ? double(mDone.load()) / double(total) : 0.0;
    double elapsed = std::chrono::duration<double>(now - mStart).count();
    std::fprintf(mOut, "\r%s", Line(fraction, elapsed, mAudioSeconds.load(), 30).c_str());
    std::fflush(mOut);
    mDrawn = true;
}

} // namespace hwcli
