// Bypass on the kit's effect base: hosts may flip it while the render thread runs, and the
// reset that leaving bypass asks for runs on the render thread before its next block, never
// beside a render. The effect below keeps plain, unguarded state that both its render and its
// reset touch, so a reset on the host thread would be a data race for ThreadSanitizer.
#include "kit/AUEffectBase.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Recorder : AUEffectBase {
    explicit Recorder(AudioComponentInstance ci) : AUEffectBase(ci) { CreateElements(); }

    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList&,
                                AudioBufferList&, UInt32 frames) override {
        framesSinceReset += frames;
        return noErr;
    }
    OSStatus Reset(AudioUnitScope, AudioUnitElement) override {
        ++resets;
        framesSinceReset = 0;
        resetThread = std::this_thread::get_id();
        if (resetThread != renderThread) ++resetsOffTheRenderThread;
        return noErr;
    }

    // Plain members on purpose: only the render thread may touch them after set-up.
    long resets = 0, resetsOffTheRenderThread = 0;
    long framesSinceReset = 0;
    std::thread::id renderThread; // set by the render thread before its first render
    std::thread::id resetThread;
};

OSStatus Ramp(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
              AudioBufferList* data) {
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        for (UInt32 i = 0; i < frames; ++i)
            static_cast<float*>(data->mBuffers[c].mData)[i] = float(i) * 0.001f;
    return noErr;
}

constexpr UInt32 kFrames = 64;

// An initialised effect with an input callback, rendering into its own two buffers.
struct Rig {
    Rig() : effect(nullptr), samples(2 * kFrames) {
        AURenderCallbackStruct cb{Ramp, nullptr};
        EXPECT_EQ(effect.DispatchSetProperty(kAudioUnitProperty_SetRenderCallback,
                                             kAudioUnitScope_Input, 0, &cb, sizeof cb),
                  noErr);
        EXPECT_EQ(effect.DoInitialize(), noErr);
    }
    OSStatus Render() {
        AudioBufferList* list = buffers.point(samples.data(), samples.data() + kFrames, kFrames);
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp ts{};
        ts.mSampleTime = time;
        time += kFrames;
        return effect.DoRender(&flags, &ts, 0, kFrames, list);
    }
    OSStatus SetBypass(bool on) {
        UInt32 v = on;
        return effect.DispatchSetProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global,
                                          0, &v, sizeof v);
    }
    Recorder effect;
    HWStereoBufferList buffers;
    std::vector<float> samples;
    Float64 time = 0;
};

TEST(KitBypass, LeavingBypassResetsAtTheNextRenderOnTheRenderThread) {
    Rig rig;
    ASSERT_EQ(rig.Render(), noErr);
    ASSERT_EQ(rig.SetBypass(true), noErr);
    ASSERT_EQ(rig.Render(), noErr); // bypassed: the effect does not render
    EXPECT_EQ(rig.effect.framesSinceReset, long(kFrames));

    ASSERT_EQ(rig.SetBypass(false), noErr);
    EXPECT_EQ(rig.effect.resets, 0); // not on the host's call

    std::thread render([&] { EXPECT_EQ(rig.Render(), noErr); });
    const std::thread::id renderId = render.get_id();
    render.join();
    EXPECT_EQ(rig.effect.resets, 1);
    EXPECT_EQ(rig.effect.resetThread, renderId);
    EXPECT_EQ(rig.effect.framesSinceReset, long(kFrames)); // reset first, then the block

    // Only a change asks for a reset: off again, or on, does not.
    ASSERT_EQ(rig.SetBypass(false), noErr);
    ASSERT_EQ(rig.Render(), noErr);
    ASSERT_EQ(rig.SetBypass(true), noErr);
    ASSERT_EQ(rig.Render(), noErr);
    EXPECT_EQ(rig.effect.resets, 1);
}

// Under ThreadSanitizer this is the check: a reset beside a render would race on the
// effect's plain state.
TEST(KitBypass, TogglingDuringRendersResetsOnlyOnTheRenderThread) {
    Rig rig;
    std::atomic<bool> stop{false};
    std::atomic<long> renders{0};
    std::thread render([&] {
        rig.effect.renderThread = std::this_thread::get_id();
        while (!stop.load()) {
            EXPECT_EQ(rig.Render(), noErr);
            renders.fetch_add(1);
        }
    });
    for (int toggle = 0; toggle < 400; ++toggle) {
        EXPECT_EQ(rig.SetBypass(toggle % 2 == 0), noErr);
        // Let a render or two through between changes.
        const long seen = renders.load();
        while (renders.load() < seen + 1)
            std::this_thread::yield();
    }
    stop = true;
    render.join();
    EXPECT_GE(rig.effect.resets, 1);
    EXPECT_EQ(rig.effect.resetsOffTheRenderThread, 0);
}

} // namespace
