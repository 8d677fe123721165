// The set of live instances under load: calls on instances rendered from several threads
// while other instances come and go, as a batch or a plug-in host makes them. The sanitizer
// runs of this test watch that no snapshot of the set is freed under a reader.
#include "registered_component.h"
#include "hushwell_ParameterIds.h"
#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {
OSStatus ReadTarget(AudioUnit u, AudioUnitParameterValue* value = nullptr) {
    AudioUnitParameterValue v = 0;
    OSStatus st = AudioUnitGetParameter(u, kParam_Target, kAudioUnitScope_Global, 0, &v);
    if (value) *value = v;
    return st;
}

TEST(LiveInstances, EachThreadsInstanceAnswersWhileOthersComeAndGo) {
    constexpr int kThreads = 4;
    std::vector<AudioUnit> own(kThreads, nullptr);
    for (AudioUnit& u : own)
        ASSERT_EQ(AudioComponentInstanceNew(Component(), &u), noErr);

    std::atomic<bool> stop{false};
    std::atomic<long> calls{0}, refused{0};
    std::vector<std::thread> renderers;
    for (int t = 0; t < kThreads; ++t)
        renderers.emplace_back([&, u = own[t]] {
            while (!stop.load()) {
                if (ReadTarget(u) != noErr) refused.fetch_add(1);
                calls.fetch_add(1);
            }
        });
    // Every new and dispose publishes a new set and retires the old one.
    for (int i = 0; i < 300; ++i) {
        AudioUnit passing = nullptr;
        ASSERT_EQ(AudioComponentInstanceNew(Component(), &passing), noErr);
        AudioUnitParameterValue target = 0;
        EXPECT_EQ(ReadTarget(passing, &target), noErr);
        EXPECT_EQ(target, 3200.0f); // a new instance's Target
        ASSERT_EQ(AudioComponentInstanceDispose(passing), noErr);
        // Looked up, never read: the disposed handle is refused.
        EXPECT_EQ(ReadTarget(passing), OSStatus(badComponentInstance));
    }
    stop = true;
    for (std::thread& t : renderers)
        t.join();
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    for (AudioUnit u : own)
        EXPECT_EQ(AudioComponentInstanceDispose(u), noErr);
}
} // namespace
