// The effect class: the vocal-reduction engine on the kit's effect base. It owns the
// engine, reads the parameters and the rate from the kit and hands them down.
#pragma once
#include "pm_Engine.h"
#include "kit/AUEffectBase.h"

constexpr int kNumberPresets = 4;
extern const AUPreset kPresets[kNumberPresets];
constexpr SInt32 kPresetDefault = 2; // "Hard Rock"

class hushwell : public AUEffectBase {
public:
    explicit hushwell(AudioComponentInstance component);
    ~hushwell() override;

    OSStatus Version() override;

    // Any host thread.
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, UInt32& outDataSize,
                             Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, void* outData) override;

    // Render thread. Allocates nothing, locks nothing; in and out may be the same memory.
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                UInt32 inFramesToProcess) override;

    // Any host thread.
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;
    OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      CFArrayRef* outStrings) override;
    OSStatus GetPresets(CFArrayRef* outData) const override;
    OSStatus NewFactoryPresetSet(const AUPreset& inNewFactoryPreset) override;

    bool SupportsTail() override { return false; }

    // A diagnostic hook with no observable effect, which nothing calls. Kept on purpose: it is
    // part of the class's declared interface, the last of its virtual operations after all of
    // the kit's, and removing it would change the class's virtual table.
    virtual void PrintBuffer(const AudioBufferList& inBuffer, UInt32 inFrames, bool inFlag);

    // The correction stages and their helpers, with the current sample rate (render thread).
    // The render path runs the engine's pipelined form of the stages, so only a direct caller
    // (the tests) reaches these; they stay as the effect's named operations, stepping the
    // filters through the same code as the render path.
    float trebleCorrectionL(float x, float cornerHz, float cutBoostDb);
    float trebleCorrectionR(float x, float cornerHz, float cutBoostDb);
    float bassCorrectionL(float x, float cornerHz, float cutBoostDb);
    float bassCorrectionR(float x, float cornerHz, float cutBoostDb);
    void ResetFilter() { mEngine.ResetFilter(); }
    static double dB2linear(double dB) { return pm_Engine::dB2linear(dB); }
    SInt32 NormalizeIndex(SInt32 index) const { return mEngine.NormalizeIndex(index); }

private:
    // The engine state; after construction only the render thread touches it.
    pm_Engine mEngine;
};
