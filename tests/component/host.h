// Host-side helpers for the component tests: the registered bundle, instances that close
// themselves, stereo blocks with guard words, and a render callback that plays a buffer.
#pragma once
#include "guarded_buffer.h"
#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The bundle built beside the tests, registered once per process.
AudioComponent HushwellComponent();
// The bundle's second effect, hushwell Stereo, registered with it.
AudioComponent StereoComponent();
// Registers the bundle at path; fails the test when that does not work.
AudioComponent RegisterBundle(const std::string& path);

struct Unit {
    AudioUnit u = nullptr;
    explicit Unit(AudioComponent c = HushwellComponent(), bool throughEntry = false) {
        OSStatus st = throughEntry ? HWAudioComponentInstanceNewWithEntry(c, &u)
                                   : AudioComponentInstanceNew(c, &u);
        EXPECT_EQ(st, noErr);
    }
    ~Unit() {
        if (u) {
            EXPECT_EQ(AudioComponentInstanceDispose(u), noErr);
        }
    }
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    operator AudioUnit() const { return u; }

    float Param(AudioUnitParameterID id) const {
        float v = -12345.0f;
        EXPECT_EQ(AudioUnitGetParameter(u, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    void SetParam(AudioUnitParameterID id, float v) const {
        EXPECT_EQ(AudioUnitSetParameter(u, id, kAudioUnitScope_Global, 0, v, 0), noErr);
    }
    template <typename T>
    OSStatus Get(AudioUnitPropertyID id, T& out, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement el = 0) const {
        UInt32 size = sizeof(T);
        return AudioUnitGetProperty(u, id, scope, el, &out, &size);
    }
    template <typename T>
    OSStatus Set(AudioUnitPropertyID id, const T& v, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement el = 0) const {
        return AudioUnitSetProperty(u, id, scope, el, &v, sizeof(T));
    }
};

// Stereo sample blocks: a source the render callback plays from, and output buffers that
// carry guard words before and after each channel.
struct Signal {
    std::vector<float> ch[2];
    size_t position = 0; // next frame the callback hands out
    bool markSilent = false;
    int pulls = 0;
    // Deterministic noise: a linear congruential generator, uniform in [-0.5, 0.5).
    static Signal Noise(size_t frames, UInt32 seed);
};
OSStatus PlaySignal(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                    UInt32 frames, AudioBufferList* data);
void ConnectSignal(const Unit& u, Signal& s);

// What an output sample holds until a render writes it.
constexpr float kUnwritten = -7777.0f;
struct Output {
    explicit Output(UInt32 frames);
    hwtest::GuardedBuffer mem[2];
    HWStereoBufferList list;
    UInt32 frames;
    float* Channel(int c) { return mem[c].data(); }
    bool GuardsIntact() const { return mem[0].guardsIntact() && mem[1].guardsIntact(); }
};
// An empty list for two channels: the unit supplies the memory.
inline HWStereoBufferList NullList() {
    return {};
}

AudioTimeStamp Stamp(Float64 sampleTime);
// Renders frames into out (or the unit's own memory when out is null); returns the status.
OSStatus RenderBlock(const Unit& u, AudioBufferList* out, UInt32 frames, Float64 at = 0,
                     AudioUnitRenderActionFlags* flags = nullptr);

// The first differing frame of two sample runs, or -1.
long FirstDifference(const float* a, const float* b, size_t n);
