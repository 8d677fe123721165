// The engine's state as tests see it: one snapshot that holds everything a render call hands
// to the next, and the testing entry that sets it.
#include "engine_test_support.h"
#include <memory>
#include <stdexcept>

namespace {

// A fresh engine given a warmed one's state renders what the warmed one renders: nothing the
// next call depends on is missing from the snapshot, and setting it leaves nothing stale.
TEST(EngineState, AFreshEngineGivenAWarmedOnesStateRendersTheSameBits) {
    for (UInt32 frames : {5u, 700u}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        auto warmed = std::make_unique<EngineRig>();
        Stereo warm(noise(3000, 1), noise(3000, 2));
        render(*warmed, warm.list, warm.list, 3000);

        auto fresh = std::make_unique<EngineRig>();
        fresh->SetStateForTesting(warmed->State());
        for (int call = 0; call < 3; ++call) {
            Stereo a(noise(frames, 10 + call), noise(frames, 20 + call));
            Stereo b(noise(frames, 10 + call), noise(frames, 20 + call));
            render(*warmed, a.list, a.list, frames);
            render(*fresh, b.list, b.list, frames);
            EXPECT_TRUE(sameBits(a.left.samples(), b.left.samples())) << "call " << call;
        }
    }
}

TEST(EngineState, ADelayLineOfAnotherLengthIsRefusedAndNothingChanges) {
    auto h = std::make_unique<EngineRig>();
    Stereo warm(noise(300, 3), noise(300, 4));
    render(*h, warm.list, warm.list, 300);
    const EngineState before = h->State();

    EngineState shorter = before;
    shorter.mDelayBuffer.pop_back();
    shorter.mWriteIndex = 0;
    EXPECT_THROW(h->SetStateForTesting(shorter), std::invalid_argument);
    EngineState relabelled = before;
    relabelled.mMaxDelayFrames -= 1;
    relabelled.mWriteIndex = 0;
    EXPECT_THROW(h->SetStateForTesting(relabelled), std::invalid_argument);

    const EngineState after = h->State();
    EXPECT_EQ(after.mWriteIndex, before.mWriteIndex);
    EXPECT_TRUE(after.mDelayBuffer == before.mDelayBuffer);
}

} // namespace
