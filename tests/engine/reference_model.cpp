// The literal render-path model used by the block comparisons.
#include "reference_model.h"
#include <cmath>
#include <random>

namespace {
const double kPi = 3.141592653589793;

int truncated(double v) {
    if (std::isnan(v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483647 - 1;
    return int(std::trunc(v));
}

// The % operator keeps the sign of the dividend, so adding length once and reducing again brings a
// negative index into 0..length-1: wrap(-1, 220510) is 220509.
int wrap(long long index, int length) {
    return int(((index % length) + length) % length);
}
} // namespace

// The same arguments give the same samples, so a test can regenerate an input for comparison after
// its buffer was overwritten in place.
std::vector<float> noise(size_t frames, uint32_t seed, float amplitude) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(frames);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// Turns a cutoff, given as a fraction of the sample rate, and a resonance in dB into five
// coefficients. With cutoff 0.25 and resonance 0, r and k are 1, so a low-pass gets a1 = 1/3, a2 =
// 2/3, b1 = 0 and b2 = 1/3. The tangent grows without bound towards 0.5, so callers must stay
// below that.
void RefFilter::coefficients(double cutoff, double resonance) {
    double r = std::pow(10.0, 0.05 * (-resonance));
    // k and its square are rounded to float before they are widened again. Keeping them in double
    // would change the low bits that sameState compares.
    float k = lowPass ? float(1.0 / std::tan(kPi * cutoff)) : float(std::tan(kPi * cutoff));
    float kkf = k * k;
    double kk = kkf;
    double rk = r * double(k);
    a1 = 1.0 / ((1.0 + rk) + kk);
    a2 = lowPass ? 2.0 * a1 : -2.0 * a1;
    a3 = a1;
    b1 = lowPass ? (2.0 * (1.0 - kk)) * a1 : (2.0 * (kk - 1.0)) * a1;
    b2 = ((1.0 - rk) + kk) * a1;
}

// The terms are summed one by one in a fixed order, since regrouping them would round differently.
float RefFilter::step(float x) {
    double t = a1 * double(x);
    t = t + a2 * in1;
    t = t + a3 * in2;
    t = t - b1 * out1;
    t = t - b2 * out2;
    // The feedback history stores the output after rounding to float, not the double sum t.
    float y = float(t);
    in2 = in1;
    in1 = double(x);
    out2 = out1;
    out1 = double(y);
    return y;
}

// The divisor is mixFreq, which render leaves alone, and not the sr passed to render. An edge of
// 600 at 44100 gives about 0.0855.
void RefEQ::edges(int low, int high) {
    lowCoef = 2.0 * std::sin(kPi * (double(low) / double(mixFreq)));
    highCoef = 2.0 * std::sin(kPi * (double(high) / double(mixFreq)));
}

double RefEQ::step(double x) {
    // A tiny offset, about 2.3e-10, enters the first pole of each chain, so on silent input the
    // poles settle at a small nonzero value instead of decaying towards zero.
    const double vsa = 1.0 / 4294967295.0;
    lowPole[0] = lowPole[0] + (lowCoef * (x - lowPole[0]) + vsa);
    for (int i = 1; i < 4; ++i)
        lowPole[i] = lowPole[i] + lowCoef * (lowPole[i - 1] - lowPole[i]);
    highPole[0] = highPole[0] + (highCoef * (x - highPole[0]) + vsa);
    for (int i = 1; i < 4; ++i)
        highPole[i] = highPole[i] + highCoef * (highPole[i - 1] - highPole[i]);
    double l = lowPole[3];
    // history[2] still holds the input from three calls ago because the shift comes later. The mid
    // band is whatever the other two leave over, so with unit gains the three bands add up to that
    // delayed input.
    double h = history[2] - highPole[3];
    double m = history[2] - (h + l);
    l = l * lowGain;
    m = m * midGain;
    h = h * highGain;
    history[2] = history[1];
    history[1] = history[0];
    history[0] = x;
    return (l + m) + h;
}

// Refreshes the coefficients of both sides, then filters the left sample. The right side has no
// check of its own, so this must run before right() in each frame.
float RefStage::left(float x, float cornerHz, float cutBoostDb, double sr) {
    float srf = float(sr);
    // Half the corner over the rate: 20000 at 44100 gives about 0.227, while 50000 would give
    // 0.567 and is held at 0.49, short of the point where the tangent blows up.
    float cut = float((0.5 * double(cornerHz)) / double(srf));
    if (double(cut) > 0.49) cut = 0.49f;
    // A cached cutoff of -1 can't equal the cutoff of a non-negative corner, which is how render
    // forces a recalculation.
    bool differs = !(double(cut) == lastCutoff) || !(double(cutBoostDb) == lastResonance);
    if (differs) {
        lpLeft.coefficients(cut, cutBoostDb);
        hpLeft.coefficients(cut, cutBoostDb);
        lpRight.coefficients(cut, cutBoostDb);
        hpRight.coefficients(cut, cutBoostDb);
        lastCutoff = cut;
        lastResonance = cutBoostDb;
    }
    float lp = lpLeft.step(x);
    float hp = hpLeft.step(x);
    return lp - hp;
}

// Uses the coefficients that left() last stored; only the histories belong to this side.
float RefStage::right(float x) {
    float lp = lpRight.step(x);
    float hp = hpRight.step(x);
    return lp - hp;
}

ReferenceModel::ReferenceModel(int maxDelayFrames)
    : maxDelay(maxDelayFrames), delay(size_t(maxDelayFrames), 0.0f),
      writeIndex(maxDelayFrames - 1) {
    // These starting edges matter even though render replaces them: a call with no frames, or one
    // that passes through, leaves them in place, and sameState compares them.
    eq.edges(880, 5000);
}

namespace {
bool finite(const RefFilter& f) {
    for (double v : {f.a1, f.a2, f.a3, f.b1, f.b2, f.in1, f.in2, f.out1, f.out2})
        if (!std::isfinite(v)) return false;
    return true;
}
} // namespace

void ReferenceModel::render(const float (&p)[9], double sr, const std::vector<float>& inL,
                            const std::vector<float>& inR, std::vector<float>& outL,
                            std::vector<float>& outR) {
    const size_t frames = inL.size();
    outL.assign(frames, 0.0f);
    outR.assign(frames, 0.0f);
    // Returning here also skips the recovery and leaves the cached cutoffs untouched.
    if (frames == 0) return;

    // A target of 3200 and a width of 5200 give edges 5800 and 600. The sums are made in float and
    // only then truncated.
    float half = p[8] / 2.0f;
    float upperF = p[7] + half;
    float lowerF = p[7] - half;
    int U = truncated(upperF);
    int L = truncated(lowerF);
    if (double(U) > sr) U = truncated(sr);
    if (L <= 0) L = 0;
    // The float 0.04 lies just below 0.04, so at 44100 the product is 1763.99... and N is 1763.
    // The limits 1..maxDelay-1 keep the read slot apart from the one being written.
    int N = truncated(double(p[2]) * sr);
    if (N < 1)
        N = 1;
    else if (N >= maxDelay)
        N = maxDelay - 1;
    // The read position is derived afresh from writeIndex for each call. Both then advance
    // together, which keeps them N slots apart across block boundaries.
    int R = wrap((long long)writeIndex - N, maxDelay);
    // Truncation makes 0.5 count as off, while 1 and -1 both select pass-through.
    int S = truncated(p[0]);
    float I = p[1];
    if (I > 100.0f) I = 100.0f;
    if (I < 0.0f) I = 0.0f;
    // At intensity 95, v is about 0.05, wd about 0.224 and wx about 0.975; their squares add up to
    // 1. At 100 this form yields -0.0, not the 0.0 of a plain 1 - x.
    float v = float(-1.0 * (double(I) / 100.0 - 1.0));
    float wd = float(std::sqrt(double(v)));
    float wx = float(std::sqrt(1.0 - double(v)));

    for (size_t i = 0; i < frames; ++i) {
        // Pass-through touches neither the delay line nor the EQ and filter histories, so
        // processing later resumes where it stopped. Only the cached cutoffs are invalidated.
        if (S != 0) {
            treble.lastCutoff = treble.lastResonance = -1.0;
            bass.lastCutoff = bass.lastResonance = -1.0;
            outL[i] = inL[i];
            outR[i] = inR[i];
            continue;
        }
        float xL = inL[i], xR = inR[i];
        delay[size_t(writeIndex)] = xL;
        writeIndex = wrap((long long)writeIndex + 1, maxDelay);
        float d = delay[size_t(R)];
        R = wrap((long long)R + 1, maxDelay);
        float pp = wx * xL;
        float q0 = d * 0.2f;
        float q = q0 * wd;
        float s = pp + q;
        // The left mix is inverted here, so adding its mid band to the right input below subtracts
        // what the two sides share in that band.
        float e = -1.0f * s;
        eq.edges(L, U);
        // -25 dB is a factor of about 0.056, and 0 dB is exactly 1.
        eq.lowGain = std::exp(-25.0 * 0.11512925464970228);
        eq.midGain = std::exp(0.0 * 0.11512925464970228);
        eq.highGain = std::exp(-25.0 * 0.11512925464970228);
        float y = float(eq.step(double(e)));
        float m = y + xR;
        // Both left() calls come first because they refresh the coefficients that the right()
        // calls use. Both sides filter the same m, so from equal histories they give equal output.
        float left = bass.left(treble.left(m, p[5], p[6], sr), p[3], p[4], sr);
        float right = bass.right(treble.right(m));
        outL[i] = left;
        outR[i] = right;
    }

    // The recovery after a render call, with the same rules as the engine.
    bool bad = false;
    auto eqFinite = [&] {
        for (double x : {eq.lowPole[0], eq.lowPole[1], eq.lowPole[2], eq.lowPole[3], eq.highPole[0],
                         eq.highPole[1], eq.highPole[2], eq.highPole[3], eq.history[0],
                         eq.history[1], eq.history[2]})
            if (!std::isfinite(x)) return false;
        return true;
    };
    // Only the running state is cleared; the EQ's edges and gains stay, as the next processed
    // frame sets them again.
    if (!eqFinite()) {
        for (double& x : eq.lowPole)
            x = 0;
        for (double& x : eq.highPole)
            x = 0;
        for (double& x : eq.history)
            x = 0;
        bad = true;
    }
    for (RefStage* st : {&treble, &bass})
        for (RefFilter* f : {&st->lpLeft, &st->hpLeft, &st->lpRight, &st->hpRight})
            if (!finite(*f)) {
                // Just the affected filter loses its history. Its coefficients are replaced
                // through the invalidated cache below.
                f->in1 = f->in2 = f->out1 = f->out2 = 0;
                bad = true;
            }
    if (bad) {
        treble.lastCutoff = treble.lastResonance = -1.0;
        bass.lastCutoff = bass.lastResonance = -1.0;
        // Scanning only after a failure is enough: a non-finite left input also enters the EQ in
        // its own frame through wx * xL, so bad is set in the call that stored it.
        for (float& x : delay)
            if (!std::isfinite(x)) x = 0.0f;
    }
}

namespace {
// A template because the engine's filter is a different type with the same member names. Comparing
// bits separates -0.0 from 0.0, which == would treat as equal.
template <typename F>
::testing::AssertionResult sameFilter(const char* name, const RefFilter& r, const F& f) {
    const double mine[9] = {r.a1, r.a2, r.a3, r.b1, r.b2, r.in1, r.in2, r.out1, r.out2};
    const double theirs[9] = {f.a1, f.a2, f.a3, f.b1, f.b2, f.in1, f.in2, f.out1, f.out2};
    for (int i = 0; i < 9; ++i)
        if (bitsOf(mine[i]) != bitsOf(theirs[i]))
            return ::testing::AssertionFailure() << name << " field " << i + 1 << ": expected "
                                                 << mine[i] << ", got " << theirs[i];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameDouble(const char* name, double expected, double actual) {
    if (bitsOf(expected) == bitsOf(actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": expected " << expected << ", got " << actual;
}
} // namespace

::testing::AssertionResult sameState(const ReferenceModel& m, const EngineState& h) {
    if (m.writeIndex != h.mWriteIndex)
        return ::testing::AssertionFailure()
               << "write index: expected " << m.writeIndex << ", got " << h.mWriteIndex;
    const float* delay = h.mDelayBuffer.data();
    for (int i = 0; i < m.maxDelay; ++i)
        if (bitsOf(m.delay[size_t(i)]) != bitsOf(delay[i]))
            return ::testing::AssertionFailure() << "delay line differs at " << i;
    const auto& e = h.eq3;
    // The two arrays are matched by position, so their order must change together; history[0]
    // pairs with history1.
    const double expected[16] = {
        m.eq.lowCoef,     m.eq.lowPole[0],  m.eq.lowPole[1],  m.eq.lowPole[2],
        m.eq.lowPole[3],  m.eq.highCoef,    m.eq.highPole[0], m.eq.highPole[1],
        m.eq.highPole[2], m.eq.highPole[3], m.eq.history[0],  m.eq.history[1],
        m.eq.history[2],  m.eq.lowGain,     m.eq.midGain,     m.eq.highGain};
    const double actual[16] = {e.lowCoef,   e.lowPole0,  e.lowPole1,  e.lowPole2,
                               e.lowPole3,  e.highCoef,  e.highPole0, e.highPole1,
                               e.highPole2, e.highPole3, e.history1,  e.history2,
                               e.history3,  e.lowGain,   e.midGain,   e.highGain};
    for (int i = 0; i < 16; ++i)
        if (auto r =
                sameDouble(("EQ field " + std::to_string(i + 1)).c_str(), expected[i], actual[i]);
            !r)
            return r;
    // The list runs all twelve comparisons before the loop starts, and the first failure in list
    // order is returned.
    for (auto r :
         {sameFilter("treble low-pass left", m.treble.lpLeft, h.Lpf_left_trebCorrect),
          sameFilter("treble high-pass left", m.treble.hpLeft, h.Hpf_left_trebCorrect),
          sameFilter("treble low-pass right", m.treble.lpRight, h.Lpf_right_trebCorrect),
          sameFilter("treble high-pass right", m.treble.hpRight, h.Hpf_right_trebCorrect),
          sameFilter("bass low-pass left", m.bass.lpLeft, h.Lpf_left_bassCorrect),
          sameFilter("bass high-pass left", m.bass.hpLeft, h.Hpf_left_bassCorrect),
          sameFilter("bass low-pass right", m.bass.lpRight, h.Lpf_right_bassCorrect),
          sameFilter("bass high-pass right", m.bass.hpRight, h.Hpf_right_bassCorrect),
          sameDouble("treble cached cutoff", m.treble.lastCutoff, h.mLastCutoff_treb),
          sameDouble("treble cached resonance", m.treble.lastResonance, h.mLastResonance_treb),
          sameDouble("bass cached cutoff", m.bass.lastCutoff, h.mLastCutoff_bass),
          sameDouble("bass cached resonance", m.bass.lastResonance, h.mLastResonance_bass)})
        if (!r) return r;
    return ::testing::AssertionSuccess();
}
