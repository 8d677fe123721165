// Keeps a processor's process() and formatChanged() apart with nothing on the process
// thread but two atomic flags: that thread plays silence while the processor re-initialises.
#pragma once
#include "SoundServer.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace hwlive {

class ProcessGate {
public:
    // Process thread. Runs the processor from in to out in slices of at most the format's
    // maxQuantum (a server may hand over a larger quantum before it says so), or writes
    // silence to out while the processor is not ready. in and out may be the same memory.
    void run(AudioProcessor& processor, const float* const in[2], float* const out[2],
             std::uint32_t frames) noexcept;

    // Never on the process thread, and one caller at a time. Holds process() off, waits for
    // a running call to end and brings the processor to `format`; until that succeeds the
    // process thread plays silence.
    bool reinit(AudioProcessor& processor, const StreamFormat& format, std::string& error);
    // Before another processor, or none: silence until the next reinit().
    void close() { mReady.store(false); }

    // As reinit(): whether the processor runs at `format` already, and the one it runs at.
    bool runsAt(const StreamFormat& format) const;
    const StreamFormat& format() const { return mFormat; }

private:
    std::atomic<bool> mReady{false};
    std::atomic<bool> mBusy{false};
    std::atomic<std::uint32_t> mSlice{0};
    StreamFormat mFormat;
};

} // namespace hwlive
