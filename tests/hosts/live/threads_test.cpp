// The live host's threads as they run: process() on an audio thread while the main thread
// changes parameters, flips the switch and runs the listener that saves the state. For
// ThreadSanitizer (scripts/test) as much as for the values.
#include "LiveProcessor.h"
#include "LiveState.h"

#include "hushwell_ParameterIds.h"
#include "temp_dir.h"

#include <CoreFoundation/HWCoreFoundationTesting.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace hwlive;

TEST(LiveThreads, AudioThreadBesideParameterChangesAndSaves) {
    HWClockSetManual(1000);
    AudioComponent component = hwsession::LoadComponent(HW_TEST_BUNDLE);
    hwtest::TempDir dir;
    hwsession::Instance user(component);
    StateKeeper keeper(user, dir.file("live.plist"), nullptr);
    LiveProcessor processor(component, user);
    std::string error;
    ASSERT_TRUE(processor.formatChanged({48000, 512}, error)) << error;
    std::atomic<bool> running{true};
    std::atomic<bool> finite{true};
    std::atomic<long> calls{0};
    std::thread audio([&] {
        std::vector<float> left(512), right(512);
        for (std::uint32_t call = 0; running; ++call) {
            for (std::size_t i = 0; i < left.size(); ++i) {
                left[i] = float(std::sin(0.01 * double(i + call)));
                right[i] = -left[i];
            }
            const float* in[2] = {left.data(), right.data()};
            float* out[2] = {left.data(), right.data()};
            processor.process(in, out, 64 + call % 449);
            if (!std::isfinite(left[0])) finite = false;
            ++calls;
        }
    });
    // Until both sides have done their share, whichever is faster.
    for (int i = 0; i < 400 || calls < 400; ++i) {
        AudioUnitParameter target{user.unit(), kParam_Target, kAudioUnitScope_Global, 0};
        AUParameterSet(nullptr, nullptr, &target, 1000.0f + float(i), 0);
        user.setParameter(kParam_VocalReduction, i % 7 == 0 ? 1.0f : 0.0f);
        HWClockAdvance(0.5);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    }
    running = false;
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_TRUE(keeper.save());
    HWClockUseSystem();
}
