// Helpers for the engine's tests: bit patterns, stereo guarded buffers, the engine rig.
#pragma once
#include "guarded_buffer.h"
#include "pm_Engine.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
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

using hwtest::BufferList;
using hwtest::GuardedBuffer;

// Two guarded channels and the stereo list over them.
struct Stereo {
    Stereo(const std::vector<float>& l, const std::vector<float>& r)
        : left(l), right(r), list{&left, &right} {}
    GuardedBuffer left, right;
    BufferList list;
};

// The nine values the effect's constructor stores, in id order.
inline constexpr float kInitialParameters[kParameterCount] = {
    0.0f, 95.0f, 0.04f, 180.0f, 0.0f, 16206.0f, -1.0f, 3200.0f, 5200.0f};
inline void initialParameters(float (&p)[kParameterCount]) {
    std::copy(std::begin(kInitialParameters), std::end(kInitialParameters), p);
}

// The engine with the values a host's effect would hand it on each call: the nine
// parameters (the constructor's initial values to begin with) and the current rate.
struct EngineRig : pm_Engine {
    EngineRig() : pm_Engine(44100.0) { initialParameters(p); }
    AudioUnitParameterValue p[kParameterCount];
    double sr = 44100.0;
};

// Changes the engine's state from outside, through its one testing entry: change edits a
// copy, which then replaces the state.
template <typename Change> void craftState(pm_Engine& h, Change change) {
    EngineState s = h.State();
    change(s);
    h.SetStateForTesting(s);
}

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
