// Resonant second-order low-pass and high-pass filters (bilinear transform).
#pragma once
#include "pm_Lanes.h"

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

// Two filters side by side in the lanes of one register: a correction stage's low-pass
// (first lane) and high-pass (second lane) on one input. step is the one place where
// processInput's arithmetic is written: the filters' own processInput runs through it.
struct StagePair {
    Lanes a1, a2, a3, b1, b2, in1, in2, out1, out2;

    template <typename First, typename Second>
    static StagePair load(const First& first, const Second& second) {
        return {makeLanes(first.a1, second.a1),    makeLanes(first.a2, second.a2),
                makeLanes(first.a3, second.a3),    makeLanes(first.b1, second.b1),
                makeLanes(first.b2, second.b2),    makeLanes(first.in1, second.in1),
                makeLanes(first.in2, second.in2),  makeLanes(first.out1, second.out1),
                makeLanes(first.out2, second.out2)};
    }
    template <typename F> void storeHistory(F& f, double (*lane)(Lanes)) const {
        f.in1 = lane(in1);
        f.in2 = lane(in2);
        f.out1 = lane(out1);
        f.out2 = lane(out2);
    }
    template <typename First, typename Second> void store(First& first, Second& second) const {
        storeHistory(first, firstLane);
        storeHistory(second, secondLane);
    }

    // processInput of both filters: the sum left to right in double, the output rounded to
    // float inside the feedback loop (on purpose); returns first minus second in float.
    float step(float x) {
        const Lanes xw = broadcast(double(x));
        return stepWith(xw, a1 * xw, a3 * in2);
    }
    // The same step with its first and third products given (xw is x widened, in both lanes).
    float stepWith(Lanes xw, Lanes a1x, Lanes a3in2) {
        Lanes y = a1x;
        y = y + a2 * in1;
        y = y + a3in2;
        y = y - b1 * out1;
        y = y - b2 * out2;
        in2 = in1;
        in1 = xw;
        out2 = out1;
        return roundedDifference(y, out1);
    }
};
