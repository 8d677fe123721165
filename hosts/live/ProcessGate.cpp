#include "ProcessGate.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace hwlive {

void ProcessGate::run(AudioProcessor& processor, const float* const in[2], float* const out[2],
                      std::uint32_t frames) noexcept {
    // Busy before ready is read, as reinit() clears ready before it reads busy: one of the two
    // sees the other (both sequentially consistent).
    mBusy.store(true);
    if (!mReady.load()) {
        mBusy.store(false);
        for (int c = 0; c < 2; ++c)
            std::memset(out[c], 0, frames * sizeof(float));
        return;
    }
    const std::uint32_t slice = mSlice.load(std::memory_order_relaxed);
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min(slice, frames - done);
        const float* sliceIn[2] = {in[0] + done, in[1] + done};
        float* sliceOut[2] = {out[0] + done, out[1] + done};
        processor.process(sliceIn, sliceOut, n);
        done += n;
    }
    mBusy.store(false);
}

bool ProcessGate::reinit(AudioProcessor& processor, const StreamFormat& format,
                         std::string& error) {
    mReady.store(false);
    // A process() call lasts a fraction of a period.
    while (mBusy.load())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (format.maxQuantum == 0) {
        error = "a quantum of no frames";
        return false;
    }
    if (!processor.formatChanged(format, error)) return false;
    mFormat = format;
    mSlice.store(format.maxQuantum, std::memory_order_relaxed);
    mReady.store(true);
    return true;
}

bool ProcessGate::runsAt(const StreamFormat& format) const {
    return mReady.load() && format.sampleRate == mFormat.sampleRate &&
           format.maxQuantum == mFormat.maxQuantum;
}

} // namespace hwlive
