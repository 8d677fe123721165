// What the effect class adds around the engine's render: the checks on the buffer lists,
// the buffers it picks (a mono list serves both sides) and the flags it leaves alone.
#include "hushwell.h"
#include <gtest/gtest.h>
#include <bit>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kGuardBits = 0x7FA5A5A5; // a NaN no render produces
constexpr size_t kGuard = 4;

// Samples of noise with guard words on both sides.
struct Channel {
    Channel(UInt32 frames, uint32_t seed) : store(frames + 2 * kGuard), frames(frames) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (size_t i = 0; i < store.size(); ++i)
            store[i] =
                i < kGuard || i >= kGuard + frames ? std::bit_cast<float>(kGuardBits) : dist(rng);
    }
    float* data() { return store.data() + kGuard; }
    std::vector<float> samples() const { return {store.begin() + kGuard, store.end() - kGuard}; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (std::bit_cast<uint32_t>(store[i]) != kGuardBits ||
                std::bit_cast<uint32_t>(store[kGuard + frames + i]) != kGuardBits)
                return false;
        return true;
    }
    std::vector<float> store;
    UInt32 frames;
};

// A list over one or two channels.
struct List {
    explicit List(std::initializer_list<Channel*> channels)
        : store(AudioBufferListSize(UInt32(channels.size()))) {
        get().mNumberBuffers = UInt32(channels.size());
        UInt32 b = 0;
        for (Channel* c : channels)
            get().mBuffers[b++] = {1, UInt32(c->frames * sizeof(float)), c->data()};
    }
    AudioBufferList& get() { return *reinterpret_cast<AudioBufferList*>(store.data()); }
    std::vector<unsigned char> store;
};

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
    EXPECT_EQ(h->ProcessBufferLists(flags, empty.get(), good.get(), 64), kAudio_ParamError);
    EXPECT_EQ(h->ProcessBufferLists(flags, good.get(), empty.get(), 64), kAudio_ParamError);

    List nullData{&l, &r};
    nullData.get().mBuffers[1].mData = nullptr;
    EXPECT_EQ(h->ProcessBufferLists(flags, nullData.get(), good.get(), 64), kAudio_ParamError);

    List tooShort{&l, &r};
    tooShort.get().mBuffers[0].mDataByteSize = 63 * 4;
    EXPECT_EQ(h->ProcessBufferLists(flags, good.get(), tooShort.get(), 64), kAudio_ParamError);
    EXPECT_TRUE(sameBits(before, l.samples()));

    // Nothing ran: a fresh instance renders the same first block.
    auto fresh = std::make_unique<hushwell>(nullptr);
    Channel a(64, 16), b(64, 17), c(64, 16), d(64, 17);
    List first{&a, &b}, second{&c, &d};
    ASSERT_EQ(h->ProcessBufferLists(flags, first.get(), first.get(), 64), noErr);
    ASSERT_EQ(fresh->ProcessBufferLists(flags, second.get(), second.get(), 64), noErr);
    EXPECT_TRUE(sameBits(a.samples(), c.samples()));
}

// Both sides of a mono list read its one buffer; the right-hand result is written last.
TEST(EffectRender, MonoListReadsAndWritesTheOneBuffer) {
    auto stereo = std::make_unique<hushwell>(nullptr);
    Channel l(1000, 7), r(1000, 7);
    List both{&l, &r};
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(stereo->ProcessBufferLists(flags, both.get(), both.get(), 1000), noErr);

    auto mono = std::make_unique<hushwell>(nullptr);
    Channel one(1000, 7);
    List single{&one};
    ASSERT_EQ(mono->ProcessBufferLists(flags, single.get(), single.get(), 1000), noErr);
    EXPECT_TRUE(sameBits(r.samples(), one.samples()));
    EXPECT_TRUE(one.guardsIntact());
}

TEST(EffectRender, TheFlagsAreNeitherReadNorWritten) {
    for (AudioUnitRenderActionFlags given : {0u, UInt32(kAudioUnitRenderAction_OutputIsSilence)}) {
        auto h = std::make_unique<hushwell>(nullptr);
        Channel l(256, 20), r(256, 21);
        List list{&l, &r};
        AudioUnitRenderActionFlags flags = given;
        ASSERT_EQ(h->ProcessBufferLists(flags, list.get(), list.get(), 256), noErr);
        EXPECT_EQ(flags, given);
        EXPECT_FALSE(sameBits(Channel(256, 21).samples(), r.samples())); // it did process
    }
}

} // namespace
