// The estimate, per bin k of a frame, with M = (L + R) / 2 and D = L - R:
//
// A part panned to the centre is in M and not in D. An amplitude-panned part with gains
// (a, b) is in M as c.D with the real c = (a + b) / (2 (a - b)), so M - c.D is the centre
// alone when one panned part shares the bin with it. c is the least-squares fit of M on D
// over a neighbourhood in time and frequency, Re<M D*> / <|D|^2>, from recursively averaged
// cross-spectra as in C. Avendano and J.-M. Jot, "A frequency-domain approach to multichannel
// upmix", J. Audio Eng. Soc. 52(7/8), 2004. A panned source has |c| >= 1/2 (1/2 at a hard
// pan); a smaller fit means decorrelated ambience in the side, and is held at 1/2. A fit
// steeper than a source at the width's edge gives is held there (see updateSettings).
//
// Which bins hold the voice at all comes from the same averages: the inter-channel level
// difference |<|L|^2> - <|R|^2>| / (<|L|^2> + <|R|^2>), which is sin(pi p / 2) for a single
// source at pan p, gives a pan index in the manner of C. Avendano, "Frequency-domain source
// identification and manipulation in stereo mixes for enhancement, suppression and
// re-panning applications", IEEE WASPAA 2003; a window over it (Centre Width) weighs the
// subtraction. The level difference leaves out the phase, so a voice with its decorrelated
// reverb still reads as the centre.
//
// Those averages lag: for several hops after a voice takes a bin over from a panned part
// they still read it as panned, and the voice passes. So each frame's own pan can add
// weight. Where one source leads a bin of a frame (the disjointness of A. Jourjine,
// S. Rickard and O. Yilmaz, "Blind separation of disjoint orthogonal signals: demixing N
// sources from 2 mixtures", ICASSP 2000; an azimuth per bin and frame as in D. Barry,
// B. Lawlor and E. Coyle, "Sound source separation: azimuth discrimination and
// resynthesis", DAFx 2004), |D| / (2 |M|) is tan(pi p / 4) for its pan p, phase included: a
// bin whose channels differ in phase reads wider than its levels say. That pan's window
// reaches 1.5 and 2 times Centre Width. A single panned part it lets in is cancelled by its
// own fit; two panned parts sharing a bin rarely read that central in level and phase at
// once. On the stem mix the voice went from 19.8 to 25.1 dB down and the keys' loss from 4.1
// to 4.9 dB, where a wider Centre Width alone gave 25.9 dB for 6.1; re-panned (guitar 0.6,
// keys -0.5, hats -0.8) the voice went from 20.8 to 26.9 dB down, and the panned parts'
// L/R balances moved up to 0.45 dB further than before (2.3 dB at most, against 1.9).
//
// Measured there and not kept: a fit over 20 ms (keys 0.8 dB better, but panned parts moved
// up to 0.7 dB further in their L/R balance on a re-panned mix); weights from the channels'
// coherence or from the fitted centre's power (the same trade of voice against keys).
//
// The transform: a sine (square-root Hann) window for analysis and synthesis at 50 %
// overlap, whose squares add to exactly 1 at every sample, so analysis and synthesis alone
// reconstruct perfectly. 2048 points at 44.1 and 48 kHz: 46 ms resolves a sung voice's
// harmonics (21.5 Hz bins) and follows its syllables; 4096 took the voice 1.1 dB further
// down on the stem mix and the keys 0.1 dB less, for twice the latency (93 ms). 75 %
// overlap measured within 0.3 dB on the stem mix at half the speed (about 160x realtime
// against 380x on one core); the statistics are averaged over time anyway. Only the
// centre estimate is resynthesised, once for both channels, and taken from the input delayed
// by the same latency: three transforms a frame, not four, and Remove + Isolate is the input
// by construction.
#include "pm_CentreExtractor.h"

#include "pm_RealFFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <stdexcept>

namespace {

constexpr std::uint32_t kOverlap = 2;
// The sine window's squares at 50 % overlap add to this at every sample.
constexpr float kOverlapSum = 1.0f;
constexpr float kLongestSmoothingSeconds = 0.2f;
constexpr float kWidestSmoothingBinsAt2048 = 4.0f;
// The smallest |c| an amplitude-panned source gives (a hard pan).
constexpr float kHardPanFit = 0.5f;
// The window over a bin's pan in this frame alone, in shares of Centre Width.
constexpr float kNowFullShare = 1.5f, kNowZeroShare = 2.0f;

// Statistics decaying through silence would reach subnormal numbers, whose arithmetic is
// many times slower on x86: below a power of -300 dB they are silence.
float Settle(float x) {
    return std::fabs(x) < 1e-30f ? 0.0f : x;
}

std::uint32_t FrameSizeFor(double sampleRate) {
    if (sampleRate < 64000) return 2048;
    if (sampleRate < 128000) return 4096;
    return 8192;
}

} // namespace

