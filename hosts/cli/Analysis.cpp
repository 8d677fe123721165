// The analysis behind `hushwell analyze`: a short-time Fourier transform of both channels
// (kissfft's real transform), statistics per octave band, and the rules that turn them into
// an outlook and settings for each effect.
#include "Analysis.h"

#include "session/CommandError.h"

#include "pm_RealFFT.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace hwcli {
using hwsession::Failure;
namespace {

constexpr double kPi = 3.14159265358979323846;

// Octave bands centred on 1000 * 2^i Hz, edges half an octave either side; the names are
// the nominal ones (IEC 61260).
constexpr std::array<double, 10> kNominalCentres = {31.5, 63,   125,  250,  500,
                                                    1000, 2000, 4000, 8000, 16000};
constexpr int kLowestOctave = -5; // 31.25 Hz

// The cross- and auto-spectra of each bin are averaged over time with this time constant
// before the similarity is taken: one frame alone makes any bin look coherent.
constexpr double kSmoothingSeconds = 0.1;

// A centred source sits within this level difference of the two channels for half weight.
constexpr double kHalfWeightDb = 3.0;

// The width of the window on the similarity: the similarity of one coherent source whose
// channels differ by kHalfWeightDb gets half weight.
double SimilarityWidth() {
    const double r = std::pow(10.0, kHalfWeightDb / 20.0);
    const double similarity = 2 * r / (1 + r * r);
    return (1 - similarity) / std::sqrt(2 * std::log(2.0));
}

// The first effect's ranges and its delayed copy's weight (the engine's 0.2).
constexpr double kTargetMin = 500, kTargetMax = 10000, kWidthMin = 20, kWidthMax = 12000;
constexpr double kDelayedWeight = 0.2;

std::string Whole(double v) {
    return std::to_string(std::int64_t(std::llround(v)));
}

std::string Percent(double share) {
    return std::to_string(int(std::lround(share * 100))) + " %";
}

std::string Hz(double v) {
    return Whole(v) + " Hz";
}

std::string TwoPlaces(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// The bands loud enough to judge: within kQuietBandDb of the loudest.
std::vector<const BandResult*> SoundingBands(const AnalysisResult& result) {
    double loudest = 0;
    for (const BandResult& band : result.bands)
        loudest = std::max(loudest, band.energy);
    const double quiet = loudest * std::pow(10.0, -kQuietBandDb / 10);
    std::vector<const BandResult*> sounding;
    for (const BandResult& band : result.bands)
        if (band.energy > 0 && band.energy >= quiet) sounding.push_back(&band);
    return sounding;
}

// Those of them in the voice range.
std::vector<const BandResult*> VoiceBands(const AnalysisResult& result) {
    std::vector<const BandResult*> voice;
    for (const BandResult* band : SoundingBands(result))
        if (band->centreHz >= kVoiceLowestCentre && band->centreHz <= kVoiceHighestCentre)
            voice.push_back(band);
    return voice;
}

// The share of the band's coherent energy within kNearCentrePan of the centre.
double NearCentreShare(const BandResult& band) {
    double near = 0, total = 0;
    for (std::size_t step = 0; step < band.panned.size(); ++step) {
        total += band.panned[step];
        if (double(step + 1) / double(band.panned.size()) <= kNearCentrePan + 1e-9)
            near += band.panned[step];
    }
    return total > 0 ? near / total : 0;
}

} // namespace

struct StereoAnalysis::State {
    int rate = 0, channels = 0, length = 0, hop = 0;
    double lambda = 0, width = 0;
    std::unique_ptr<pm_RealFFT> fft;
    std::vector<float> window, left, right, frame;
    std::vector<kiss_fft_cpx> spectrumL, spectrumR;
    std::vector<double> phiLL, phiRR, phiLR, phiLRi; // the smoothed spectra of each bin
    std::vector<int> bandOf;                         // each bin's band, -1: none
    std::vector<BandResult> bands;
    struct Sums {
        double ll = 0, rr = 0, lr = 0, centred = 0, smoothed = 0, centredL = 0, centredR = 0;
        std::array<double, 20> panned{};
    };
    std::vector<Sums> sums;
    std::size_t filled = 0;  // samples in left/right
    std::int64_t frames = 0; // of the file, given to add
    std::int64_t pushed = 0; // into the frame buffer, padding included
};

int StereoAnalysis::FrameLength(int sampleRate) {
    const double ideal = double(sampleRate) * 4096.0 / 44100.0;
    return 1 << int(std::lround(std::log2(std::max(ideal, 256.0))));
}

StereoAnalysis::StereoAnalysis(int sampleRate, int channels) : mState(std::make_unique<State>()) {
    State& s = *mState;
    s.rate = sampleRate;
    s.channels = channels;
    s.length = FrameLength(sampleRate);
    // Hann at a quarter of its length: its squares add up to 1.5 at every sample, so the
    // frames' energy is the signal's times a constant.
    s.hop = s.length / 4;
    s.lambda = std::exp(-double(s.hop) / (kSmoothingSeconds * sampleRate));
    s.width = SimilarityWidth();
    try {
        s.fft = std::make_unique<pm_RealFFT>(std::uint32_t(s.length), false);
    } catch (const std::bad_alloc&) {
        throw Failure("analyze: out of memory for the transform");
    } catch (const std::runtime_error& e) {
        throw Failure(std::string("analyze: ") + e.what());
    }
    s.window.resize(std::size_t(s.length));
    for (int n = 0; n < s.length; ++n)
        s.window[std::size_t(n)] = float(0.5 - 0.5 * std::cos(2 * kPi * n / s.length));
    s.left.assign(std::size_t(s.length), 0.0f);
    s.right.assign(std::size_t(s.length), 0.0f);
    s.frame.resize(std::size_t(s.length));
    const std::size_t bins = std::size_t(s.length / 2 + 1);
    s.spectrumL.resize(bins);
    s.spectrumR.resize(bins);
    s.phiLL.assign(bins, 0.0);
    s.phiRR.assign(bins, 0.0);
    s.phiLR.assign(bins, 0.0);
    s.phiLRi.assign(bins, 0.0);
    s.bandOf.assign(bins, -1);

    const double nyquist = sampleRate / 2.0;
    for (std::size_t i = 0; i < kNominalCentres.size(); ++i) {
        const double centre = 1000.0 * std::pow(2.0, double(kLowestOctave) + double(i));
        BandResult band;
        band.centreHz = kNominalCentres[i];
        band.lowHz = centre / std::sqrt(2.0);
        band.highHz = std::min(centre * std::sqrt(2.0), nyquist);
        if (band.lowHz >= nyquist) break;
        int count = 0;
        for (std::size_t k = 1; k < bins; ++k) {
            const double f = double(k) * sampleRate / s.length;
            const bool top = k == bins - 1 && band.highHz == nyquist;
            if (f >= band.lowHz && (f < band.highHz || top)) {
                s.bandOf[k] = int(s.bands.size());
                ++count;
            }
        }
        if (count) s.bands.push_back(band);
    }
    s.sums.resize(s.bands.size());
    // Leading silence, so that the first samples lie under as many frames as all others.
    s.filled = std::size_t(s.length - s.hop);
    s.pushed = s.length - s.hop;
}

StereoAnalysis::~StereoAnalysis() = default;

int StereoAnalysis::frameLength() const {
    return mState->length;
}

void StereoAnalysis::add(const float* left, const float* right, std::size_t frames) {
    mState->frames += std::int64_t(frames);
    push(left, right, frames);
}

void StereoAnalysis::push(const float* left, const float* right, std::size_t frames) {
    State& s = *mState;
    while (frames) {
        const std::size_t n = std::min(frames, std::size_t(s.length) - s.filled);
        if (left) {
            std::memcpy(&s.left[s.filled], left, n * sizeof(float));
            std::memcpy(&s.right[s.filled], right, n * sizeof(float));
            left += n;
            right += n;
        } else {
            std::fill_n(&s.left[s.filled], n, 0.0f);
            std::fill_n(&s.right[s.filled], n, 0.0f);
        }
        s.filled += n;
        s.pushed += std::int64_t(n);
        frames -= n;
        if (s.filled == std::size_t(s.length)) {
            analyseFrame();
            const std::size_t keep = std::size_t(s.length - s.hop);
            std::memmove(s.left.data(), s.left.data() + s.hop, keep * sizeof(float));
            std::memmove(s.right.data(), s.right.data() + s.hop, keep * sizeof(float));
            s.filled = keep;
        }
    }
}

// Per bin, with the cross- and auto-spectra Phi averaged over time: the inter-channel
// similarity of Avendano and Jot ("A frequency-domain approach to multichannel upmix",
// J. Audio Eng. Soc. 52(7/8), 2004), psi = 2 |Phi_LR| / (Phi_LL + Phi_RR), is 1 for a source
// panned exactly to the centre, 2 gL gR / (gL^2 + gR^2) for one panned with gains gL, gR, and
// near 0 for independent channels. Two measures follow from it:
// - The centred energy: with L = c + nL and R = c + nR, where nL and nR are unrelated to c
//   and to each other, Re Phi_LR is the power of the common part c; it cannot exceed the
//   weaker channel's. So 2 min(Re Phi_LR, Phi_LL, Phi_RR) is the energy of the component the
//   channels share in phase, which is what cancelling L - R removes. It is summed with its
//   sign, so that independent noise averages out rather than leaving a bias; sound in
//   opposite phase counts against.
// - Whether a bin is dominated by centred sound: a Gaussian window on 1 - psi (their
//   centre-extraction window on the panning index), half at a 3 dB level difference; the
//   centred content's balance between the channels is read in those bins.
// And where the coherence |Phi_LR|^2 / (Phi_LL Phi_RR) says one source dominates a bin, the
// channels' level ratio is that source's pan.
void StereoAnalysis::analyseFrame() {
    State& s = *mState;
    for (int n = 0; n < s.length; ++n)
        s.frame[std::size_t(n)] = s.left[std::size_t(n)] * s.window[std::size_t(n)];
    s.fft->forward(s.frame.data(), s.spectrumL.data());
    for (int n = 0; n < s.length; ++n)
        s.frame[std::size_t(n)] = s.right[std::size_t(n)] * s.window[std::size_t(n)];
    s.fft->forward(s.frame.data(), s.spectrumR.data());
    const double keep = s.lambda, take = 1 - s.lambda;
    const double twoWidthSquared = 2 * s.width * s.width;
    const std::size_t last = s.spectrumL.size() - 1;
    for (std::size_t k = 1; k <= last; ++k) {
        const int b = s.bandOf[k];
        if (b < 0) continue;
        const kiss_fft_cpx l = s.spectrumL[k], r = s.spectrumR[k];
        const double ll = double(l.r) * l.r + double(l.i) * l.i;
        const double rr = double(r.r) * r.r + double(r.i) * r.i;
        const double lr = double(l.r) * r.r + double(l.i) * r.i;
        s.phiLL[k] = keep * s.phiLL[k] + take * ll;
        s.phiRR[k] = keep * s.phiRR[k] + take * rr;
        s.phiLR[k] = keep * s.phiLR[k] + take * lr;
        s.phiLRi[k] = keep * s.phiLRi[k] + take * (double(l.i) * r.r - double(l.r) * r.i);
        const double total = s.phiLL[k] + s.phiRR[k];
        double weight = 0;
        if (total > 0) {
            const double psi = 2 * std::max(0.0, s.phiLR[k]) / total;
            weight = std::exp(-(1 - psi) * (1 - psi) / twoWidthSquared);
        }
        const double common = std::min({s.phiLR[k], s.phiLL[k], s.phiRR[k]});
        // The one-sided spectrum holds every bin but the last twice.
        const double twice = k == last ? 1.0 : 2.0;
        State::Sums& sum = s.sums[std::size_t(b)];
        sum.ll += twice * ll;
        sum.rr += twice * rr;
        sum.lr += twice * lr;
        sum.centred += twice * 2 * common;
        sum.smoothed += twice * total;
        sum.centredL += twice * weight * ll;
        sum.centredR += twice * weight * rr;
        // Where one source dominates, the level ratio of the channels is its pan.
        const double cross = s.phiLR[k] * s.phiLR[k] + s.phiLRi[k] * s.phiLRi[k];
        if (cross >= kOneSourceCoherence * s.phiLL[k] * s.phiRR[k] && cross > 0) {
            const double theta = std::atan(std::sqrt(s.phiRR[k] / s.phiLL[k]));
            const double pan = std::fabs(4 * theta / kPi - 1);
            sum.panned[std::min<std::size_t>(19, std::size_t(pan * 20))] += twice * (ll + rr);
        }
    }
}

AnalysisResult StereoAnalysis::finish(const std::string& name) {
    State& s = *mState;
    if (s.frames < s.length)
        throw Failure(name + ": " + std::to_string(s.frames) +
                      " frames is shorter than one analysis frame (" + std::to_string(s.length) +
                      " frames at " + std::to_string(s.rate) + " Hz)");
    // Trailing silence until the last sample has passed under all its frames.
    const std::int64_t lastSample = s.length - s.hop + s.frames - 1;
    const std::int64_t end = (lastSample / s.hop) * s.hop + s.length;
    if (end > s.pushed) push(nullptr, nullptr, std::size_t(end - s.pushed));

    AnalysisResult result;
    result.sampleRate = s.rate;
    result.channels = s.channels;
    result.frames = s.frames;
    result.frameLength = s.length;
    result.hop = s.hop;
    // Parseval: the frames' squared spectra add up to length * 1.5 * the signal's squares.
    const double scale = 1.0 / (double(s.length) * 1.5 * double(s.frames) * 2.0);
    double ll = 0, rr = 0, lr = 0, centred = 0, smoothed = 0;
    for (std::size_t b = 0; b < s.bands.size(); ++b) {
        const State::Sums& sum = s.sums[b];
        BandResult band = s.bands[b];
        band.energy = (sum.ll + sum.rr) * scale;
        band.centredShare = sum.smoothed > 0 ? std::clamp(sum.centred / sum.smoothed, 0.0, 1.0) : 0;
        if (sum.ll > 0 && sum.rr > 0)
            band.correlation = std::clamp(sum.lr / std::sqrt(sum.ll * sum.rr), -1.0, 1.0);
        band.centredLeft = sum.centredL * scale;
        band.centredRight = sum.centredR * scale;
        for (std::size_t i = 0; i < band.panned.size(); ++i)
            band.panned[i] = sum.panned[i] * scale;
        ll += sum.ll;
        rr += sum.rr;
        lr += sum.lr;
        centred += sum.centred;
        smoothed += sum.smoothed;
        result.bands.push_back(band);
    }
    result.energy = (ll + rr) * scale;
    if (!std::isfinite(result.energy))
        throw Failure(name + ": samples too large to analyse (the transform overflows)");
    result.centredShare = smoothed > 0 ? std::clamp(centred / smoothed, 0.0, 1.0) : 0;
    if (ll > 0 && rr > 0) result.correlation = std::clamp(lr / std::sqrt(ll * rr), -1.0, 1.0);
    for (BandResult& band : result.bands)
        band.energyShare = result.energy > 0 ? band.energy / result.energy : 0;
    for (const BandResult* band : VoiceBands(result))
        if (band->centredShare >= kFlagCentredShare && NearCentreShare(*band) >= kNearCentreShare)
            result.bands[std::size_t(band - result.bands.data())].centred = true;
    return result;
}

double LevelDb(double energy) {
    return 10 * std::log10(energy);
}

const char* OutlookWords(Outlook outlook) {
    switch (outlook) {
    case Outlook::Likely:
        return "likely to work";
    case Outlook::Partly:
        return "may work partly";
    case Outlook::WillNot:
        return "will not work";
    }
    return "";
}

const char* OutlookKey(Outlook outlook) {
    switch (outlook) {
    case Outlook::Likely:
        return "likely";
    case Outlook::Partly:
        return "partly";
    case Outlook::WillNot:
        return "will-not";
    }
    return "";
}

const char* FindingKey(Finding finding) {
    switch (finding) {
    case Finding::CentredVoice:
        return "centred-voice";
    case Finding::SpreadCentre:
        return "spread-centre";
    case Finding::MonoFile:
        return "mono-file";
    case Finding::Silent:
        return "silent";
    case Finding::DualMono:
        return "dual-mono";
    case Finding::OneSignal:
        return "one-signal";
    case Finding::Wide:
        return "wide";
    }
    return "";
}

namespace {

// The first effect cancels the centre between Target - Width / 2 and Target + Width / 2;
// the smallest band it can set that holds low to high.
std::pair<double, double> TargetAndWidth(double low, double high) {
    const double target = std::clamp((low + high) / 2, kTargetMin, kTargetMax);
    const double width = 2 * std::max(target - low, high - target);
    return {target, std::clamp(width, kWidthMin, kWidthMax)};
}

// Its output in the band is R - wx L - 0.2 wd L(delayed), wx = sqrt(I / 100) and
// wd = sqrt(1 - I / 100). For centred content whose right channel is r times its left, and
// a delayed copy unrelated to the present, what is left is (r - wx)^2 + 0.04 (1 - wx^2)
// times the left's energy, least at wx = r / 0.96; wx cannot pass 1.
double Intensity(double centredLeft, double centredRight) {
    if (!(centredLeft > 0)) return 100;
    const double r = std::sqrt(centredRight / centredLeft);
    const double wx = std::min(1.0, r / (1 - kDelayedWeight * kDelayedWeight));
    return 100 * wx * wx;
}

// hushwell Stereo's Centre Width counts a source as the voice with full weight up to two
// thirds of the width, and not at all from the width on. The centred content's estimates
// spread with the sound mixed into its bins: the width reaches 1.5 times the pan below which
// 90 % of the coherent energy lies, and stops short of the nearest source panned beyond that
// which holds kNearSourceShare of it, so that the source keeps its place.
double CentreWidth(const std::array<double, 20>& panned) {
    double total = 0;
    for (double v : panned)
        total += v;
    if (!(total > 0)) return kStereoCentreWidth;
    std::size_t edge = 0; // the step holding the 90th percentile
    for (double sum = panned[0]; sum < 0.9 * total && edge + 1 < panned.size();)
        sum += panned[++edge];
    const double cluster = 5.0 * double(edge + 1); // its upper edge, in percent
    double width = std::clamp(1.5 * cluster, 10.0, 50.0);
    for (std::size_t step = edge + 1; step < panned.size(); ++step)
        if (panned[step] >= kNearSourceShare * total) {
            width = std::min(width, std::max(10.0, 5.0 * double(step)));
            break;
        }
    return width;
}

struct SpanFigures {
    double centredLeft = 0, centredRight = 0;
    std::array<double, 20> panned{};
    double coherentShare = 0; // of the span's energy, in bins one source dominates
};

void AddEffects(Advice& advice, const SpanFigures& span) {
    EffectAdvice first{"hushwell", "", advice.outlook, "", {}};
    EffectAdvice second{"hushwell Stereo", "--effect stereo", advice.outlook, "", {}};
    if (advice.outlook == Outlook::WillNot) {
        first.note = "nothing in the song can be cancelled without taking the rest with it";
        second.note = first.note;
    } else {
        first.note = "cancels the centre of its band; its output is mono (both channels carry "
                     "the same signal), and centred instruments in the band go too";
        second.note = "removes the centred part of each frequency in its band; panned "
                      "instruments keep their place in the stereo image";
        const auto [target, width] = TargetAndWidth(*advice.lowHz, *advice.highHz);
        first.settings = {{"Target", Whole(target)},
                          {"Width", Whole(width)},
                          {"Intensity", Whole(Intensity(span.centredLeft, span.centredRight))}};
        // Smoothing: more where little of the band is one source at a time (reverb, many
        // parts at once), whose estimates need longer averages to hold still.
        const double smoothing = span.coherentShare >= 0.5 ? kStereoSmoothing : 70.0;
        const double centreWidth = CentreWidth(span.panned);
        second.settings = {{"Low Frequency", Whole(*advice.lowHz)},
                           {"High Frequency", Whole(*advice.highHz)},
                           {"Strength", "100"},
                           {"Centre Width", Whole(centreWidth)},
                           {"Smoothing", Whole(smoothing)},
                           {"Output", "Remove"}};
    }
    advice.effects = {first, second};
}

} // namespace

Advice Advise(const AnalysisResult& result) {
    Advice advice;
    auto finishWith = [&](Outlook outlook, Finding finding, std::string reason) {
        advice.outlook = outlook;
        advice.finding = finding;
        advice.reason = std::move(reason);
    };
    const std::vector<const BandResult*> sounding = SoundingBands(result);
    const std::vector<const BandResult*> voice = VoiceBands(result);
    const BandResult* most = nullptr;
    for (const BandResult* band : voice)
        if (!most || band->centredShare > most->centredShare) most = band;
    const std::string correlation =
        result.correlation ? TwoPlaces(*result.correlation) : "undefined";

    if (result.channels == 1) {
        finishWith(Outlook::WillNot, Finding::MonoFile,
                   "a mono file has no stereo image: its one signal is all centre, and removing "
                   "the centre removes everything");
    } else if (!(result.energy > 1e-12)) {
        finishWith(Outlook::WillNot, Finding::Silent, "the file is silent");
    } else if (std::all_of(sounding.begin(), sounding.end(), [](const BandResult* b) {
                   return b->centredShare >= kDualMonoCentredShare;
               })) {
        finishWith(Outlook::WillNot, Finding::DualMono,
                   "every band is at least " + Percent(kDualMonoCentredShare) + " centred (" +
                       Percent(result.centredShare) +
                       " of the energy): both channels carry the same signal (dual mono), so "
                       "removing the centre removes everything");
    } else if (std::all_of(sounding.begin(), sounding.end(), [](const BandResult* b) {
                   // A band that sounds in one channel only has no correlation.
                   return !b->correlation || std::fabs(*b->correlation) >= kOneSignalCorrelation;
               })) {
        finishWith(Outlook::WillNot, Finding::OneSignal,
                   "in every band the channels are correlated " + TwoPlaces(kOneSignalCorrelation) +
                       " or more, or one is silent (overall " + correlation +
                       "): they carry one signal, panned or with one channel inverted, and "
                       "nothing of it can be taken away alone");
    } else if (!most || most->centredShare < kPartlyCentredShare) {
        finishWith(Outlook::WillNot, Finding::Wide,
                   most ? "a wide or decorrelated mix: at most " + Percent(most->centredShare) +
                              " of a band from 177 Hz to 11 kHz is centred (correlation " +
                              correlation + "): there is no centred voice to remove"
                        : "nothing sounds between 177 Hz and 11 kHz, where a voice would be");
    }
    if (!advice.reason.empty()) {
        AddEffects(advice, {});
        return advice;
    }

    // The suggestions span the flagged bands, or else those centred enough to try.
    const bool flagged =
        std::any_of(voice.begin(), voice.end(), [](const BandResult* b) { return b->centred; });
    SpanFigures figures;
    double energy = 0, centredEnergy = 0, coherent = 0;
    for (const BandResult* band : voice) {
        if (flagged ? !band->centred : band->centredShare < kPartlyCentredShare) continue;
        if (!advice.lowHz) advice.lowHz = band->lowHz;
        advice.highHz = band->highHz;
    }
    for (const BandResult& band : result.bands) {
        if (band.centreHz < kVoiceLowestCentre || band.lowHz < *advice.lowHz ||
            band.highHz > *advice.highHz)
            continue;
        figures.centredLeft += band.centredLeft;
        figures.centredRight += band.centredRight;
        for (std::size_t i = 0; i < band.panned.size(); ++i) {
            figures.panned[i] += band.panned[i];
            coherent += band.panned[i];
        }
        energy += band.energy;
        centredEnergy += band.energy * band.centredShare;
    }
    figures.coherentShare = energy > 0 ? coherent / energy : 0;
    const double share = energy > 0 ? centredEnergy / energy : 0;
    const std::string span = Hz(*advice.lowHz) + " to " + Hz(*advice.highHz);
    if (flagged)
        finishWith(Outlook::Likely, Finding::CentredVoice,
                   "from " + span + " a centred part stands out (" + Percent(share) +
                       " of the energy there), over off-centre sound that stays");
    else
        finishWith(Outlook::Partly, Finding::SpreadCentre,
                   "no band has a centred part that stands out; the most centred, " +
                       Hz(most->lowHz) + " to " + Hz(most->highHz) + ", has " +
                       Percent(most->centredShare) +
                       ", mixed with off-centre sound or shared by sources panned away from "
                       "the centre: it can be reduced only partly");
    AddEffects(advice, figures);
    return advice;
}

} // namespace hwcli
