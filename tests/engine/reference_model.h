// A literal, frame-by-frame model of the render path, written for the tests only.
// It follows the formulas step by step with no caching beyond what they name.
#pragma once
#include "engine_test_support.h"
#include <vector>

struct RefFilter {
    bool lowPass;
    double a1 = 0, a2 = 0, a3 = 0, b1 = 0, b2 = 0;
    double in1 = 0, in2 = 0, out1 = 0, out2 = 0;
    void coefficients(double cutoff, double resonance);
    float step(float x);
};

struct RefEQ {
    int mixFreq = 44100;
    double lowCoef = 0, lowPole[4] = {}, highCoef = 0, highPole[4] = {};
    double history[3] = {};
    double lowGain = 1, midGain = 1, highGain = 1;
    void edges(int low, int high);
    double step(double x);
};

struct RefStage {
    RefFilter lpLeft{true}, hpLeft{false}, lpRight{true}, hpRight{false};
    double lastCutoff = 0.0, lastResonance = 0.0;
    float left(float x, float cornerHz, float cutBoostDb, double sr);
    float right(float x);
};

struct ReferenceModel {
    explicit ReferenceModel(int maxDelayFrames);

    // One render call. outL/outR receive what the left and right output writes store.
    void render(const float (&params)[9], double sr, const std::vector<float>& inL,
                const std::vector<float>& inR, std::vector<float>& outL, std::vector<float>& outR);

    int maxDelay;
    std::vector<float> delay;
    int writeIndex;
    RefEQ eq;
    RefStage treble, bass;
};

// Compares every piece of engine state with the model; names the first difference.
::testing::AssertionResult sameState(const ReferenceModel& model, const EngineState& h);