struct pm_CentreExtractor::Transforms {
    pm_RealFFT forward, inverse;
    std::vector<kiss_fft_cpx> key[2], in[2], centre;
    Transforms(std::uint32_t size) : forward(size, false), inverse(size, true) {
        for (auto* v : {&key[0], &key[1], &in[0], &in[1], &centre})
            v->assign(size / 2 + 1, kiss_fft_cpx{0, 0});
    }
};

pm_CentreExtractor::pm_CentreExtractor() {
    for (std::uint32_t id = 0; id < kStereoParameterCount; ++id)
        mValues[id] = kStereoParameterRanges[id].defaultValue;
}

pm_CentreExtractor::~pm_CentreExtractor() = default;

void pm_CentreExtractor::prepare(double sampleRate, std::uint32_t maxFrames) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0)
        throw std::invalid_argument("sample rate must be finite and positive");
    if (maxFrames == 0) throw std::invalid_argument("maxFrames must be at least 1");
    const std::uint32_t size = FrameSizeFor(sampleRate);
    // The band's edges are placed in bins of this width: a rate so low that it is 0 places none.
    if (!(sampleRate / size > 0))
        throw std::invalid_argument("sample rate too low for the transform's bins");
    auto transforms = std::make_unique<Transforms>(size);

    mSampleRate = sampleRate;
    mMaxFrames = maxFrames;
    mSize = size;
    mHop = size / kOverlap;
    mBins = size / 2 + 1;
    mTransforms = std::move(transforms);
    mWindow.resize(size);
    for (std::uint32_t n = 0; n < size; ++n)
        mWindow[n] = float(std::sin(std::numbers::pi * (n + 0.5) / size));
    for (auto* v :
         {&mFrame[0], &mFrame[1], &mKeyFrame[0], &mKeyFrame[1], &mWindowed, &mCentre, &mAccum})
        v->assign(size, 0.0f);
    for (auto& hop : mOutHop)
        hop.assign(mHop, 0.0f);
    for (auto* v : {&mStatMD, &mStatDD, &mStatLL, &mStatRR})
        v->assign(mBins, 0.0f);
    mSettingsChanged = true;
    reset();
}

void pm_CentreExtractor::reset() {
    for (auto* v : {&mFrame[0], &mFrame[1], &mKeyFrame[0], &mKeyFrame[1], &mAccum, &mOutHop[0],
                    &mOutHop[1], &mStatMD, &mStatDD, &mStatLL, &mStatRR})
        std::fill(v->begin(), v->end(), 0.0f);
    mPos = mSize - mHop;
    mStarted = false;
}

bool pm_CentreExtractor::setParameter(std::uint32_t id, float value) {
    if (id >= kStereoParameterCount || std::isnan(value)) return false;
    const StereoParameterRange& range = kStereoParameterRanges[id];
    value = std::clamp(value, range.min, range.max);
    if (id == kStereoParam_Output) value = std::round(value);
    mValues[id] = value;
    mSettingsChanged = true;
    return true;
}

float pm_CentreExtractor::parameter(std::uint32_t id) const {
    return id < kStereoParameterCount ? mValues[id] : 0.0f;
}

void pm_CentreExtractor::updateSettings() {
    mSettingsChanged = false;
    const double binHz = mSampleRate / mSize;
    const double low = mValues[kStereoParam_LowFrequency];
    const double high = std::min<double>(mValues[kStereoParam_HighFrequency], mSampleRate / 2);
    mLowBin = std::uint32_t(std::min<double>(std::ceil(low / binHz), mBins));
    mEndBin =
        high > low ? std::uint32_t(std::min<double>(std::floor(high / binHz) + 1, mBins)) : mLowBin;
    mEndBin = std::max(mEndBin, mLowBin);

    const float smoothing = mValues[kStereoParam_Smoothing] / 100.0f;
    const double seconds = smoothing * kLongestSmoothingSeconds;
    mKeep = seconds > 0 ? float(std::exp(-double(mHop) / (seconds * mSampleRate))) : 0.0f;
    mRadius = std::uint32_t(std::lround(smoothing * kWidestSmoothingBinsAt2048 * mSize / 2048));

    const float width = mValues[kStereoParam_CentreWidth] / 100.0f;
    mZeroPan = width;
    mFullPan = width * (2.0f / 3.0f);
    // One frame's pan p is compared as |D|^2 / |M|^2 = 4 tan^2(pi p / 4), without an arc
    // tangent, outside its window's slope.
    mNowFullPan = width * kNowFullShare;
    mNowZeroPan = width * kNowZeroShare;
    auto sideMid = [](double pan) {
        const double t = std::tan(std::min(pan, 1.999) * std::numbers::pi / 4);
        return float(4 * t * t);
    };
    mFullSideMid = sideMid(mNowFullPan);
    mZeroSideMid = width > 0 ? sideMid(mNowZeroPan) : 0.0f;
    // A source nearer the centre than the width's edge counts as the voice: no need to keep
    // it, so no fit steeper than its c = cot(pi p / 4) / 2. Where the side is faint beside
    // the mid, a fit that steep is noise, and would subtract the noise times the side.
    mFitLimit = width > 0 ? float(0.5 / std::tan(width * std::numbers::pi / 4))
                          : std::numeric_limits<float>::infinity();
    // The inverse transform leaves a factor of mSize; the windows' overlap, kOverlapSum.
    mGain = mValues[kStereoParam_Strength] / 100.0f / (float(mSize) * kOverlapSum);
    mIsolate = mValues[kStereoParam_Output] >= 0.5f;
}

