// The gate between a server's process thread and the processor's re-initialisation: silence
// until the processor is ready, slices no larger than its format, and never both at once.
#include "ProcessGate.h"
#include "jack_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using hwlive::ProcessGate;
using hwtest::HalfProcessor;

// Output buffers start out filled with this value too, so a sample that the gate never writes
// fails a check for silence instead of passing as a zero.
constexpr float kGuard = 1234.5f;

// Two channels of `frames` samples, each followed by guard words.
struct Buffers {
    explicit Buffers(std::uint32_t frames) : frames(frames) {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(frames + 4, kGuard);
            out[c].assign(frames + 4, kGuard);
            for (std::uint32_t i = 0; i < frames; ++i)
                in[c][i] = hwtest::SourceSample(i, c);
        }
    }
    std::uint32_t frames;
    std::vector<float> in[2], out[2];
};

// In place, the input is copied over the output and both pointer pairs name the same memory, as
// when a server hands out one buffer for both directions. The copy brings its own guard words
// along, so ExpectGuards holds in either mode.
void RunGate(ProcessGate& gate, HalfProcessor& processor, Buffers& b, bool inPlace) {
    const float* in[2] = {b.in[0].data(), b.in[1].data()};
    float* out[2] = {b.out[0].data(), b.out[1].data()};
    if (inPlace) {
        for (int c = 0; c < 2; ++c)
            b.out[c] = b.in[c];
        // The output pointers were taken before the copy. This relies on the assignment reusing
        // the vector's storage, which it can because both hold frames + 4 samples.
        in[0] = out[0];
        in[1] = out[1];
    }
    gate.run(processor, in, out, b.frames);
}

// A failed ASSERT here returns from this helper only; the calling test is marked failed but
// carries on.
void ExpectGuards(const Buffers& b) {
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = b.frames; i < b.frames + 4; ++i)
            ASSERT_EQ(b.out[c][i], kGuard) << "channel " << c << " frame " << i;
}

TEST(ProcessGate, SilenceAndNoProcessCallUntilReady) {
    ProcessGate gate;
    HalfProcessor processor;
    Buffers b(100);
    RunGate(gate, processor, b, false);
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < b.frames; ++i)
            ASSERT_EQ(b.out[c][i], 0.0f) << "channel " << c << " frame " << i;
    ExpectGuards(b);
    EXPECT_EQ(processor.processCalls.load(), 0);
}

struct Slicing {
    std::uint32_t frames;
    // The frame count divided by 64, rounded up: 65 gives 64 + 1, so 2; 200 gives 64 + 64 + 64 +
    // 8, so 4.
    long calls; // slices of at most 64
    bool inPlace;
};

class ProcessGateSlicing : public ::testing::TestWithParam<Slicing> {};

TEST_P(ProcessGateSlicing, QuantumLargerThanTheFormatIsSplitIntoSlices) {
    const Slicing& s = GetParam();
    ProcessGate gate;
    HalfProcessor processor;
    std::string error;
    ASSERT_TRUE(gate.reinit(processor, {48000, 64}, error)) << error;
    Buffers b(s.frames);
    RunGate(gate, processor, b, s.inPlace);
    // Counted from the processor's construction, so a process call made by reinit would break the
    // match as well.
    EXPECT_EQ(processor.processCalls.load(), s.calls);
    EXPECT_EQ(processor.tooLong.load(), 0);
    // The expected value is computed from the absolute frame index, which ties each slice to its
    // own offset in the quantum.
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < s.frames; ++i)
            ASSERT_EQ(b.out[c][i], hwtest::SourceSample(i, c) * 0.5f)
                << "channel " << c << " frame " << i;
    ExpectGuards(b);
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessGateSlicing,
                         ::testing::Values(Slicing{1, 1, false}, Slicing{64, 1, false},
                                           Slicing{65, 2, false}, Slicing{200, 4, false},
                                           Slicing{200, 4, true}));

TEST(ProcessGate, RefusedFormatLeavesSilence) {
    ProcessGate gate;
    HalfProcessor processor;
    std::string error;
    ASSERT_TRUE(gate.reinit(processor, {48000, 64}, error));
    processor.refuse = true;
    // The refusal follows an accepted format, so silence afterwards shows that the gate doesn't
    // fall back to the earlier one.
    EXPECT_FALSE(gate.reinit(processor, {96000, 64}, error));
    EXPECT_EQ(error, "refused");
    EXPECT_FALSE(gate.runsAt({48000, 64}));
    const long before = processor.processCalls.load();
    Buffers b(64);
    RunGate(gate, processor, b, false);
    EXPECT_EQ(processor.processCalls.load(), before);
    EXPECT_EQ(b.out[0][0], 0.0f);
}

TEST(ProcessGate, NeverProcessesWhileReinitialising) {
    ProcessGate gate;
    HalfProcessor processor;
    processor.formatMicroseconds = 200;
    std::string error;
    ASSERT_TRUE(gate.reinit(processor, {48000, 128}, error));
    std::atomic<bool> done{false};
    std::thread audio([&] {
        Buffers b(128);
        const float* in[2] = {b.in[0].data(), b.in[1].data()};
        float* out[2] = {b.out[0].data(), b.out[1].data()};
        while (!done.load())
            gate.run(processor, in, out, b.frames);
    });
    // Starting from 128, the sizes go 64, 128, 64 and so on, so each call really changes the
    // format. The audio thread's 128 frames need two slices at 64, and tooLong would catch a slice
    // cut to the previous size.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(gate.reinit(processor, {48000, i % 2 ? 128u : 64u}, error));
    // On a loaded machine the audio thread may not have run between the changes: it gets its
    // turn once they are over.
    for (int i = 0; i < 5000 && processor.processCalls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Must come before the join, as the audio loop ends only on this flag.
    done = true;
    audio.join();
    // Without at least one process call, the zero counts below would prove nothing.
    EXPECT_GT(processor.processCalls.load(), 0);
    EXPECT_EQ(processor.overlaps.load(), 0);
    EXPECT_EQ(processor.tooLong.load(), 0);
}

} // namespace
