// Factory presets applied while the render thread renders, as a host applies the one the user
// picks during playback: from its own thread, with no lock between the two. Each preset is
// reported, the last one holds, the switch is never touched, and a preset applied inside a
// render call reaches that call or the next one whole, never part of it.
#include "host.h"
#include <atomic>
#include <cmath>
#include <thread>

namespace {

// Parameters 1 to 8 of two presets, as the preset table gives them.
struct PresetValues {
    SInt32 number;
    const char* name;
    float v[8];
};
constexpr PresetValues kJazz{0, "Jazz", {93, 0.03f, 114, -2, 16106, 0, 3000, 5850}};
constexpr PresetValues kMetal{3, "Metal", {88, 0.22f, 400, 1, 18206, -1.2f, 3819, 5066}};

OSStatus Apply(const Unit& u, const PresetValues& p) {
    return u.Set(kAudioUnitProperty_PresentPreset, AUPreset{p.number, nullptr});
}

struct Reports {
    int count = 0;
    static void Listen(void* self, AudioUnit, AudioUnitPropertyID id, AudioUnitScope,
                       AudioUnitElement) {
        if (id == kAudioUnitProperty_PresentPreset) ++static_cast<Reports*>(self)->count;
    }
};

// An initialised unit rendering blocks of noise on a thread of its own until stopped; what it
// rendered, and whether every block rendered and came out finite.
class RenderThread {
public:
    static constexpr UInt32 kBlock = 64;
    explicit RenderThread(const Unit& u) : mUnit(u), mSignal(Signal::Noise(1 << 16, 7)) {
        EXPECT_EQ(AudioUnitInitialize(u), noErr);
        ConnectSignal(u, mSignal);
        mThread = std::thread([this] { run(); });
        while (mBlocks.load() < 2)
            std::this_thread::yield();
    }
    ~RenderThread() { stop(); }
    // Returns once a block has started and ended since the call.
    void waitForABlock() const {
        for (const long at = mBlocks.load(); mBlocks.load() < at + 2;)
            std::this_thread::yield();
    }
    void stop() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
    }
    bool allRenderedAndFinite() const { return mFailed == 0; }
    // The frames rendered against the input they were rendered from, bit for bit.
    bool outputIsInput() const {
        for (int c = 0; c < 2; ++c)
            if (FirstDifference(mOut[c].data(), mSignal.ch[c].data(),
                                std::min(mOut[c].size(), mSignal.ch[c].size())) != -1)
                return false;
        return true;
    }

private:
    void run() {
        Output out(kBlock);
        for (Float64 t = 0; !mStop; t += kBlock) {
            const OSStatus st = RenderBlock(mUnit, out.list.get(), kBlock, t);
            for (int c = 0; c < 2; ++c)
                for (UInt32 i = 0; i < kBlock; ++i) {
                    mFailed += st != noErr || !std::isfinite(out.Channel(c)[i]);
                    mOut[c].push_back(out.Channel(c)[i]);
                }
            mFailed += !out.GuardsIntact();
            mBlocks.fetch_add(1);
        }
    }
    const Unit& mUnit;
    Signal mSignal;
    std::vector<float> mOut[2];
    long mFailed = 0;
    std::atomic<long> mBlocks{0};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

} // namespace

TEST(PresetDuringRender, EveryOneIsReportedAndTheLastOneHolds) {
    Unit u;
    Reports reports;
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitProperty_PresentPreset, Reports::Listen,
                                           &reports),
              noErr);
    RenderThread render(u);
    constexpr int kApplied = 200;
    for (int i = 0; i < kApplied; ++i) {
        EXPECT_EQ(Apply(u, i % 2 ? kMetal : kJazz), noErr);
        if (i % 8 == 0) render.waitForABlock();
    }
    render.stop();
    EXPECT_TRUE(render.allRenderedAndFinite());
    EXPECT_EQ(reports.count, kApplied);
    AUPreset present{};
    ASSERT_EQ(u.Get(kAudioUnitProperty_PresentPreset, present), noErr);
    EXPECT_EQ(present.presetNumber, kMetal.number);
    ASSERT_NE(present.presetName, nullptr);
    char name[32] = "";
    CFStringGetCString(present.presetName, name, sizeof name, kCFStringEncodingUTF8);
    CFRelease(present.presetName);
    EXPECT_STREQ(name, kMetal.name);
    EXPECT_EQ(u.Param(0), 0.0f);
    for (AudioUnitParameterID id = 1; id <= 8; ++id)
        EXPECT_EQ(u.Param(id), kMetal.v[id - 1]) << "parameter " << id;
}

// No preset sets the switch: with the input passed through, presets applied meanwhile leave
// every rendered frame equal to its input.
TEST(PresetDuringRender, PassThroughStaysTheInputBitForBit) {
    Unit u;
    u.SetParam(0, 1.0f);
    RenderThread render(u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(Apply(u, i % 2 ? kMetal : kJazz), noErr);
        if (i % 8 == 0) render.waitForABlock();
    }
    render.stop();
    EXPECT_TRUE(render.allRenderedAndFinite());
    EXPECT_TRUE(render.outputIsInput());
    EXPECT_EQ(u.Param(0), 1.0f);
}

namespace {

constexpr UInt32 kBlock = 512;
constexpr int kBlocks = 12;

// Plays noise; while the input of block `during` is pulled, that is inside the render call,
// another thread applies Metal and returns.
struct Midway {
    const Unit* unit;
    Signal s = Signal::Noise(kBlock * kBlocks, 11);
    int during = -1, pulls = 0;
    static OSStatus Play(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                         UInt32 bus, UInt32 frames, AudioBufferList* data) {
        auto& m = *static_cast<Midway*>(self);
        if (m.pulls++ == m.during) {
            OSStatus applied = -1;
            std::thread host([&] { applied = Apply(*m.unit, kMetal); });
            host.join();
            EXPECT_EQ(applied, noErr);
        }
        return PlaySignal(&m.s, flags, ts, bus, frames, data);
    }
};

// kBlocks blocks; Metal applied inside block `during`, or (serially) before block `before`.
std::vector<float> RenderWithMetal(int during, int before) {
    Unit u;
    Midway m{&u};
    m.during = during;
    EXPECT_EQ(AudioUnitInitialize(u), noErr);
    AURenderCallbackStruct cb{Midway::Play, &m};
    EXPECT_EQ(u.Set(kAudioUnitProperty_SetRenderCallback, cb, kAudioUnitScope_Input, 0), noErr);
    std::vector<float> run;
    Output out(kBlock);
    for (int b = 0; b < kBlocks; ++b) {
        if (b == before) {
            EXPECT_EQ(Apply(u, kMetal), noErr);
        }
        EXPECT_EQ(RenderBlock(u, out.list.get(), kBlock, Float64(b) * kBlock), noErr);
        for (int c = 0; c < 2; ++c)
            run.insert(run.end(), out.Channel(c), out.Channel(c) + kBlock);
    }
    return run;
}

} // namespace

TEST(PresetDuringRender, OneAppliedInsideARenderCallReachesThatCallOrTheNextWhole) {
    const std::vector<float> inside = RenderWithMetal(5, -1);
    const std::vector<float> atThatCall = RenderWithMetal(-1, 5),
                             atTheNext = RenderWithMetal(-1, 6);
    ASSERT_NE(FirstDifference(atThatCall.data(), atTheNext.data(), atThatCall.size()), -1);
    EXPECT_TRUE(FirstDifference(inside.data(), atThatCall.data(), inside.size()) == -1 ||
                FirstDifference(inside.data(), atTheNext.data(), inside.size()) == -1);
}
