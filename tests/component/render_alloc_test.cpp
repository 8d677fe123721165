// The render frame allocates nothing once the unit is initialised: every operator new of
// this process is counted while blocks render in each configuration of the frame.
#include "counting_allocator.h"
#include "host.h"

TEST(RenderFrame, AllocatesNothingInPlaceOrNotBypassedOrInSlices) {
    ASSERT_TRUE(hwtest::CountingAllocatorInstalled());
    for (int config = 0; config < 4; ++config) {
        Unit u;
        Signal s = Signal::Noise(8192, 30);
        ASSERT_EQ(u.Set(kAudioUnitProperty_InPlaceProcessing, UInt32(config != 1)), noErr);
        ASSERT_EQ(u.Set(kAudioUnitProperty_BypassEffect, UInt32(config == 2)), noErr);
        ASSERT_EQ(AudioUnitInitialize(u), noErr);
        ConnectSignal(u, s);
        Output out(512);
        auto own = NullList();
        AudioUnitParameterEvent ev[2] = {};
        ev[0].scope = ev[1].scope = kAudioUnitScope_Global;
        ev[0].parameter = 1;
        ev[0].eventType = kParameterEvent_Immediate;
        ev[0].eventValues.immediate = {100, 60.0f};
        ev[1].parameter = 7;
        ev[1].eventType = kParameterEvent_Ramped;
        ev[1].eventValues.ramp = {0, 400, 3000.0f, 5000.0f};
        long before = hwtest::AllocationCount();
        for (int i = 0; i < 4; ++i) {
            if (config == 3) {
                ASSERT_EQ(AudioUnitScheduleParameters(u, ev, 2), noErr);
            }
            own->mBuffers[0].mData = own->mBuffers[1].mData = nullptr;
            ASSERT_EQ(RenderBlock(u, i % 2 ? own.get() : out.list.get(), 512, i * 512.0), noErr);
        }
        EXPECT_EQ(hwtest::AllocationCount() - before, 0) << "configuration " << config;
    }
}

// The second effect: its transform, its delayed bypass and a change of every parameter
// (Output crossing over) in the middle of the render.
TEST(RenderFrame, TheStereoEffectAllocatesNothingEither) {
    ASSERT_TRUE(hwtest::CountingAllocatorInstalled());
    for (int config = 0; config < 4; ++config) {
        Unit u(StereoComponent());
        Signal s = Signal::Noise(16384, 31);
        ASSERT_EQ(u.Set(kAudioUnitProperty_InPlaceProcessing, UInt32(config != 1)), noErr);
        ASSERT_EQ(u.Set(kAudioUnitProperty_BypassEffect, UInt32(config == 2)), noErr);
        ASSERT_EQ(AudioUnitInitialize(u), noErr);
        ConnectSignal(u, s);
        Output out(1156);
        AudioUnitParameterEvent ev[6] = {};
        for (AudioUnitParameterID id = 0; id < 6; ++id) {
            ev[id].scope = kAudioUnitScope_Global;
            ev[id].parameter = id;
            ev[id].eventType = kParameterEvent_Immediate;
            ev[id].eventValues.immediate = {100 + 7 * id, id == 5 ? 1.0f : 10.0f + id};
        }
        long before = hwtest::AllocationCount();
        for (int i = 0; i < 8; ++i) {
            if (config == 3 && i == 2) {
                ASSERT_EQ(AudioUnitScheduleParameters(u, ev, 6), noErr);
            }
            // A render leaves the list's sizes at its own block's.
            out.list.point(out.Channel(0), out.Channel(1), 1156);
            ASSERT_EQ(RenderBlock(u, out.list.get(), i % 2 ? 1156 : 333, i * 1156.0), noErr);
        }
        EXPECT_EQ(hwtest::AllocationCount() - before, 0) << "configuration " << config;
    }
}