void pm_CentreExtractor::process(const float* inL, const float* inR, float* outL, float* outR,
                                 std::uint32_t frames) {
    run(inL, inR, inL, inR, outL, outR, frames, false);
}

void pm_CentreExtractor::processKeyed(const float* keyL, const float* keyR, const float* inL,
                                      const float* inR, float* outL, float* outR,
                                      std::uint32_t frames) {
    run(keyL, keyR, inL, inR, outL, outR, frames, true);
}

void pm_CentreExtractor::run(const float* keyL, const float* keyR, const float* inL,
                             const float* inR, float* outL, float* outR, std::uint32_t frames,
                             bool keyed) {
    const float* in[2] = {inL, inR};
    const float* key[2] = {keyL, keyR};
    float* out[2] = {outL, outR};
    std::uint32_t done = 0;
    while (done < frames) {
        const std::uint32_t n = std::min(frames - done, mSize - mPos);
        const bool completes = mPos + n == mSize;
        // The hop's output for a frame that does not complete it; the completing frame's
        // comes from the hop that completing makes.
        const std::uint32_t read = mPos + 1 + mHop - mSize;
        const std::uint32_t before = completes ? n - 1 : n;
        for (int c = 0; c < 2; ++c) {
            // Read before writing: the output may be the input's memory.
            std::copy_n(in[c] + done, n, mFrame[c].data() + mPos);
            if (keyed) std::copy_n(key[c] + done, n, mKeyFrame[c].data() + mPos);
            std::copy_n(mOutHop[c].data() + read, before, out[c] + done);
        }
        if (completes) {
            processFrame(keyed);
            for (int c = 0; c < 2; ++c) {
                out[c][done + n - 1] = mOutHop[c][0];
                std::memmove(mFrame[c].data(), mFrame[c].data() + mHop,
                             (mSize - mHop) * sizeof(float));
                if (keyed)
                    std::memmove(mKeyFrame[c].data(), mKeyFrame[c].data() + mHop,
                                 (mSize - mHop) * sizeof(float));
            }
            mPos = mSize - mHop;
        } else {
            mPos += n;
        }
        done += n;
    }
}

