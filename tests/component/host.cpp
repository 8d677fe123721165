// Host-side helpers for the component tests.
#include "host.h"
#include "hushwell_Identity.h"
#include <cstdlib>

// A failure is recorded without stopping the test, with the reason text in the message when there
// is one. The reason string belongs to the caller and is released here.
AudioComponent RegisterBundle(const std::string& path) {
    AudioComponent c = nullptr;
    CFStringRef why = nullptr;
    OSStatus st = AudioComponentRegisterBundle(path.c_str(), &c, &why);
    EXPECT_EQ(st, noErr) << (why ? CFStringGetCStringPtr(why, kCFStringEncodingUTF8) : "");
    if (why) CFRelease(why);
    return c;
}

// The function-local static registers on the first call only; later calls return the same result,
// even if it was null.
AudioComponent HushwellComponent() {
    static AudioComponent c = RegisterBundle(HW_COMPONENT_BUNDLE);
    return c;
}

AudioComponent StereoComponent() {
    static AudioComponent c = [] {
        const AudioComponentDescription d{kAudioUnitType_Effect, HWFourCC(HW_STEREO_SUBTYPE),
                                          HWFourCC(HW_COMPONENT_MANUFACTURER), 0, 0};
        // Calling HushwellComponent() here makes sure the bundle is registered before the search
        // starts. The bundle comparison is needed because another bundle could register the same
        // three codes.
        const CFBundleRef bundle = HWAudioComponentGetBundle(HushwellComponent());
        for (AudioComponent it = AudioComponentFindNext(nullptr, &d); it;
             it = AudioComponentFindNext(it, &d))
            if (HWAudioComponentGetBundle(it) == bundle) return it;
        ADD_FAILURE() << "the bundle registers no " HW_STEREO_SUBTYPE " component";
        return AudioComponent(nullptr);
    }();
    return c;
}

Signal Signal::Noise(size_t frames, UInt32 seed) {
    Signal s;
    // The generator state runs on from the first channel into the second, so the two channels
    // carry different noise from one seed.
    UInt32 x = seed;
    for (auto& c : s.ch) {
        c.resize(frames);
        for (float& v : c) {
            x = x * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves 24, which a float holds exactly. With x = 0x80000000
            // this gives 8388608 / 16777216 - 0.5 = 0.
            v = float(x >> 8) / 16777216.0f - 0.5f;
        }
    }
    return s;
}

OSStatus PlaySignal(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                    UInt32 frames, AudioBufferList* data) {
    auto* s = static_cast<Signal*>(refCon);
    ++s->pulls;
    // The list may have at most two buffers, as Signal holds two channels.
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        auto* out = static_cast<float*>(data->mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i) {
            size_t at = s->position + i;
            // Past the end of the signal the callback plays zeros, while position keeps advancing.
            out[i] = at < s->ch[c].size() ? s->ch[c][at] : 0.0f;
        }
    }
    s->position += frames;
    if (s->markSilent) *flags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

// The unit keeps the address of s, so s must stay alive for as long as the unit renders.
void ConnectSignal(const Unit& u, Signal& s) {
    AURenderCallbackStruct cb{PlaySignal, &s};
    EXPECT_EQ(u.Set(kAudioUnitProperty_SetRenderCallback, cb, kAudioUnitScope_Input, 0), noErr);
}

Output::Output(UInt32 n) : mem{hwtest::GuardedBuffer(n), hwtest::GuardedBuffer(n)}, frames(n) {
    // Prefilling lets a test tell a sample the render wrote, even a zero, from one it skipped.
    for (int c = 0; c < 2; ++c)
        std::fill(Channel(c), Channel(c) + n, kUnwritten);
    list.point(Channel(0), Channel(1), n);
}

AudioTimeStamp Stamp(Float64 sampleTime) {
    AudioTimeStamp ts{};
    ts.mSampleTime = sampleTime;
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    return ts;
}

OSStatus RenderBlock(const Unit& u, AudioBufferList* out, UInt32 frames, Float64 at,
                     AudioUnitRenderActionFlags* flags) {
    AudioUnitRenderActionFlags local = 0;
    AudioTimeStamp ts = Stamp(at);
    return AudioUnitRender(u, flags ? flags : &local, &ts, 0, frames, out);
}

// Comparing bytes makes 0.0f and -0.0f differ and lets NaNs with identical bits match, which a
// float comparison would do the other way round.
long FirstDifference(const float* a, const float* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return long(i);
    return -1;
}
