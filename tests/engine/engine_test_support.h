// Helpers for the engine's tests: bit patterns, guarded sample buffers, buffer lists.
#pragma once
#include "hushwell_Engine.h"
#include <gtest/gtest.h>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline uint32_t bitsOf(float v) {
    return std::bit_cast<uint32_t>(v);
}
inline uint64_t bitsOf(double v) {
    return std::bit_cast<uint64_t>(v);
}
inline float floatFromBits(uint32_t b) {
    return std::bit_cast<float>(b);
}
inline double doubleFromBits(uint64_t b) {
    return std::bit_cast<double>(b);
}

// Samples with sentinel words on both sides, to catch writes past either end.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 4;
    static constexpr uint32_t kSentinel = 0x7FA5A5A5; // a NaN no render produces

    explicit GuardedBuffer(size_t frames) : mStore(frames + 2 * kGuard), mFrames(frames) {
        for (size_t i = 0; i < kGuard; ++i) {
            mStore[i] = floatFromBits(kSentinel);
            mStore[kGuard + frames + i] = floatFromBits(kSentinel);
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
            if (bitsOf(mStore[i]) != kSentinel || bitsOf(mStore[kGuard + mFrames + i]) != kSentinel)
                return false;
        return true;
    }

private:
    std::vector<float> mStore;
    size_t mFrames;
};

// An AudioBufferList over one or two caller-owned buffers.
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

// Two guarded channels and the stereo list over them.
struct Stereo {
    Stereo(const std::vector<float>& l, const std::vector<float>& r)
        : left(l), right(r), list{&left, &right} {}
    GuardedBuffer left, right;
    BufferList list;
};

// The engine with the values a host's effect would hand it on each call: the nine
// parameters (the constructor's initial values to begin with) and the current rate.
struct EngineRig : hushwell_Engine {
    EngineRig() : hushwell_Engine(44100.0) {
        for (AudioUnitParameterID id = 0; id < kParameterCount; ++id)
            p[id] = kParameterTable[id].initialValue;
    }
    AudioUnitParameterValue p[kParameterCount];
    double sr = 44100.0;
};

// The channel pointers of a list as the effect picks them: a mono list serves both sides.
inline float* channelOf(AudioBufferList& list, UInt32 index) {
    return static_cast<float*>(list.mBuffers[index % list.mNumberBuffers].mData);
}

// Renders frames from in to out.
inline void render(EngineRig& h, BufferList& in, BufferList& out, UInt32 frames) {
    h.Render(h.p, h.sr, channelOf(in.list(), 0), channelOf(in.list(), 1), channelOf(out.list(), 0),
             channelOf(out.list(), 1), frames);
}

// Renders frames start .. start + n of s in place, as the kit does for one slice.
inline void renderSlice(EngineRig& h, Stereo& s, UInt32 start, UInt32 n) {
    h.Render(h.p, h.sr, s.left.data() + start, s.right.data() + start, s.left.data() + start,
             s.right.data() + start, n);
}

// Bit-for-bit comparison of two sample runs; names the first differing frame.
inline ::testing::AssertionResult sameBits(const std::vector<float>& expected,
                                           const std::vector<float>& actual) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "lengths differ: " << expected.size() << " vs " << actual.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        if (bitsOf(expected[i]) != bitsOf(actual[i])) {
            char text[160];
            std::snprintf(text, sizeof text, "frame %zu: expected 0x%08X (%.9g), got 0x%08X (%.9g)",
                          i, bitsOf(expected[i]), double(expected[i]), bitsOf(actual[i]),
                          double(actual[i]));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// Deterministic noise in [-amplitude, amplitude).
std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f);
