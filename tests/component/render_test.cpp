// The render frame around the effect: input pulling, in place or not, bypass, scheduled
// parameter slices, the silence flag, the argument checks, and instances on two threads.
// Expected outputs come from the same unit rendering in ways that must agree (one block
// against the same frames in host-sized slices, bypassed against the input itself).
#include "host.h"
#include <thread>

namespace {
// One block stays under the 1156-frame slice limit, so each block is a single render call, and
// signal lengths below are multiples of it.
constexpr UInt32 kBlock = 512;

// A stereo run of output frames.
struct Frames {
    std::vector<float> ch[2];
    // Copies the samples, so a run stays valid after the host buffers or the unit's own memory it
    // came from are reused.
    void Append(const float* l, const float* r, UInt32 n) {
        ch[0].insert(ch[0].end(), l, l + n);
        ch[1].insert(ch[1].end(), r, r + n);
    }
};

// An initialised unit playing s, with per-unit set-up applied first.
struct Rig {
    // The unit pulls from s by reference, as the pulls count shows, so a Rig must stay where it
    // was built for as long as it renders.
    Unit u;
    Signal s;
    Float64 time = 0;
    explicit Rig(Signal sig, bool inPlace = true) : s(std::move(sig)) {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function with a
        // value, which a constructor cannot do.
        EXPECT_EQ(u.Set(kAudioUnitProperty_InPlaceProcessing, UInt32(inPlace)), noErr);
        EXPECT_EQ(AudioUnitInitialize(u), noErr);
        ConnectSignal(u, s);
    }
    // Renders frames into host buffers and appends them to run.
    OSStatus Render(UInt32 frames, Frames& run, AudioUnitRenderActionFlags* flags = nullptr) {
        // The output is made for exactly this block, so a unit that writes past the requested
        // frames runs into the guards checked after the call.
        Output out(frames);
        OSStatus st = RenderBlock(u, out.list.get(), frames, time, flags);
        EXPECT_TRUE(out.GuardsIntact());
        // Time moves on even when the render failed, so the next block always carries the stamp
        // that follows this one.
        time += frames;
        // A failed block is left out of the run. Callers that ignore the status then see it as a
        // length mismatch in ExpectSame.
        if (st == noErr) run.Append(out.Channel(0), out.Channel(1), frames);
        return st;
    }
};

void ExpectSame(const Frames& a, const Frames& b) {
    for (int c = 0; c < 2; ++c) {
        // The sizes must match first, since the search below reads the same number of samples from
        // both runs. A failure here leaves only this helper, not the calling test.
        ASSERT_EQ(a.ch[c].size(), b.ch[c].size());
        long d = FirstDifference(a.ch[c].data(), b.ch[c].data(), a.ch[c].size());
        // The streamed samples are evaluated only when the check fails, so d is a real index there
        // and never -1.
        EXPECT_EQ(d, -1) << "channel " << c << " first differs at frame " << d << ": "
                         << a.ch[c][size_t(d)] << " against " << b.ch[c][size_t(d)];
    }
}

// Zero-initialising the event leaves its element at 0, the one the unit accepts; at counts frames
// from the start of the next block.
AudioUnitParameterEvent Immediate(AudioUnitParameterID id, UInt32 at, float v) {
    AudioUnitParameterEvent e{};
    e.scope = kAudioUnitScope_Global;
    e.parameter = id;
    e.eventType = kParameterEvent_Immediate;
    e.eventValues.immediate.bufferOffset = at;
    e.eventValues.immediate.value = v;
    return e;
}
// The start is signed because a ramp may have begun before the block: a start of -100 with a
// duration of 228 ends at frame 128.
AudioUnitParameterEvent Ramp(AudioUnitParameterID id, SInt32 start, UInt32 duration, float a,
                             float b) {
    AudioUnitParameterEvent e{};
    e.scope = kAudioUnitScope_Global;
    e.parameter = id;
    e.eventType = kParameterEvent_Ramped;
    e.eventValues.ramp = {start, duration, a, b};
    return e;
}
// The value a ramp gives a slice starting at frame t: linear, in double, stored as float.
float Along(SInt32 start, UInt32 duration, float a, float b, long t) {
    // For example, a ramp from 5000 to 6000 over 200 frames starting at 400 gives 5000 + 1000 * 64
    // / 200 = 5320 at frame 464. The duration must not be zero. Tests compare samples exactly, so
    // the arithmetic has to round as the unit's does.
    return float(double(a) + (double(b) - double(a)) * double(t - start) / double(duration));
}
} // namespace

