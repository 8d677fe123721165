// Resonant second-order low-pass and high-pass filters (bilinear transform).
#include "pm_Filters.h"
#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;

// One filter in both lanes: the first lane's rounded output, widened into out1, is the result
// (the widening is exact, so narrowing it again gives the float back).
template <typename Filter> float step(Filter& f, float x) {
    StagePair pair = StagePair::load(f, f);
    pair.step(x);
    pair.storeHistory(f, firstLane);
    return float(firstLane(pair.out1));
}

template <typename Filter> void clearHistory(Filter& f) {
    f.in1 = f.in2 = f.out1 = f.out2 = 0.0;
}
} // namespace

void pm_LoPassFilter::CalculateLopassParams(double cutoff, double resonance) {
    double r = std::pow(10.0, 0.05 * -resonance);
    float k = float(1.0 / std::tan(kPi * cutoff));
    double kk = double(k * k);
    a1 = 1.0 / ((1.0 + r * k) + kk);
    a2 = 2.0 * a1;
    a3 = a1;
    b1 = (2.0 * (1.0 - kk)) * a1;
    b2 = ((1.0 - r * k) + kk) * a1;
}

float pm_LoPassFilter::processInput(float x) {
    return step(*this, x);
}
void pm_LoPassFilter::reset() {
    clearHistory(*this);
}

void pm_HiPassFilter::CalculateHipassParams(double cutoff, double resonance) {
    double r = std::pow(10.0, 0.05 * -resonance);
    float k = float(std::tan(kPi * cutoff));
    double kk = double(k * k);
    a1 = 1.0 / ((1.0 + r * k) + kk);
    a2 = -2.0 * a1;
    a3 = a1;
    b1 = (2.0 * (kk - 1.0)) * a1;
    b2 = ((1.0 - r * k) + kk) * a1;
}

float pm_HiPassFilter::processInput(float x) {
    return step(*this, x);
}
void pm_HiPassFilter::reset() {
    clearHistory(*this);
}
