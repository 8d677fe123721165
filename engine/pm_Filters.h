// Resonant second-order low-pass and high-pass filters (bilinear transform).
#pragma once

class pm_LoPassFilter {
public:
    void CalculateLopassParams(double cutoff, double resonance);
    float processInput(float x);
    void reset();

    double a1, a2, a3, b1, b2;
    double in1, in2, out1, out2;
};

class pm_HiPassFilter {
public:
    void CalculateHipassParams(double cutoff, double resonance);
    float processInput(float x);
    void reset();

    double a1, a2, a3, b1, b2;
    double in1, in2, out1, out2;
};
