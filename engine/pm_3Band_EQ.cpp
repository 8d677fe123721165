// Three-band isolating EQ: two cascades of four one-pole low-pass stages.
#include "pm_3Band_EQ.h"
#include <cmath>

namespace {
// Splits a signal into low, mid and high bands, scales each and adds them up again.
// init_3band_state has to run first: it clears the state and stores the sample rate that setFreq
// divides by. setFreq replaces only the two coefficients, so the edges can move while the poles
// keep their history.
constexpr double kPi = 3.141592653589793;

double bandCoefficient(SInt32 edgeHz, SInt32 mixFreq) {
    // An edge of 600 Hz at 44100 gives about 0.085; an edge of 0 gives 0, and that cascade then
    // moves only by vsa.
    return 2.0 * std::sin(kPi * (double(edgeHz) / double(mixFreq)));
}
} // namespace

void pm_3Band_EQ::init_3band_state(EQSTATE* es, SInt32 lowfreq, SInt32 highfreq, SInt32 mixfreq) {
    mixFreq = mixfreq;
    *es = EQSTATE{};
    es->lowGain = 1.0;
    es->midGain = 1.0;
    es->highGain = 1.0;
    es->lowCoef = bandCoefficient(lowfreq, mixFreq);
    es->highCoef = bandCoefficient(highfreq, mixFreq);
}

void pm_3Band_EQ::setFreq(EQSTATE* es, SInt32 lowfreq, SInt32 highfreq) {
    es->lowCoef = bandCoefficient(lowfreq, mixFreq);
    es->highCoef = bandCoefficient(highfreq, mixFreq);
}

double pm_3Band_EQ::do_3band(EQSTATE* es, double sample) {
    feedCascade(es->lowPole0, es->lowCoef, sample, vsa);
    followCascade(es->lowPole1, es->lowPole0, es->lowCoef);
    followCascade(es->lowPole2, es->lowPole1, es->lowCoef);
    followCascade(es->lowPole3, es->lowPole2, es->lowCoef);

    feedCascade(es->highPole0, es->highCoef, sample, vsa);
    followCascade(es->highPole1, es->highPole0, es->highCoef);
    followCascade(es->highPole2, es->highPole1, es->highCoef);
    followCascade(es->highPole3, es->highPole2, es->highCoef);

    const double out = combineBands(es->lowPole3, es->highPole3, es->history3, es->lowGain,
                                    es->midGain, es->highGain);
    // Shifted oldest first, after history3 was read; the reverse order would copy the new sample
    // into all three.
    es->history3 = es->history2;
    es->history2 = es->history1;
    es->history1 = sample;
    return out;
}
