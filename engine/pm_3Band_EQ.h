// Three-band isolating EQ: two cascades of one-pole low-pass stages, three gains.
#pragma once
#include "MacTypes.h"

class pm_3Band_EQ {
public:
    struct EQSTATE {
        double lowCoef;
        double lowPole0, lowPole1, lowPole2, lowPole3;
        double highCoef;
        double highPole0, highPole1, highPole2, highPole3;
        double history1, history2, history3;
        double lowGain, midGain, highGain;
    };

    void init_3band_state(EQSTATE* es, SInt32 lowfreq, SInt32 highfreq, SInt32 mixfreq);
    void setFreq(EQSTATE* es, SInt32 lowfreq, SInt32 highfreq);
    double do_3band(EQSTATE* es, double sample);

    SInt32 mixFreq;

    // A tiny offset fed into the first stage of each cascade on every sample.
    static constexpr double vsa = 1.0 / 4294967295.0;
};

// The steps of do_3band, for one cascade's doubles or for both cascades side by side in
// lanes: the first one-pole stage takes the input (and vsa), each later one the stage before.
template <typename V> void feedCascade(V& pole0, V coef, V x, V vsa) {
    pole0 = pole0 + (coef * (x - pole0) + vsa);
}
template <typename V> void followCascade(V& pole, V previous, V coef) {
    pole = pole + coef * (previous - pole);
}
// The three bands recombined: l is the low cascade's output; high and mid come from the input
// three samples back, the low band does not. With kUnitMidGain the mid band's gain is 1, and
// m * 1 is m for every value a difference can produce, so that product is left out.
template <bool kUnitMidGain = false>
inline double combineBands(double l, double highPole3, double history3, double lowGain,
                           double midGain, double highGain) {
    double h = history3 - highPole3;
    double m = history3 - (h + l);
    l = l * lowGain;
    if (!kUnitMidGain) m = m * midGain;
    h = h * highGain;
    return (l + m) + h;
}
