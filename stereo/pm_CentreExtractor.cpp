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
// A fit held at that limit reads the bin as one part within the width; a centred part beside
// a panned one in the same bin reads so too (keys playing the voice's notes), and the fit
// then takes some of the panned part. Where the side's direction is known, the bin splits
// exactly: with gains (a, b), C = (b L - a R) / (b - a), which is M - c.D at the side's own
// c. The directions come from an azimuth histogram per band of 172 Hz over 3 s, of the
// frames' bins that read as a single source outside the width (real, positive cross term),
// as D. Barry, B. Lawlor and E. Coyle's azimuth plane (DAFx 2004) and the DUET histogram of
// A. Jourjine, S. Rickard and O. Yilmaz (above) find them; the two strongest cells are the
// sides, and a bin takes the one that leaves the least of it, against what each passes of a
// diffuse part (1/2 + 2 c^2 of its power); where the fit is not held, a side's slope is
// taken only in a bin one part leads in the frame (cross term real and positive to within
// 0.3 of the mean power), where it leaves less than the fit. On the stem mix the keys went
// from 4.9 to 3.9 dB down and the voice stayed 25.1 dB down, but the voice's reverb, which
// the split passes more of (6.8 times its power at the keys' pan), rose from 0.2 to 1.0 dB;
// with other seeds and the keys a tritone up, the keys from 6.1 to 1.4 dB down, the reverb
// from 0.3 to 1.5 dB up; a quarter of the fit's remainder in any bin instead of a lead gave
// 3.8 and 1.3 dB for 1.2 and 1.7 dB.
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

#include <kiss_fftr.h>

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
// The sides' directions: bands of 8 bins at 2048 points (172 Hz), 20 pan cells, readings
// averaged over 3 s. A frame's bin reads as one source when its channels' cross term is
// real and positive to within a tenth of their mean power; a cell is a side when it holds a
// tenth of its band's readings. No side is nearer the centre than Centre Width or this pan,
// where the split grows ill-conditioned.
constexpr std::uint32_t kDirectionBandBinsAt2048 = 8;
constexpr std::uint32_t kPanCells = 20;
constexpr float kDirectionSeconds = 3.0f;
constexpr float kOneSourceIncoherence = 0.1f;
constexpr float kSideShare = 0.1f;
constexpr float kNearestSidePan = 0.1f;
// Where the fit is not held at its limit, a side's slope may replace it only in a bin whose
// cross term is this near real and positive in the frame: one panned part leads it, and
// little of a diffuse part is there for the split to pass.
constexpr float kSplitIncoherence = 0.3f;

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
    kiss_fftr_cfg forward = nullptr, inverse = nullptr;
    std::vector<kiss_fft_cpx> key[2], in[2], centre;
    Transforms(std::uint32_t size) {
        forward = kiss_fftr_alloc(int(size), 0, nullptr, nullptr);
        inverse = kiss_fftr_alloc(int(size), 1, nullptr, nullptr);
        if (!forward || !inverse) {
            kiss_fftr_free(forward);
            kiss_fftr_free(inverse);
            throw std::bad_alloc();
        }
        for (auto* v : {&key[0], &key[1], &in[0], &in[1], &centre})
            v->assign(size / 2 + 1, kiss_fft_cpx{0, 0});
    }
    ~Transforms() {
        kiss_fftr_free(forward);
        kiss_fftr_free(inverse);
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
    mBandBins = kDirectionBandBinsAt2048 * size / 2048;
    mBands = (mBins + mBandBins - 1) / mBandBins;
    mDirectionKeep = float(std::exp(-double(mHop) / (kDirectionSeconds * sampleRate)));
    mCellBounds.resize(kPanCells - 1);
    for (std::uint32_t j = 1; j < kPanCells; ++j) {
        const double t = std::tan(std::numbers::pi / 2 * j / kPanCells);
        mCellBounds[j - 1] = float(t * t);
    }
    for (auto* v : {&mCellLL, &mCellRR})
        v->assign(std::size_t(mBands) * kPanCells, 0.0f);
    for (auto* v : {&mSideFit, &mSideNoise})
        v->assign(std::size_t(mBands) * 2, 0.0f);
    mSideCount.assign(mBands, 0);
    mSettingsChanged = true;
    reset();
}

