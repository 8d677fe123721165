// The band EQ with its two cascades side by side in the lanes of one register, split into
// steps that the render path runs on successive frames; do_3band runs the same steps.
#pragma once
#include "pm_Lanes.h"
#include "pm_3Band_EQ.h"
#include "pm_Filters.h"
#include <cstring>

// The EQ's low (first lane) and high (second lane) cascades. Each cascade stage is a step
// of its own, so that the render loop can run the stages on successive frames. The render
// path's mid gain is 0 dB, exactly 1.
struct EQPipeline {
    Lanes coef, pole0, pole1, pole2, pole3;
    Lanes vsa;
    double lowGain, highGain;

    explicit EQPipeline(const pm_3Band_EQ::EQSTATE& e)
        : coef(makeLanes(e.lowCoef, e.highCoef)), pole0(makeLanes(e.lowPole0, e.highPole0)),
          pole1(makeLanes(e.lowPole1, e.highPole1)), pole2(makeLanes(e.lowPole2, e.highPole2)),
          pole3(makeLanes(e.lowPole3, e.highPole3)), vsa(broadcast(pm_3Band_EQ::vsa)),
          lowGain(e.lowGain), highGain(e.highGain) {}

    void storePoles(pm_3Band_EQ::EQSTATE& e) const {
        e.lowPole0 = firstLane(pole0);
        e.lowPole1 = firstLane(pole1);
        e.lowPole2 = firstLane(pole2);
        e.lowPole3 = firstLane(pole3);
        e.highPole0 = secondLane(pole0);
        e.highPole1 = secondLane(pole1);
        e.highPole2 = secondLane(pole2);
        e.highPole3 = secondLane(pole3);
    }

    // The steps of do_3band, in its order and precision.
    void stage0(double x) { feedCascade(pole0, coef, broadcast(x), vsa); }
    void stage1() { followCascade(pole1, pole0, coef); }
    void stage2() { followCascade(pole2, pole1, coef); }
    // history3 is the input of three frames before this one.
    double stage3(double history3) {
        followCascade(pole3, pole2, coef);
        return combineBands<true>(firstLane(pole3), secondLane(pole3), history3, lowGain, 1.0,
                                  highGain);
    }
};

// A correction stage whose a3 and a1 are the same bits in both filters, as the filters' own
// coefficients always are: a3 * in2 is then the a1 * x of two steps before, so it is carried
// from there instead of computed again.
struct CarriedStagePair {
    StagePair& pair;
    Lanes a1in1, a1in2;

    explicit CarriedStagePair(StagePair& p) : pair(p), a1in1(p.a1 * p.in1), a1in2(p.a1 * p.in2) {}
    static bool applies(const StagePair& p) { return std::memcmp(&p.a1, &p.a3, sizeof p.a1) == 0; }

    float step(float x) {
        const Lanes xw = broadcast(double(x));
        const Lanes a1x = pair.a1 * xw;
        const float y = pair.stepWith(xw, a1x, a1in2);
        a1in2 = a1in1;
        a1in1 = a1x;
        return y;
    }
};
