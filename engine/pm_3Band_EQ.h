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