void pm_CentreExtractor::reset() {
    for (auto* v : {&mFrame[0], &mFrame[1], &mKeyFrame[0], &mKeyFrame[1], &mAccum, &mOutHop[0],
                    &mOutHop[1], &mStatMD, &mStatDD, &mStatLL, &mStatRR})
        std::fill(v->begin(), v->end(), 0.0f);
    for (auto* v : {&mCellLL, &mCellRR})
        std::fill(v->begin(), v->end(), 0.0f);
    std::fill(mSideCount.begin(), mSideCount.end(), std::uint8_t(0));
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
    // A reading within the nearest side pan has |R|^2 / |L|^2 within tan^2((1 +- p) pi / 4).
    const double nearest = std::max<double>(width, kNearestSidePan);
    auto ratio = [](double pan) {
        const double t = std::tan((1 + std::clamp(pan, -1.0, 1.0)) * std::numbers::pi / 4);
        return float(t * t);
    };
    mCentreRatioLow = ratio(-nearest);
    mCentreRatioHigh = nearest >= 1 ? std::numeric_limits<float>::infinity() : ratio(nearest);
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
        kiss_fftr(t.forward, mWindowed.data(), t.key[c].data());
        if (keyed) {
            for (std::uint32_t n = 0; n < mSize; ++n)
                mWindowed[n] = mFrame[c][n] * mWindow[n];
            kiss_fftr(t.forward, mWindowed.data(), t.in[c].data());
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
        for (auto* v : {&mStatMD, &mStatDD, &mStatLL, &mStatRR, &mCellLL, &mCellRR})
            std::fill(v->begin(), v->end(), 0.0f);
        std::fill(mSideCount.begin(), mSideCount.end(), std::uint8_t(0));
    } else if (mLowBin < mEndBin && mGain > 0) {
        updateDirections();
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
            const bool central = std::fabs(fit) >= mFitLimit;
            fit = std::copysign(std::clamp(std::fabs(fit), kHardPanFit, mFitLimit), float(md));
            // A fit as steep as the limit reads the bin as one part nearer the centre than the
            // width's edge, which a centred part beside a known side gives as well: split it
            // along the side that leaves the least of the frame's bin, each measured against
            // what it passes of a diffuse part (1/2 + 2 c^2 of its power). Elsewhere a side's
            // slope replaces the fit only where one part leads the frame's bin (its cross term
            // near real and positive) and the slope leaves less of it than the fit.
            const std::uint32_t band = k / mBandBins;
            if (mSideCount[band] > 0) {
                float least = std::numeric_limits<float>::infinity();
                if (!central) {
                    const float l2 = keyL[k].r * keyL[k].r + keyL[k].i * keyL[k].i;
                    const float r2 = keyR[k].r * keyR[k].r + keyR[k].i * keyR[k].i;
                    const float re = keyL[k].r * keyR[k].r + keyL[k].i * keyR[k].i;
                    const float im = keyL[k].i * keyR[k].r - keyL[k].r * keyR[k].i;
                    const float r = km - fit * kd, i = kmi - fit * kdi;
                    least =
                        std::fabs(im) + std::max(0.0f, -re) > kSplitIncoherence * 0.5f * (l2 + r2)
                            ? 0.0f
                            : (r * r + i * i) / (0.5f + 2 * fit * fit);
                }
                for (std::uint32_t s = 0; s < mSideCount[band]; ++s) {
                    const float c = mSideFit[band * 2 + s];
                    const float r = km - c * kd, i = kmi - c * kdi;
                    const float e = (r * r + i * i) * mSideNoise[band * 2 + s];
                    if (e < least) {
                        least = e;
                        fit = c;
                    }
                }
            }
            const float g = mGain * weight;
            const float mr = 0.5f * (inL[k].r + inR[k].r), mi = 0.5f * (inL[k].i + inR[k].i);
            const float dr = inL[k].r - inR[k].r, di = inL[k].i - inR[k].i;
            t.centre[k].r = g * (mr - fit * dr);
            t.centre[k].i = g * (mi - fit * di);
        }
    }
    kiss_fftri(t.inverse, t.centre.data(), mCentre.data());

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