TEST(Render, WithoutInputFailsWithMinus10876AndWritesNothing) {
    Unit u;
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    Output out(64);
    // The snapshot is taken before the render and compared after it, so a stray write into the
    // first channel's memory shows up.
    std::vector<float> before(out.mem[0].samples());
    EXPECT_EQ(RenderBlock(u, out.list.get(), 64), kAudioUnitErr_NoConnection);
    EXPECT_EQ(out.mem[0].samples(), before);
    // A callback with a null procedure is no input either.
    EXPECT_EQ(u.Set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{nullptr, nullptr},
                    kAudioUnitScope_Input),
              noErr);
    EXPECT_EQ(RenderBlock(u, out.list.get(), 64), kAudioUnitErr_NoConnection);
}

TEST(Render, BeforeInitializeOrAboveTheSliceLimitFailsWithoutPulling) {
    Unit u;
    Signal s = Signal::Noise(4096, 1);
    ConnectSignal(u, s);
    // The buffers hold 1157 frames, so the oversized request below can only be refused for the
    // unit's limit and not for a short buffer.
    Output out(1157);
    std::vector<float> before(out.mem[0].samples());
    // The input is already connected, which makes the missing initialisation the only reason left
    // for this failure.
    EXPECT_EQ(RenderBlock(u, out.list.get(), 64), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    EXPECT_EQ(RenderBlock(u, out.list.get(), 1157), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(s.pulls, 0);
    EXPECT_EQ(out.mem[0].samples(), before);
    // 1156 frames is the longest block accepted, one fewer than the request refused above, and it
    // is the first to pull the input.
    EXPECT_EQ(RenderBlock(u, out.list.get(), 1156), noErr);
    EXPECT_EQ(s.pulls, 1);
    ASSERT_EQ(AudioUnitUninitialize(u), noErr);
    EXPECT_EQ(RenderBlock(u, out.list.get(), 64), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(s.pulls, 1);
}

// Each step spoils one argument and puts it right before the next, so every refusal has a single
// cause. The calls go straight to AudioUnitRender because the flags, the time stamp and the list
// must each be passed as null.
TEST(Render, MalformedArgumentsAreRefused) {
    Rig r(Signal::Noise(1024, 2));
    Output out(64);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts = Stamp(0);
    EXPECT_EQ(AudioUnitRender(r.u, nullptr, &ts, 0, 64, out.list.get()), kAudio_ParamError);
    EXPECT_EQ(AudioUnitRender(r.u, &flags, nullptr, 0, 64, out.list.get()), kAudio_ParamError);
    EXPECT_EQ(AudioUnitRender(r.u, &flags, &ts, 0, 64, nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioUnitRender(r.u, &flags, &ts, 1, 64, out.list.get()),
              kAudioUnitErr_InvalidElement);
    // 63 * 4 = 252 bytes cannot hold the 64 four-byte samples requested, which need 256.
    out.list->mBuffers[1].mDataByteSize = 63 * 4;
    EXPECT_EQ(AudioUnitRender(r.u, &flags, &ts, 0, 64, out.list.get()), kAudio_ParamError);
    out.list->mBuffers[1].mDataByteSize = 64 * 4;
    out.list->mBuffers[1].mData = nullptr; // half given, half not
    EXPECT_EQ(AudioUnitRender(r.u, &flags, &ts, 0, 64, out.list.get()), kAudio_ParamError);
    out.list->mBuffers[1].mData = out.Channel(1);
    out.list->mNumberBuffers = 1;
    EXPECT_EQ(AudioUnitRender(r.u, &flags, &ts, 0, 64, out.list.get()), kAudio_ParamError);
    out.list->mNumberBuffers = 2;
    // The buffers are one per channel, so one that claims two interleaved channels is refused even
    // though the list still has two buffers.
    out.list->mBuffers[0].mNumberChannels = 2;
    EXPECT_EQ(AudioUnitRender(r.u, &flags, &ts, 0, 64, out.list.get()), kAudio_ParamError);
    // All the refusals came before the input was touched: the callback never ran.
    EXPECT_EQ(r.s.pulls, 0);
    EXPECT_TRUE(out.GuardsIntact());
}

TEST(Render, InPlaceAndNotGiveTheSameOutput) {
    Frames inPlace, notInPlace, inPlaceOwn;
    {
        Rig r(Signal::Noise(4 * kBlock, 5), true);
        for (int i = 0; i < 4; ++i)
            r.Render(kBlock, inPlace);
    }
    {
        Rig r(Signal::Noise(4 * kBlock, 5), false);
        for (int i = 0; i < 4; ++i)
            r.Render(kBlock, notInPlace);
    }
    {
        // The unit's own memory: in place that is the input buffer the callback filled.
        Rig r(Signal::Noise(4 * kBlock, 5), true);
        for (int i = 0; i < 4; ++i) {
            auto list = NullList();
            // The null data pointers ask the unit to supply the memory, and it fills in the list's
            // pointers and sizes.
            ASSERT_EQ(RenderBlock(r.u, list.get(), kBlock, i * kBlock), noErr);
            // The samples are copied before the next render, which may write its own block into
            // the same memory.
            inPlaceOwn.Append(static_cast<float*>(list->mBuffers[0].mData),
                              static_cast<float*>(list->mBuffers[1].mData), kBlock);
            EXPECT_EQ(list->mBuffers[0].mDataByteSize, kBlock * 4);
        }
    }
    ExpectSame(inPlace, notInPlace);
    ExpectSame(inPlace, inPlaceOwn);
    // The effect does change the signal, or the comparison above would say nothing.
    Signal s = Signal::Noise(4 * kBlock, 5);
    // Compares the output with the untouched input; -1 would mean the unit had passed the first
    // channel through unchanged.
    EXPECT_NE(FirstDifference(inPlace.ch[0].data(), s.ch[0].data(), 4 * kBlock), -1);
}

namespace {
// Remembers where the callback was asked to write.
struct Where {
    Signal s;
    // Overwritten on each pull, so after a render these hold the addresses of the latest one.
    void* asked[2] = {};
    static OSStatus Pull(void* refCon, AudioUnitRenderActionFlags* f, const AudioTimeStamp* t,
                         UInt32 b, UInt32 n, AudioBufferList* d) {
        auto* w = static_cast<Where*>(refCon);
        w->asked[0] = d->mBuffers[0].mData;
        w->asked[1] = d->mBuffers[1].mData;
        // The signal itself is played by the ordinary callback, which expects a Signal as its
        // refCon, hence the member's address and not w.
        return PlaySignal(&w->s, f, t, b, n, d);
    }
};
} // namespace

TEST(Render, InPlaceWithoutHostBuffersHandsBackTheInputMemory) {
    for (bool inPlace : {true, false}) {
        Unit u;
        ASSERT_EQ(u.Set(kAudioUnitProperty_InPlaceProcessing, UInt32(inPlace)), noErr);
        ASSERT_EQ(AudioUnitInitialize(u), noErr);
        Where w{Signal::Noise(kBlock, 6)};
        ASSERT_EQ(u.Set(kAudioUnitProperty_SetRenderCallback,
                        AURenderCallbackStruct{Where::Pull, &w}, kAudioUnitScope_Input),
                  noErr);
        auto list = NullList();
        ASSERT_EQ(RenderBlock(u, list.get(), kBlock), noErr);
        // One comparison covers both settings: in place the returned pointer must be the one the
        // callback wrote to, otherwise it must be a different one.
        EXPECT_EQ(list->mBuffers[0].mData == w.asked[0], inPlace);
        EXPECT_EQ(list->mBuffers[1].mData == w.asked[1], inPlace);
    }
}

// Compares a run whose middle block is bypassed with a run that never had that block. If bypassing
// fed the engine or cleared it, the last block would differ.
TEST(Bypass, OutputEqualsInputAndTheEngineStateStaysAsItWas) {
    for (bool inPlace : {true, false}) {
        const UInt32 n = 3 * kBlock;
        Frames plain, withBypass, bypassed;
        {
            // Blocks 1 and 3 with nothing in between.
            Signal sig = Signal::Noise(n, 7);
            Signal twice; // block 2's frames skipped
            // The shortened signal is frames 0 to 511 followed by 1024 to 1535, so its second
            // block holds the same input as the third block of the full one.
            for (int c = 0; c < 2; ++c) {
                twice.ch[c].assign(sig.ch[c].begin(), sig.ch[c].begin() + kBlock);
                twice.ch[c].insert(twice.ch[c].end(), sig.ch[c].begin() + 2 * kBlock,
                                   sig.ch[c].end());
            }
            Rig r(twice, inPlace);
            r.Render(kBlock, plain);
            r.Render(kBlock, plain);
        }
        {
            Rig r(Signal::Noise(n, 7), inPlace);
            r.Render(kBlock, withBypass);
            EXPECT_EQ(r.u.Set(kAudioUnitProperty_BypassEffect, UInt32(1)), noErr);
            // Starts at the opposite of the expected value, so a read that wrote nothing would
            // fail the check.
            UInt32 on = 0;
            EXPECT_EQ(r.u.Get(kAudioUnitProperty_BypassEffect, on), noErr);
            EXPECT_EQ(on, 1u);
            // The bypassed block still consumes its input, which is why the next render goes on
            // with the third block of the signal.
            r.Render(kBlock, bypassed);
            EXPECT_EQ(r.u.Set(kAudioUnitProperty_BypassEffect, UInt32(0)), noErr);
            r.Render(kBlock, withBypass);
        }
        Signal sig = Signal::Noise(n, 7);
        Frames input;
        // Frames 512 to 1023 of the same noise, the very input the bypassed block had.
        input.Append(sig.ch[0].data() + kBlock, sig.ch[1].data() + kBlock, kBlock);
        ExpectSame(bypassed, input);
        ExpectSame(withBypass, plain); // the bypassed block left the delay line and filters alone
    }
}

TEST(Bypass, ARepeatedSettingDoesNothingAndAShortWriteFails) {
    Unit u;
    EXPECT_EQ(u.Set(kAudioUnitProperty_BypassEffect, UInt32(0)), noErr);
    // Two bytes where the property takes four: the write must fail and leave the setting at 0.
    UInt16 shortValue = 1;
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                   &shortValue, 2),
              kAudioUnitErr_InvalidPropertyValue);
    // 9 is neither off nor on, so the 0 checked below must have come from the unit.
    UInt32 on = 9;
    u.Get(kAudioUnitProperty_BypassEffect, on);
    EXPECT_EQ(on, 0u);
    // The setting is kept as a plain on or off: 7 goes in and 1 is read back.
    EXPECT_EQ(u.Set(kAudioUnitProperty_BypassEffect, UInt32(7)), noErr); // any non-zero value
    u.Get(kAudioUnitProperty_BypassEffect, on);
    EXPECT_EQ(on, 1u);
}

// Two runs over the same noise differ only in a reset between their blocks. Were the engine's
// history cleared by it, the second blocks would not match.
TEST(Reset, LeavesTheEngineStateAlone) {
    Frames a, b;
    {
        Rig r(Signal::Noise(2 * kBlock, 8));
        r.Render(kBlock, a);
        r.Render(kBlock, a);
    }
    {
        Rig r(Signal::Noise(2 * kBlock, 8));
        r.Render(kBlock, b);
        EXPECT_EQ(AudioUnitReset(r.u, kAudioUnitScope_Global, 0), noErr);
        r.Render(kBlock, b);
    }
    ExpectSame(a, b);
}

TEST(ScheduledParameters, ABlockWithEventsEqualsTheSameFramesRenderedInSlices) {
    // Intensity to 50 at frame 100; Target ramps 3000 -> 4000 over frames 200..328, which the
    // kit renders in 64-frame slices: 200..264 at 3000, 264..328 at 3500, then 4000.
    // Width ramps from 5000 at 400 towards 6000 over 200 frames, past the block's end.
    Frames events, slices;
    {
        Rig r(Signal::Noise(kBlock, 9));
        const AudioUnitParameterEvent ev[] = {Immediate(1, 100, 50.0f),
                                              Ramp(7, 200, 128, 3000.0f, 4000.0f),
                                              Ramp(8, 400, 200, 5000.0f, 6000.0f)};
        ASSERT_EQ(AudioUnitScheduleParameters(r.u, ev, 3), noErr);
        r.Render(kBlock, events);
        // The parameters read back after the block hold the values its events ended on, not those
        // it began with.
        EXPECT_EQ(r.u.Param(1), 50.0f);
        EXPECT_EQ(r.u.Param(7), 4000.0f);
        // 5000 + 1000 * 112 / 200 = 5560, since 112 of the ramp's 200 frames lie inside the block.
        EXPECT_EQ(r.u.Param(8),
                  Along(400, 200, 5000, 6000, 512)); // the ramp's value at the block's end
    }
    {
        Rig r(Signal::Noise(kBlock, 9));
        // One row per stretch over which all parameters hold still, with the one value that
        // changes at its start. The lengths must add up to the block: 100 + 100 + 64 + 64 + 72 +
        // 64 + 48 = 512.
        struct Slice {
            UInt32 start, frames;
            AudioUnitParameterID id;
            float v;
        } plan[] = {
            {0, 100, 1, 95.0f},
            {100, 100, 1, 50.0f},
            {200, 64, 7, 3000.0f},
            {264, 64, 7, 3500.0f},
            {328, 72, 7, 4000.0f},
            {400, 64, 8, 5000.0f},
            {464, 48, 8, Along(400, 200, 5000, 6000, 464)},
        };
        for (const Slice& s : plan) {
            // The value is set before its slice is rendered, so it applies from the slice's first
            // frame, just as an event at that offset does.
            r.u.SetParam(s.id, s.v);
            r.Render(s.frames, slices);
        }
    }
    ExpectSame(events, slices);
}

TEST(ScheduledParameters, RampsStartedOrEndedBeforeTheBlockAndZeroLength) {
    Frames events, slices;
    {
        Rig r(Signal::Noise(256, 10));
        // One batch mixes a ramp already under way, one that is over and one without length, so
        // their slice boundaries have to be merged.
        const AudioUnitParameterEvent ev[] = {
            Ramp(1, -100, 228, 40.0f, 80.0f),     // 100 frames in, ends at 128
            Ramp(7, -500, 100, 1000.0f, 2000.0f), // over already
            Ramp(8, 50, 0, 0.0f, 3000.0f)};       // a jump at 50
        ASSERT_EQ(AudioUnitScheduleParameters(r.u, ev, 3), noErr);
        r.Render(256, events);
    }
    {
        Rig r(Signal::Noise(256, 10));
        // This ramp ended at frame -400, so its end value holds from the first frame of the block.
        r.u.SetParam(7, 2000.0f);
        // At frame 0 the ramp is 100 of 228 frames along: 40 + 40 * 100 / 228, about 57.54.
        r.u.SetParam(1, Along(-100, 228, 40, 80, 0));
        r.Render(28, slices); // the ramp's grid: -100 + 64k, so 28 and 92
        // 128 of 228 frames along, about 62.46; this value holds until the jump at 50 cuts the
        // slice short.
        r.u.SetParam(1, Along(-100, 228, 40, 80, 28));
        r.Render(22, slices); // the jump at 50 starts a slice, and the ramp is brought up to it
        // A ramp of zero duration takes its end value at once. Along would divide by zero here, so
        // the value is written out.
        r.u.SetParam(8, 3000.0f);
        r.u.SetParam(1, Along(-100, 228, 40, 80, 50));
        r.Render(42, slices);
        r.u.SetParam(1, Along(-100, 228, 40, 80, 92));
        r.Render(36, slices);
        // The ramp ends at -100 + 228 = 128, and from there its exact end value holds for the
        // other half of the block.
        r.u.SetParam(1, 80.0f);
        r.Render(128, slices);
    }
    ExpectSame(events, slices);
}

TEST(ScheduledParameters, EventsLastOneRenderCallOnly) {
    Rig r(Signal::Noise(1024, 11));
    Frames run;
    const AudioUnitParameterEvent ev = Immediate(1, 10, 20.0f);
    ASSERT_EQ(AudioUnitScheduleParameters(r.u, &ev, 1), noErr);
    r.Render(64, run);
    EXPECT_EQ(r.u.Param(1), 20.0f);
    // Set by hand after the event has run. If the event stayed queued, the next block would put
    // the parameter back to 20.
    r.u.SetParam(1, 70.0f);
    r.Render(64, run);
    EXPECT_EQ(r.u.Param(1), 70.0f);
    // An event past the block's end still takes effect once the block is done.
    const AudioUnitParameterEvent late = Immediate(2, 1000, 0.05f);
    ASSERT_EQ(AudioUnitScheduleParameters(r.u, &late, 1), noErr);
    r.Render(64, run);
    EXPECT_EQ(r.u.Param(2), 0.05f);
}

TEST(ScheduledParameters, ABadEventRejectsTheWholeBatch) {
    Rig r(Signal::Noise(512, 12));
    auto withScope = Immediate(1, 0, 10.0f);
    withScope.scope = kAudioUnitScope_Output;
    auto withElement = Immediate(1, 0, 10.0f);
    withElement.element = 1;
    auto withType = Immediate(1, 0, 10.0f);
    withType.eventType = AUParameterEventType(3);
    // Each row pairs a faulty event with the status it must give. Parameter 9 is one past the last
    // ID, 0/0 gives NaN as an immediate value, and 1/0 gives infinity as the end of a ramp.
    const struct {
        AudioUnitParameterEvent bad;
        OSStatus status;
    } cases[] = {
        {Immediate(9, 0, 10.0f), kAudioUnitErr_InvalidParameter},
        {withScope, kAudioUnitErr_InvalidParameter},
        {withElement, kAudioUnitErr_InvalidElement},
        {withType, kAudio_ParamError},
        {Immediate(1, 0, 0.0f / 0.0f), kAudioUnitErr_InvalidParameterValue},
        {Ramp(1, 0, 10, 1.0f, 1.0f / 0.0f), kAudioUnitErr_InvalidParameterValue},
    };
    for (const auto& c : cases) {
        // The valid event comes first, so a unit that queued events while still checking the batch
        // would keep this one and change parameter 2 in the render below.
        const AudioUnitParameterEvent batch[] = {Immediate(2, 0, 0.07f), c.bad};
        EXPECT_EQ(AudioUnitScheduleParameters(r.u, batch, 2), c.status);
    }
    // A null list is an error only when it is said to hold events; with a count of zero there is
    // nothing to read.
    EXPECT_EQ(AudioUnitScheduleParameters(r.u, nullptr, 1), kAudio_ParamError);
    EXPECT_EQ(AudioUnitScheduleParameters(r.u, nullptr, 0), noErr);
    // Every event here is valid on its own, so it is the number of them that gets the batch
    // refused.
    std::vector<AudioUnitParameterEvent> many(257, Immediate(3, 0, 100.0f));
    EXPECT_EQ(AudioUnitScheduleParameters(r.u, many.data(), 257), kAudio_ParamError);
    Frames run;
    // Scheduled events act only during a render, so one has to run before the parameters can show
    // that nothing was queued.
    r.Render(64, run);
    EXPECT_EQ(r.u.Param(2), 0.04f);
    EXPECT_EQ(r.u.Param(3), 180.0f);
}

TEST(SilenceFlag, ZeroesTheOutputOnlyWhenNotInPlace) {
    Frames quietInPlace, loudInPlace, quietNot;
    for (int pass = 0; pass < 3; ++pass) {
        Signal s = Signal::Noise(kBlock, 13);
        // Pass 0 is in place with the input marked silent, pass 1 in place without the mark, and
        // pass 2 marked but not in place. The noise is the same in all three.
        s.markSilent = pass != 1;
        Rig r(std::move(s), pass != 2);
        AudioUnitRenderActionFlags flags = 0;
        r.Render(kBlock, pass == 0 ? quietInPlace : pass == 1 ? loudInPlace : quietNot, &flags);
        // The input's silence mark reaches the host through the render flags, whether or not the
        // unit works in place.
        EXPECT_EQ(bool(flags & kAudioUnitRenderAction_OutputIsSilence), pass != 1);
    }
    ExpectSame(quietInPlace, loudInPlace); // in place the render path's output stays
    for (int c = 0; c < 2; ++c)
        for (float v : quietNot.ch[c])
            ASSERT_EQ(v, 0.0f);
    // Makes sure the in-place comparison above was not between two runs of zeros.
    EXPECT_NE(loudInPlace.ch[0][kBlock - 1], 0.0f);
}

TEST(Connection, PullsItsInputFromAnotherUnit) {
    Frames chained, direct;
    {
        // The source passes the signal through untouched.
        Rig source(Signal::Noise(2 * kBlock, 14));
        source.u.Set(kAudioUnitProperty_BypassEffect, UInt32(1));
        Unit u;
        // The second unit is declared after its source and so destroyed before it; its connection
        // names a live unit throughout.
        ASSERT_EQ(AudioUnitInitialize(u), noErr);
        AudioUnitConnection c{source.u, 0, 0};
        ASSERT_EQ(u.Set(kAudioUnitProperty_MakeConnection, c, kAudioUnitScope_Input), noErr);
        AudioUnitConnection back{};
        EXPECT_EQ(u.Get(kAudioUnitProperty_MakeConnection, back, kAudioUnitScope_Input), noErr);
        EXPECT_EQ(back.sourceAudioUnit, source.u.u);
        for (int i = 0; i < 2; ++i) {
            // Only the last unit is rendered here; the source renders when it is pulled for input,
            // once the host asks for a block.
            Output out(kBlock);
            ASSERT_EQ(RenderBlock(u, out.list.get(), kBlock, i * kBlock), noErr);
            chained.Append(out.Channel(0), out.Channel(1), kBlock);
        }
    }
    {
        Rig r(Signal::Noise(2 * kBlock, 14));
        r.Render(kBlock, direct);
        r.Render(kBlock, direct);
    }
    ExpectSame(chained, direct);
}

TEST(Connection, ToItselfOrAnotherInputIsRefused) {
    Unit u;
    EXPECT_EQ(u.Set(kAudioUnitProperty_MakeConnection, AudioUnitConnection{u.u, 0, 0},
                    kAudioUnitScope_Input),
              kAudioUnitErr_InvalidPropertyValue);
    Unit other;
    // The unit has a single input, element 0, so a connection naming input 3 is refused although
    // its source is valid.
    EXPECT_EQ(u.Set(kAudioUnitProperty_MakeConnection, AudioUnitConnection{other.u, 0, 3},
                    kAudioUnitScope_Input),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST(Connection, ACircleOfUnitsFailsInsteadOfRecursing) {
    Unit a, b;
    ASSERT_EQ(AudioUnitInitialize(a), noErr);
    ASSERT_EQ(AudioUnitInitialize(b), noErr);
    ASSERT_EQ(a.Set(kAudioUnitProperty_MakeConnection, AudioUnitConnection{b.u, 0, 0},
                    kAudioUnitScope_Input),
              noErr);
    ASSERT_EQ(b.Set(kAudioUnitProperty_MakeConnection, AudioUnitConnection{a.u, 0, 0},
                    kAudioUnitScope_Input),
              noErr);
    Output out(64);
    // Rendering a pulls b, which pulls a again while it is still rendering. That inner call is
    // refused, and its error comes back through b to the host.
    EXPECT_EQ(RenderBlock(a, out.list.get(), 64), kAudioUnitErr_CannotDoInCurrentContext);
    EXPECT_TRUE(out.GuardsIntact());
    // Broken up, the chain renders again.
    Signal s = Signal::Noise(64, 15);
    // The callback replaces b's connection to a, which opens the circle. The render that follows
    // also shows that the failed one left neither unit locked.
    ConnectSignal(b, s);
    EXPECT_EQ(RenderBlock(a, out.list.get(), 64), noErr);
}

TEST(Threads, TwoInstancesRenderingAtOnceGiveWhatEachGivesAlone) {
    const int blocks = 40;
    // Each call builds its own unit and signal and writes only to the run it was given, so the
    // threads share nothing but what the units themselves might share.
    auto work = [&](UInt32 seed, float target, Frames& out) {
        Rig r(Signal::Noise(blocks * kBlock, seed));
        // The two jobs use different targets as well as different noise, so state leaking from one
        // instance to the other would change the samples.
        r.u.SetParam(7, target);
        for (int i = 0; i < blocks; ++i)
            r.Render(kBlock, out);
    };
    Frames aloneA, aloneB, togetherA, togetherB;
    work(21, 2500.0f, aloneA);
    work(22, 6000.0f, aloneB);
    std::thread ta([&] { work(21, 2500.0f, togetherA); });
    std::thread tb([&] { work(22, 6000.0f, togetherB); });
    // Both threads must have finished before their runs are read, since the comparisons take no
    // lock.
    ta.join();
    tb.join();
    ExpectSame(aloneA, togetherA);
    ExpectSame(aloneB, togetherB);
}
