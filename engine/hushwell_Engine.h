// Values the render path derives once per call, and the conversions behind them.
// Plain functions, so that tests and benchmarks can call them without an instance.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include <cstdint>

// Truncation toward zero that is defined for every input: NaN gives 0 and values beyond
// the 32-bit range saturate, so the clamps that follow see a sensible extreme.
inline SInt32 TruncateToSInt32(double v) {
    if (v != v) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return SInt32(v);
}

struct RenderSettings {
    SInt32 upperEdge;   // whole hertz
    SInt32 lowerEdge;   // whole hertz
    SInt32 delayFrames; // 1 .. maxDelayFrames - 1
    SInt32 passThrough; // the switch; 0 processes
    float v, wd, wx;    // intensity terms: wx weights the direct left sample, wd the delayed one
};

// params holds parameters 0 to 8 as read once for this call; sr is the current sample rate.
RenderSettings DeriveRenderSettings(const AudioUnitParameterValue* params, double sr,
                                    SInt32 maxDelayFrames);

// A correction stage's normalised corner: half the corner frequency over the sample rate
// in single precision, kept below half the rate, where the filters would turn unstable.
float NormalisedCorner(float cornerHz, double sampleRate);
constexpr float kMaxNormalisedCorner = 0.49f;

class hushwell;
// What the left-hand correction calls of a frame do to the coefficients, for both stages at
// once: the render path calls it once per processed call, before the first frame.
void UpdateCorrectionCoefficients(hushwell& h, float trebleHz, float trebleDb, float bassHz,
                                  float bassDb, double sr);
