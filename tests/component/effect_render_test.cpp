// What the effect class adds around the engine: the checks on the buffer lists,
// the buffers it picks (a mono list serves both sides), the flags it leaves alone, and the
// current rate it hands the stages it forwards.
#include "guarded_buffer.h"
#include "hushwell.h"
#include <gtest/gtest.h>
#include <bit>
#include <memory>
#include <random>
#include <vector>

namespace {

// Noise in samples with guard words on both sides.
struct Channel : hwtest::GuardedBuffer {
    Channel(UInt32 frames, uint32_t seed) : GuardedBuffer(frames) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (UInt32 i = 0; i < frames; ++i)
            (*this)[i] = dist(rng);
    }
};

using List = hwtest::BufferList;

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
    return true;
}

TEST(EffectRender, UnusableBufferListsFailAndTouchNothing) {
    auto h = std::make_unique<hushwell>(nullptr);
    Channel l(64, 14), r(64, 15);
    const std::vector<float> before = l.samples();
    List good{&l, &r};

    List empty{};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(h->ProcessBufferLists(flags, empty.list(), good.list(), 64), kAudio_ParamError);
    EXPECT_EQ(h->ProcessBufferLists(flags, good.list(), empty.list(), 64), kAudio_ParamError);

    List nullData{&l, &r};
    nullData.list().mBuffers[1].mData = nullptr;
    EXPECT_EQ(h->ProcessBufferLists(flags, nullData.list(), good.list(), 64), kAudio_ParamError);

    List tooShort{&l, &r};
    tooShort.list().mBuffers[0].mDataByteSize = 63 * 4;
    EXPECT_EQ(h->ProcessBufferLists(flags, good.list(), tooShort.list(), 64), kAudio_ParamError);
    EXPECT_TRUE(sameBits(before, l.samples()));

    // Nothing ran: a fresh instance renders the same first block.
    auto fresh = std::make_unique<hushwell>(nullptr);
    Channel a(64, 16), b(64, 17), c(64, 16), d(64, 17);
    List first{&a, &b}, second{&c, &d};
    ASSERT_EQ(h->ProcessBufferLists(flags, first.list(), first.list(), 64), noErr);
    ASSERT_EQ(fresh->ProcessBufferLists(flags, second.list(), second.list(), 64), noErr);
    EXPECT_TRUE(sameBits(a.samples(), c.samples()));
}

// Both sides of a mono list read its one buffer; the right-hand result is written last.
TEST(EffectRender, MonoListReadsAndWritesTheOneBuffer) {
    auto stereo = std::make_unique<hushwell>(nullptr);
    Channel l(1000, 7), r(1000, 7);
    List both{&l, &r};
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(stereo->ProcessBufferLists(flags, both.list(), both.list(), 1000), noErr);

    auto mono = std::make_unique<hushwell>(nullptr);
    Channel one(1000, 7);
    List single{&one};
    ASSERT_EQ(mono->ProcessBufferLists(flags, single.list(), single.list(), 1000), noErr);
    EXPECT_TRUE(sameBits(r.samples(), one.samples()));
    EXPECT_TRUE(one.guardsIntact());
}

TEST(EffectRender, TheFlagsAreNeitherReadNorWritten) {
    for (AudioUnitRenderActionFlags given : {0u, UInt32(kAudioUnitRenderAction_OutputIsSilence)}) {
        auto h = std::make_unique<hushwell>(nullptr);
        Channel l(256, 20), r(256, 21);
        List list{&l, &r};
        AudioUnitRenderActionFlags flags = given;
        ASSERT_EQ(h->ProcessBufferLists(flags, list.list(), list.list(), 256), noErr);
        EXPECT_EQ(flags, given);
        EXPECT_FALSE(sameBits(Channel(256, 21).samples(), r.samples())); // it did process
    }
}

// The stages the effect names forward to the engine with the output rate of the moment.
TEST(EffectStages, CorrectionStagesUseTheCurrentOutputRate) {
    auto h = std::make_unique<hushwell>(nullptr);
    ASSERT_EQ(h->Output(0)->SetStreamFormat(HWCanonicalFormat(48000.0, 2)), noErr);
    pm_Engine at48000(44100.0), at44100(44100.0);
    bool differsFrom44100 = false;
    for (int n = 0; n < 400; ++n) {
        const float x = (n % 7) * 0.1f - 0.3f;
        const float left =
            h->bassCorrectionL(h->trebleCorrectionL(x, 15000.0f, -1.0f), 200.0f, 2.0f);
        const float right =
            h->bassCorrectionR(h->trebleCorrectionR(x, 15000.0f, -1.0f), 200.0f, 2.0f);
        const float expected = at48000.bassCorrectionL(
            at48000.trebleCorrectionL(x, 15000.0f, -1.0f, 48000.0), 200.0f, 2.0f, 48000.0);
        const float other = at44100.bassCorrectionL(
            at44100.trebleCorrectionL(x, 15000.0f, -1.0f, 44100.0), 200.0f, 2.0f, 44100.0);
        ASSERT_EQ(std::bit_cast<uint32_t>(left), std::bit_cast<uint32_t>(expected)) << n;
        ASSERT_EQ(std::bit_cast<uint32_t>(right), std::bit_cast<uint32_t>(left)) << n;
        differsFrom44100 |= std::bit_cast<uint32_t>(left) != std::bit_cast<uint32_t>(other);
    }
    EXPECT_TRUE(differsFrom44100);
    EXPECT_EQ(hushwell::dB2linear(0), 1.0);
    EXPECT_EQ(h->NormalizeIndex(-1), 220509); // the delay line keeps its construction length
}

} // namespace