void pm_CentreExtractor::processFrame(bool keyed) {
    if (mSettingsChanged) updateSettings();
    Transforms& t = *mTransforms;
    const std::vector<float>* analysed = keyed ? mKeyFrame : mFrame;
    for (int c = 0; c < 2; ++c) {
        for (std::uint32_t n = 0; n < mSize; ++n)
            mWindowed[n] = analysed[c][n] * mWindow[n];
        t.forward.forward(mWindowed.data(), t.key[c].data());
        if (keyed) {
            for (std::uint32_t n = 0; n < mSize; ++n)
                mWindowed[n] = mFrame[c][n] * mWindow[n];
            t.forward.forward(mWindowed.data(), t.in[c].data());
        }
    }
    const kiss_fft_cpx* keyL = t.key[0].data();
    const kiss_fft_cpx* keyR = t.key[1].data();
    const kiss_fft_cpx* inL = keyed ? t.in[0].data() : keyL;
    const kiss_fft_cpx* inR = keyed ? t.in[1].data() : keyR;

    // Every bin's statistics move on, in the band or not, so that a band that moves finds
    // them current.
    const float fresh = 1.0f - mKeep;
    float power = 0;
    for (std::uint32_t k = 0; k < mBins; ++k) {
        const float mr = 0.5f * (keyL[k].r + keyR[k].r), mi = 0.5f * (keyL[k].i + keyR[k].i);
        const float dr = keyL[k].r - keyR[k].r, di = keyL[k].i - keyR[k].i;
        const float ll = keyL[k].r * keyL[k].r + keyL[k].i * keyL[k].i;
        const float rr = keyR[k].r * keyR[k].r + keyR[k].i * keyR[k].i;
        power += ll + rr;
        mStatMD[k] = Settle(mKeep * mStatMD[k] + fresh * (mr * dr + mi * di));
        mStatDD[k] = Settle(mKeep * mStatDD[k] + fresh * (dr * dr + di * di));
        mStatLL[k] = Settle(mKeep * mStatLL[k] + fresh * ll);
        mStatRR[k] = Settle(mKeep * mStatRR[k] + fresh * rr);
    }
    std::fill(t.centre.begin(), t.centre.end(), kiss_fft_cpx{0, 0});
    if (!std::isfinite(power)) {
        // Input that is not a number passes through as it came, and is forgotten.
        for (auto* v : {&mStatMD, &mStatDD, &mStatLL, &mStatRR})
            std::fill(v->begin(), v->end(), 0.0f);
    } else if (mLowBin < mEndBin && mGain > 0) {
        // Sums over [k - mRadius, k + mRadius] within the spectrum, slid along the band.
        double md = 0, dd = 0, ll = 0, rr = 0;
        auto add = [&](std::uint32_t k, double sign) {
            md += sign * mStatMD[k];
            dd += sign * mStatDD[k];
            ll += sign * mStatLL[k];
            rr += sign * mStatRR[k];
        };
        const std::uint32_t first = mLowBin > mRadius ? mLowBin - mRadius : 0;
        for (std::uint32_t k = first; k < std::min(mLowBin + mRadius, mBins); ++k)
            add(k, 1);
        const float panScale = float(2 / std::numbers::pi);
        for (std::uint32_t k = mLowBin; k < mEndBin; ++k) {
            if (k + mRadius < mBins) add(k + mRadius, 1);
            if (k >= mRadius + 1 && k - mRadius - 1 >= first) add(k - mRadius - 1, -1);
            const double total = ll + rr;
            if (!(total > 0)) continue;
            const float difference = float(std::min(1.0, std::fabs(ll - rr) / total));
            const float pan = panScale * std::asin(difference);
            float weight;
            if (pan <= mFullPan)
                weight = 1;
            else if (pan >= mZeroPan)
                weight = 0;
            else
                weight = (mZeroPan - pan) / (mZeroPan - mFullPan);
            // This frame's own pan, phase included, can only add weight.
            const float km = 0.5f * (keyL[k].r + keyR[k].r), kmi = 0.5f * (keyL[k].i + keyR[k].i);
            const float kd = keyL[k].r - keyR[k].r, kdi = keyL[k].i - keyR[k].i;
            const float side = kd * kd + kdi * kdi, mid = km * km + kmi * kmi;
            if (weight < 1 && side < mZeroSideMid * mid) {
                float now = 1;
                if (side > mFullSideMid * mid) {
                    const float p = panScale * 2 * std::atan(0.5f * std::sqrt(side / mid));
                    now = (mNowZeroPan - p) / (mNowZeroPan - mNowFullPan);
                }
                weight = std::max(weight, now);
            }
            if (weight == 0) continue;
            float fit = dd > 0 ? float(md / dd) : 0.0f;
            fit = std::copysign(std::clamp(std::fabs(fit), kHardPanFit, mFitLimit), float(md));
            const float g = mGain * weight;
            const float mr = 0.5f * (inL[k].r + inR[k].r), mi = 0.5f * (inL[k].i + inR[k].i);
            const float dr = inL[k].r - inR[k].r, di = inL[k].i - inR[k].i;
            t.centre[k].r = g * (mr - fit * dr);
            t.centre[k].i = g * (mi - fit * di);
        }
    }
    t.inverse.inverse(t.centre.data(), mCentre.data());

    for (std::uint32_t n = 0; n < mSize; ++n)
        mAccum[n] += mCentre[n] * mWindow[n];
    // Remove is the input less the centre, Isolate the centre; a change between the two is
    // crossed over one hop, (1 - u) Remove + u Isolate, rather than switched.
    // The first frame since a reset has nothing to cross from.
    const float to = mIsolate ? 1.0f : 0.0f, from = mStarted ? mIsolateShown : to;
    mStarted = true;
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < mHop; ++i) {
            const float u = from == to ? to : from + (to - from) * float(i + 1) / float(mHop);
            mOutHop[c][i] = u == 0   ? mFrame[c][i] - mAccum[i]
                            : u == 1 ? mAccum[i]
                                     : (1 - u) * mFrame[c][i] + (2 * u - 1) * mAccum[i];
        }
    mIsolateShown = to;
    std::memmove(mAccum.data(), mAccum.data() + mHop, (mSize - mHop) * sizeof(float));
    std::fill(mAccum.begin() + (mSize - mHop), mAccum.end(), 0.0f);
}