void pm_CentreExtractor::updateDirections() {
    // Only the band's bins read and use directions: a band that moves finds its new bins'
    // directions seconds old at most, and (below) the spectrum's far end costs nothing.
    const kiss_fft_cpx* keyL = mTransforms->key[0].data();
    const kiss_fft_cpx* keyR = mTransforms->key[1].data();
    const std::uint32_t firstBand = mLowBin / mBandBins, endBand = (mEndBin - 1) / mBandBins + 1;
    const float fresh = 1.0f - mDirectionKeep;
    for (std::size_t i = std::size_t(firstBand) * kPanCells; i < std::size_t(endBand) * kPanCells;
         ++i) {
        mCellLL[i] = Settle(mDirectionKeep * mCellLL[i]);
        mCellRR[i] = Settle(mDirectionKeep * mCellRR[i]);
    }
    for (std::uint32_t k = firstBand * mBandBins; k < std::min(endBand * mBandBins, mBins); ++k) {
        const float ll = keyL[k].r * keyL[k].r + keyL[k].i * keyL[k].i;
        const float rr = keyR[k].r * keyR[k].r + keyR[k].i * keyR[k].i;
        const float re = keyL[k].r * keyR[k].r + keyL[k].i * keyR[k].i;
        const float im = keyL[k].i * keyR[k].r - keyL[k].r * keyR[k].i;
        const float mean = 0.5f * (ll + rr);
        if (!(mean > 0)) continue;
        // One amplitude-panned source makes the cross term real and positive.
        if (std::fabs(im) + std::max(0.0f, -re) > kOneSourceIncoherence * mean) continue;
        if (rr > mCentreRatioLow * ll && rr < mCentreRatioHigh * ll) continue;
        std::uint32_t cell = 0;
        while (cell < kPanCells - 1 && rr > mCellBounds[cell] * ll)
            ++cell;
        const std::size_t at = std::size_t(k / mBandBins) * kPanCells + cell;
        mCellLL[at] += fresh * ll;
        mCellRR[at] += fresh * rr;
    }
    for (std::uint32_t band = firstBand; band < endBand; ++band) {
        const float* cl = mCellLL.data() + std::size_t(band) * kPanCells;
        const float* cr = mCellRR.data() + std::size_t(band) * kPanCells;
        float total = 0;
        std::uint32_t first = kPanCells, second = kPanCells;
        for (std::uint32_t j = 0; j < kPanCells; ++j) {
            const float w = cl[j] + cr[j];
            total += w;
            if (w > 0 && (first == kPanCells || w > cl[first] + cr[first])) first = j;
        }
        // The second side lies beyond the first's own spread into the cells beside it.
        for (std::uint32_t j = 0; j < kPanCells && first != kPanCells; ++j) {
            if (j + 1 >= first && j <= first + 1) continue;
            const float w = cl[j] + cr[j];
            if (w > 0 && (second == kPanCells || w > cl[second] + cr[second])) second = j;
        }
        std::uint32_t count = 0;
        for (std::uint32_t j : {first, second}) {
            if (j == kPanCells || !(cl[j] + cr[j] > kSideShare * total)) break;
            // The cell's direction is its readings' power-weighted one: for one source, its
            // gains exactly. Its slope c = (a + b) / (2 (a - b)), as for the fit.
            const float a = std::sqrt(cl[j]), b = std::sqrt(cr[j]);
            if (!(std::fabs(a - b) > 1e-6f * (a + b))) break;
            const float c = 0.5f * (a + b) / (a - b);
            mSideFit[band * 2 + count] = c;
            mSideNoise[band * 2 + count] = 1.0f / (0.5f + 2 * c * c);
            ++count;
        }
        mSideCount[band] = std::uint8_t(count);
    }
}
