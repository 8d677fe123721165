// process() on the server's real-time thread: no allocation and no lock (every malloc family
// call and mutex lock of this process is counted while it runs) and no system call (a child
// process runs it under a seccomp filter), over quanta below, at and above the component's
// slice, with the switch toggled and every other parameter moving on the way; and the same for
// the stereo effect, bypassed and back (its dry side through the latency's delay line).
#include "LiveProcessor.h"
#include "realtime_checks.h"

#include "hushwell_Identity.h"
#include "hushwell_ParameterIds.h"
#include "hushwell_StereoParameterIds.h"
#include "session/Instance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace hwlive;

namespace {

struct Prepared {
    bool stereo;
    AudioComponent component =
        hwsession::LoadComponent(HW_TEST_BUNDLE, stereo ? HWFourCC(HW_STEREO_SUBTYPE) : OSType(0));
    hwsession::Instance user{component};
    LiveProcessor processor{component, user,
                            stereo ? std::nullopt
                                   : std::optional<AudioUnitParameterID>(kParam_VocalReduction)};
    std::vector<float> left = std::vector<float>(8192, 0.25f), right = left;
    explicit Prepared(bool isStereo = false) : stereo(isStereo) {
        std::string error;
        EXPECT_TRUE(processor.formatChanged({48000, 8192}, error)) << error;
    }
    void runMany() {
        const std::uint32_t quanta[] = {1, 64, 256, 1024, 1157, 4096, 8192, 333};
        float target = 2000;
        int call = 0;
        for (std::uint32_t n : quanta) {
            // As another thread sets them: the component's own call, which counts nothing.
            const bool off = ++call % 3 == 0;
            if (stereo) {
                AudioUnitSetParameter(user.unit(), kStereoParam_HighFrequency,
                                      kAudioUnitScope_Global, 0, target += 100, 0);
                const UInt32 bypass = off;
                AudioUnitSetProperty(user.unit(), kAudioUnitProperty_BypassEffect,
                                     kAudioUnitScope_Global, 0, &bypass, sizeof bypass);
            } else {
                AudioUnitSetParameter(user.unit(), kParam_Target, kAudioUnitScope_Global, 0,
                                      target += 100, 0);
                AudioUnitSetParameter(user.unit(), kParam_VocalReduction, kAudioUnitScope_Global, 0,
                                      off ? 1.0f : 0.0f, 0);
            }
            const float* in[2] = {left.data(), right.data()};
            float* out[2] = {left.data(), right.data()};
            processor.process(in, out, n);
        }
    }
};

} // namespace

TEST(LiveRealTime, ProcessAllocatesNothingAndTakesNoLock) {
    Prepared p;
    p.runMany(); // first use of lazily bound symbols
    const long allocations = hwtest::MallocCount(), locks = hwtest::MutexLockCount();
    p.runMany();
    EXPECT_EQ(hwtest::MallocCount() - allocations, 0);
    EXPECT_EQ(hwtest::MutexLockCount() - locks, 0);
    // The counters do count: a format change allocates.
    std::string error;
    p.processor.formatChanged({44100, 4096}, error);
    EXPECT_GT(hwtest::MallocCount() - allocations, 0);
}

TEST(LiveRealTime, ProcessMakesNoSystemCall) {
    Prepared p;
    p.runMany();
    EXPECT_EQ(hwtest::RunWithoutSystemCalls([&] { p.runMany(); }), "");
}

TEST(LiveRealTime, TheStereoEffectBypassedAndBackAllocatesLocksAndCallsNothing) {
    Prepared p(true);
    p.runMany();
    const long allocations = hwtest::MallocCount(), locks = hwtest::MutexLockCount();
    p.runMany();
    EXPECT_EQ(hwtest::MallocCount() - allocations, 0);
    EXPECT_EQ(hwtest::MutexLockCount() - locks, 0);
    EXPECT_EQ(hwtest::RunWithoutSystemCalls([&] { p.runMany(); }), "");
}
