// The render path allocates nothing: a counting operator new watches it.
#include "counting_allocator.h"
#include "engine_test_support.h"
#include <limits>
#include <memory>

namespace {

// Renders a stereo pair and a mono buffer in place with changing parameters and block sizes,
// including zero frames, and requires the allocation count to stay put.
TEST(RenderPath, AllocatesNothingWhileProcessingPassingThroughOrRecovering) {
    ASSERT_TRUE(hwtest::CountingAllocatorInstalled());
    auto h = std::make_unique<EngineRig>();
    std::vector<float> l = noise(4096, 1), r = noise(4096, 2);
    l[4000] = std::numeric_limits<float>::quiet_NaN(); // exercises the recovery too
    GuardedBuffer bl(l), br(r), mono(noise(64, 3));
    BufferList stereo{&bl, &br}, single{&mono};

    // The vectors, buffers and lists exist by now, so the count covers only the render calls and
    // the parameter writes between them.
    const long before = hwtest::AllocationCount();
    render(*h, stereo, stereo, 4096);
    h->p[kParam_VocalReduction] = 1.0f;
    render(*h, stereo, stereo, 512);
    h->p[kParam_VocalReduction] = 0.0f;
    h->p[kParam_BassCutBoost] = 3.0f;
    render(*h, single, single, 64);
    render(*h, stereo, stereo, 0);
    const long after = hwtest::AllocationCount();
    EXPECT_EQ(after - before, 0);
}

} // namespace
