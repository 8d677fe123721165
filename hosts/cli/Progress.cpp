/*
 * Adds up the progress reported by several threads and shows it as one status line redrawn in
 * place. Jobs add to atomic counters; advance() then tries to draw, and draw() copies the counters
 * into a ProgressState that Line() formats to the width columns() finds. finish() belongs last,
 * since it forces the final redraw and ends the line. Where both locks are held, mDrawLock is
 * taken before mNameLock.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace hwcli {
namespace {

// Fractions of a second are cut off and a negative time counts as 0: 75.9 gives "1:15" and 3725
// gives "1:02:05".
std::string Clock(double seconds) {
    long whole = long(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

Progress::Progress(bool enabled, std::FILE* out)
    : mEnabled(enabled), mOut(out), mStart(std::chrono::steady_clock::now()) {}

void Progress::addWork(std::int64_t frames, double) {
    if (mEnabled && !mFixedTotal.load()) mTotal.fetch_add(frames);
}

// Belongs before the jobs announce their work: it overwrites what addWork() has added so far, and
// the flag, set last, makes later calls add nothing.
void Progress::setTotal(std::int64_t frames, int files) {
    mTotal.store(frames);
    mFiles.store(files);
    mFixedTotal.store(true);
}

// Leaves the audio seconds alone, so skipped frames move the percentage without inflating the
// speed.
void Progress::skip(std::int64_t frames) {
    if (mEnabled) mDone.fetch_add(frames);
}

void Progress::fileStarted(const std::string& name) {
    if (!mEnabled) return;
    std::lock_guard<std::mutex> lock(mNameLock);
    mCurrent = name;
}

void Progress::fileDone() {
    if (mEnabled) mFilesDone.fetch_add(1);
}

void Progress::advance(std::int64_t frames, double sampleRate) {
    if (!mEnabled) return;
    mDone.fetch_add(frames);
    double seconds = mAudioSeconds.load();
    // A failed exchange reloads `seconds` with the current value, so the sum is worked out afresh
    // and no other thread's addition is lost.
    while (!mAudioSeconds.compare_exchange_weak(seconds, seconds + double(frames) / sampleRate)) {
    }
    draw(false);
}

void Progress::finish() {
    if (!mEnabled) return;
    draw(true);
    // Can be taken only because draw() has released it by now; the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mDrawLock);
    if (mDrawn) std::fputc('\n', mOut);
    std::fflush(mOut);
    mDrawn = false;
}

std::string Progress::Line(const ProgressState& state, int columns) {
    const double fraction = std::clamp(state.fraction, 0.0, 1.0);
    const double speed = state.elapsedSeconds > 0 ? state.audioSeconds / state.elapsedSeconds : 0;
    char head[128];
    std::snprintf(head, sizeof head, " %3d%%  %s", int(fraction * 100.0),
                  Clock(state.elapsedSeconds).c_str());
    std::string tail = head;
    // At 25% after 30 seconds, 30 * 0.75 / 0.25 gives 90 seconds, "1:30". At 0 the division would
    // have no meaning.
    if (fraction > 0 && fraction < 1)
        tail += "  ETA " + Clock(state.elapsedSeconds * (1 - fraction) / fraction);
    char rate[32];
    std::snprintf(rate, sizeof rate, "  %.1fx real time", speed);
    tail += rate;
    if (state.files > 1)
        tail += "  " + std::to_string(state.filesDone) + "/" + std::to_string(state.files);
    const int room = std::max(0, columns - 1);
    std::string name = state.current.empty() ? "" : "  " + state.current;
    // The bar gives way first, down to 10 cells, then the name, then the bar altogether.
    int bar = room - int(tail.size()) - int(name.size()) - 2;
    if (bar < 10) {
        const int withoutName = room - int(tail.size()) - 2;
        if (!name.empty() && withoutName >= 10 + 8) {
            // Keep the end of the name, which tells files apart.
            int keep = room - int(tail.size()) - 2 - 10 - 5;
            // `withoutName` is at least 18 here, so `keep` is at least 3; a name that left the bar
            // under 10 cells is longer than `keep`, so the substring starts inside it.
            name = "  ..." + state.current.substr(state.current.size() - std::size_t(keep));
            bar = 10;
        } else {
            name.clear();
            bar = std::min(30, withoutName);
        }
    }
    bar = std::min(bar, 30);
    std::string line;
    if (bar >= 10) {
        int filled = int(fraction * bar);
        line = "[" + std::string(std::size_t(filled), '#') +
               std::string(std::size_t(bar - filled), '.') + "]";
    }
    line += tail + name;
    if (int(line.size()) > room) line.resize(std::size_t(room));
    return line;
}

int Progress::columns() const {
    struct winsize size {};
    if (::ioctl(fileno(mOut), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* env = std::getenv("COLUMNS"); env && std::atoi(env) > 0) return std::atoi(env);
    return 80;
}

void Progress::draw(bool force) {
    // A thread that finds another one drawing gives up its redraw; the forced one waits, so that
    // the final state is shown.
    std::unique_lock<std::mutex> lock(mDrawLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (!force) return;
        lock.lock();
    }
    auto now = std::chrono::steady_clock::now();
    if (!force && mDrawn && now - mLastDraw < std::chrono::milliseconds(100)) return;
    mLastDraw = now;
    ProgressState state;
    std::int64_t total = mTotal.load();
    state.fraction = total > 0 ? double(mDone.load()) / double(total) : 0.0;
    state.elapsedSeconds = std::chrono::duration<double>(now - mStart).count();
    state.audioSeconds = mAudioSeconds.load();
    state.files = mFiles.load();
    state.filesDone = mFilesDone.load();
    if (state.files > 1) {
        std::lock_guard<std::mutex> name(mNameLock);
        state.current = mCurrent;
    }
    // The terminal's width is asked at every redraw, so that the line follows a resize; the
    // rest of the old line is cleared.
    std::fprintf(mOut, "\r%s\033[K", Line(state, columns()).c_str());
    std::fflush(mOut);
    mDrawn = true;
}

} // namespace hwcli
