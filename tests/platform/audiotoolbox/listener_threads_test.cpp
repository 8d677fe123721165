// The listener service beside a render thread: the user-interface thread writes and announces
// parameters and runs its loop, as the editor panel does, while the host's render thread
// renders the same instance and reads the values back. No change is lost or arrives out of
// order, the sender is still left out of its own writes, and the render thread never sees
// a value older than one it saw before.
#include "registered_component.h"
#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr UInt32 kFrames = 64;
constexpr AudioUnitParameterID kIds[] = {1, 7, 8}; // Intensity, Target, Width

OSStatus Silence(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                 AudioBufferList* data) {
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        std::fill_n(static_cast<float*>(data->mBuffers[c].mData), frames, 0.0f);
    return noErr;
}

// The values each parameter's callbacks carried, in order.
struct Heard {
    AUParameterListenerRef listener = nullptr;
    std::map<AudioUnitParameterID, std::vector<float>> values;
    Heard() {
        EXPECT_EQ(AUListenerCreate(Record, this, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.0f,
                                   &listener),
                  noErr);
    }
    ~Heard() { AUListenerDispose(listener); }
    static void Record(void* self, void*, const AudioUnitParameter* p, float v) {
        static_cast<Heard*>(self)->values[p->mParameterID].push_back(v);
    }
};

} // namespace

TEST(ListenerThreads, ChangesMadeOnTheLoopsThreadDuringRendersAllArriveInOrder) {
    AudioUnit u = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(Component(), &u), noErr);
    AURenderCallbackStruct cb{Silence, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                   0, &cb, sizeof cb),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    auto param = [&](AudioUnitParameterID id) {
        return AudioUnitParameter{u, id, kAudioUnitScope_Global, 0};
    };

    // The panel registers with itself as the object, as it does; a second listener registers
    // without one and hears every change.
    Heard panel, everything;
    for (AudioUnitParameterID id : kIds) {
        const AudioUnitParameter p = param(id);
        ASSERT_EQ(AUListenerAddParameter(panel.listener, &panel, &p), noErr);
        ASSERT_EQ(AUListenerAddParameter(everything.listener, nullptr, &p), noErr);
    }

    // The render thread renders and reads the three values after each block, as a host's
    // meters do.
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    long failed = 0, wentBack = 0;
    std::thread render([&] {
        float out[2][kFrames];
        HWStereoBufferList list;
        std::map<AudioUnitParameterID, float> seen;
        for (Float64 t = 0; !stop.load(); t += kFrames) {
            AudioTimeStamp ts{};
            ts.mSampleTime = t;
            ts.mFlags = kAudioTimeStampSampleTimeValid;
            AudioUnitRenderActionFlags flags = 0;
            failed += AudioUnitRender(u, &flags, &ts, 0, kFrames,
                                      list.point(out[0], out[1], kFrames)) != noErr;
            for (AudioUnitParameterID id : kIds) {
                float v = 0;
                failed += AudioUnitGetParameter(u, id, kAudioUnitScope_Global, 0, &v) != noErr;
                wentBack += seen.count(id) && v < seen[id];
                seen[id] = v;
            }
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();

    // Each parameter rises step by step from above its initial value: by turns the panel writes it
    // (AUParameterSet, sent as the panel) and a host writes it and announces it
    // (AUParameterListenerNotify).
    std::map<AudioUnitParameterID, float> lastSet, lastAnnounced;
    std::set<float> panelWrote;
    for (int i = 1; i <= 600; ++i) {
        const AudioUnitParameterID id = kIds[i % 3];
        const float v = 50000.0f + float(i); // above every initial value
        const AudioUnitParameter p = param(id);
        if (i % 2) {
            ASSERT_EQ(AUParameterSet(panel.listener, &panel, &p, v, 0), noErr);
            panelWrote.insert(v);
        } else {
            ASSERT_EQ(AudioUnitSetParameter(u, id, kAudioUnitScope_Global, 0, v, 0), noErr);
            ASSERT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
            lastAnnounced[id] = v;
        }
        lastSet[id] = v;
        if (i % 7 == 0) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    }
    // With no interval, what is queued is due at the loop's next pass.
    auto arrived = [&] {
        for (AudioUnitParameterID id : kIds)
            if (everything.values[id].empty() || everything.values[id].back() != lastSet[id] ||
                panel.values[id].empty() || panel.values[id].back() != lastAnnounced[id])
                return false;
        return true;
    };
    for (int i = 0; i < 100 && !arrived(); ++i)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    for (const long at = blocks.load(); blocks.load() < at + 2;)
        std::this_thread::yield(); // a whole block after the last change
    stop = true;
    render.join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wentBack, 0);
    for (AudioUnitParameterID id : kIds) {
        SCOPED_TRACE(id);
        float v = 0;
        EXPECT_EQ(AudioUnitGetParameter(u, id, kAudioUnitScope_Global, 0, &v), noErr);
        EXPECT_EQ(v, lastSet[id]);
        const std::vector<float>& all = everything.values[id];
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back(), lastSet[id]);
        for (std::size_t k = 1; k < all.size(); ++k)
            EXPECT_LT(all[k - 1], all[k]);
        // The panel hears the host's announcements only, the last one last.
        const std::vector<float>& mine = panel.values[id];
        ASSERT_FALSE(mine.empty());
        EXPECT_EQ(mine.back(), lastAnnounced[id]);
        for (float heard : mine)
            EXPECT_EQ(panelWrote.count(heard), 0u) << heard;
    }
    EXPECT_EQ(AudioComponentInstanceDispose(u), noErr);
}
