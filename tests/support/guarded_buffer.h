// Sample buffers with guard words on both sides, and buffer lists over them, to catch a render
// that writes past either end of what it was given.
#pragma once
#include "CoreAudio/CoreAudioTypes.h"
#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace hwtest {

class GuardedBuffer {
public:
    static constexpr size_t kGuard = 4;
    // A signalling NaN: arithmetic only ever yields quiet ones, so no render produces it.
    static constexpr uint32_t kSentinel = 0x7FA5A5A5;

    explicit GuardedBuffer(size_t frames) : mStore(frames + 2 * kGuard), mFrames(frames) {
        for (size_t i = 0; i < kGuard; ++i) {
            mStore[i] = std::bit_cast<float>(kSentinel);
            mStore[kGuard + frames + i] = std::bit_cast<float>(kSentinel);
        }
    }
    GuardedBuffer(const std::vector<float>& samples) : GuardedBuffer(samples.size()) {
        std::copy(samples.begin(), samples.end(), data());
    }
    float* data() { return mStore.data() + kGuard; }
    const float* data() const { return mStore.data() + kGuard; }
    size_t size() const { return mFrames; }
    float& operator[](size_t i) { return data()[i]; }
    std::vector<float> samples() const { return {data(), data() + mFrames}; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (std::bit_cast<uint32_t>(mStore[i]) != kSentinel ||
                std::bit_cast<uint32_t>(mStore[kGuard + mFrames + i]) != kSentinel)
                return false;
        return true;
    }

private:
    std::vector<float> mStore;
    size_t mFrames;
};

// An AudioBufferList over one or more guarded buffers, one channel each.
class BufferList {
public:
    BufferList(std::initializer_list<GuardedBuffer*> buffers)
        : mStore(AudioBufferListSize(UInt32(buffers.size()))) {
        list().mNumberBuffers = UInt32(buffers.size());
        UInt32 b = 0;
        for (GuardedBuffer* buf : buffers)
            list().mBuffers[b++] = {1, UInt32(buf->size() * sizeof(float)), buf->data()};
    }
    AudioBufferList& list() { return *reinterpret_cast<AudioBufferList*>(mStore.data()); }

private:
    std::vector<unsigned char> mStore;
};

} // namespace hwtest
