// The centre extractor against what follows from its construction: a sine window at 50 %
// overlap (squares adding to 1), 2048 points at 44.1 kHz, a latency of 2047 frames, and an
// estimate that subtracts the same centre from both channels.
#include "guarded_buffer.h"
#include "stereo_test_signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <limits>

using namespace stereotest;
using hwtest::GuardedBuffer;

namespace {

constexpr double kRate = 44100;
constexpr std::size_t kFrames = 44100; // one second
constexpr std::size_t kLatency = 2047;

struct Extractor {
    pm_CentreExtractor x;
    explicit Extractor(double rate = kRate,
                       std::initializer_list<std::pair<std::uint32_t, float>> set = {}) {
        x.prepare(rate, 4096);
        for (auto [id, value] : set)
            EXPECT_TRUE(x.setParameter(id, value));
    }
};

// Steady state: from well after the start (every statistic settled) to the end.
constexpr std::size_t kSteady = 3 * 2048;

Stereo centred(const Signal& s) {
    return {s, s};
}

// Whole band, as wide as the spectrum at 32 kHz, everything counting as centre.
const std::initializer_list<std::pair<std::uint32_t, float>> kEverything = {
    {kStereoParam_LowFrequency, 0.0f},
    {kStereoParam_HighFrequency, 20000.0f},
    {kStereoParam_CentreWidth, 100.0f},
    {kStereoParam_Output, float(kStereoOutput_Isolate)}};

TEST(CentreExtractor, LatencyIsTheFrameLessOneAtEveryRate) {
    const std::pair<double, std::uint32_t> cases[] = {
        {44100, 2048}, {48000, 2048}, {88200, 4096}, {96000, 4096}, {192000, 8192}};
    for (auto [rate, size] : cases) {
        Extractor e(rate);
        EXPECT_EQ(e.x.frameSize(), size) << rate;
        EXPECT_EQ(e.x.latencyFrames(), size - 1) << rate;
    }
}

TEST(CentreExtractor, StrengthZeroGivesTheInputBackExactlyLatencyFramesLater) {
    Extractor e(kRate, {{kStereoParam_Strength, 0.0f}});
    const Stereo in{sum(noise(kFrames, 1), sine(440, kRate, kFrames)), noise(kFrames, 2)};
    const Stereo out = run(e.x, in);
    // Nothing is subtracted, so the input comes back as it went in.
    EXPECT_LT(residualDb(out.left, in.left, kLatency, kLatency, kFrames), -120);
    EXPECT_LT(residualDb(out.right, in.right, kLatency, kLatency, kFrames), -120);
}

TEST(CentreExtractor, AnalysisAndSynthesisAloneReconstructBelowMinus120Db) {
    // At 32 kHz the band 0-20000 Hz holds every bin: Isolate of a centred signal is the
    // transform's round trip and nothing else.
    Extractor e(32000, kEverything);
    const Signal s = noise(kFrames, 3);
    const Stereo out = run(e.x, centred(s));
    EXPECT_LT(residualDb(out.left, s, kLatency, kLatency, kFrames), -120);
    EXPECT_LT(residualDb(out.right, s, kLatency, kLatency, kFrames), -120);
}

TEST(CentreExtractor, RemoveAndIsolateAddUpToTheInput) {
    Extractor remove, isolate(kRate, {{kStereoParam_Output, float(kStereoOutput_Isolate)}});
    // A centred voice-like part, a part panned a fifth left and decorrelated noise.
    const Signal voice = sum(sine(300, kRate, kFrames), sine(1250, kRate, kFrames, 0.2));
    const Signal panned = noise(kFrames, 4);
    const Stereo in{sum(sum(voice, scaled(panned, 0.809)), noise(kFrames, 5, 0.05)),
                    sum(sum(voice, scaled(panned, 0.588)), noise(kFrames, 6, 0.05))};
    const Stereo r = run(remove.x, in), i = run(isolate.x, in);
    EXPECT_LT(residualDb(sum(r.left, i.left), in.left, kLatency, 0, kFrames), -120);
    EXPECT_LT(residualDb(sum(r.right, i.right), in.right, kLatency, 0, kFrames), -120);
    // And it did remove something: the null is not that of a pass-through.
    EXPECT_GT(power(i.left, kSteady, kFrames), 1e-3);
}

TEST(CentreExtractor, CentredSineInTheBandIsRemovedBy60DbOrMore) {
    // For a centred input the side is zero in every bin, so the estimate is the mid itself
    // in the band and nothing outside: what remains is the sine window's leakage beyond the
    // band's low edge, 41 bins from 1 kHz. That window's spectrum falls as 1 / (4 d^2 - 1)
    // at d bins, so the remainder holds sum over d >= 41 of 1 / (16 d^4), against about
    // 1.2 for the whole: about -65 dB.
    Extractor e;
    const Signal s = sine(1000, kRate, kFrames);
    const Stereo out = run(e.x, centred(s));
    const double db = 10 * std::log10(power(out.left, kSteady, kFrames) /
                                      power(s, kSteady - kLatency, kFrames - kLatency));
    EXPECT_LT(db, -60);
    EXPECT_EQ(out.left, out.right);
}

TEST(CentreExtractor, StrengthScalesWhatIsRemoved) {
    // Half the strength subtracts half the centre: the sine comes out at half its amplitude.
    Extractor e(kRate, {{kStereoParam_Strength, 50.0f}});
    const Signal s = sine(1000, kRate, kFrames);
    const Stereo out = run(e.x, centred(s));
    const double db = 10 * std::log10(power(out.left, kSteady, kFrames) /
                                      power(s, kSteady - kLatency, kFrames - kLatency));
    EXPECT_NEAR(db, 20 * std::log10(0.5), 0.01);
}

TEST(CentreExtractor, SourcesPannedOutsideTheWidthPassUntouched) {
    // One source at pan p has a level difference of exactly sin(pi p / 2) in every bin, so
    // any pan beyond Centre Width (30 %) gets no weight from the averages. Where a frame's own
    // pan still counts it (up to twice the width), the fit is the source's own, whose
    // subtraction leaves nothing: either way nothing is subtracted.
    const double pans[] = {-1.0, 1.0, -0.5, 0.45, 0.75};
    for (double pan : pans) {
        Extractor e;
        const double theta = (pan + 1) * std::numbers::pi / 4;
        const Signal s = sum(sine(1000, kRate, kFrames), noise(kFrames, 7, 0.1));
        // A hard pan leaves the other side exactly silent.
        const Stereo in{scaled(s, pan == 1 ? 0.0 : std::cos(theta)),
                        scaled(s, pan == -1 ? 0.0 : std::sin(theta))};
        const Stereo out = run(e.x, in);
        for (auto [o, i] : {std::pair{&out.left, &in.left}, std::pair{&out.right, &in.right}}) {
            if (power(*i, 0, kFrames) < 1e-12) {
                EXPECT_EQ(power(*o, 0, kFrames), 0.0) << pan;
                continue;
            }
            EXPECT_LT(residualDb(*o, *i, kLatency, 0, kFrames), -120) << pan;
        }
    }
}

TEST(CentreExtractor, HardPannedSineKeepsItsPlaceBesideARemovedCentredOne) {
    Extractor e;
    const Signal voice = sine(1000, kRate, kFrames), guitar = sine(3100, kRate, kFrames, 0.3);
    const Stereo out = run(e.x, {sum(voice, guitar), voice});
    // The guitar is left on the left at its level, beside the centre's remainder (below
    // -60 dB, as above) and what the bins between the two sines share; the right, which held
    // only the centre, is all but silent.
    const double guitarDb = 10 * std::log10(power(out.left, kSteady, kFrames) /
                                            power(guitar, kSteady - kLatency, kFrames - kLatency));
    EXPECT_NEAR(guitarDb, 0.0, 0.05);
    EXPECT_LT(residualDb(out.left, guitar, kLatency, kSteady, kFrames), -50);
    EXPECT_LT(10 * std::log10(power(out.right, kSteady, kFrames) / power(voice, 0, kFrames)), -55);
}

TEST(CentreExtractor, ACentredSineIsRemovedAsSoonAsItLeadsItsBins) {
    // A hard-left sine hands its frequency over to a centred one. Averages over 100 ms still
    // read the bins as panned for several hops after, but every frame that starts after the
    // switch holds L = R exactly: its own pan is the centre, the side is zero, and the whole
    // mid goes, leaving the window's leakage beyond the band's edge (below -60 dB, as in the
    // centred sine's test) from the first sample those frames alone make.
    Extractor e;
    constexpr std::size_t onset = 22050;
    const Signal s = sine(1000, kRate, kFrames);
    Stereo in{s, Signal(kFrames, 0.0f)};
    for (std::size_t n = onset; n < kFrames; ++n)
        in.right[n] = s[n];
    const Stereo out = run(e.x, in);
    // Output at n carries input n - kLatency, made of frames starting from n - 2 kLatency on.
    const std::size_t from = onset + 2 * kLatency, to = from + 4096;
    const double db =
        10 * std::log10(power(out.left, from, to) / power(s, from - kLatency, to - kLatency));
    EXPECT_LT(db, -60);
    EXPECT_LT(10 *
                  std::log10(power(out.right, from, to) / power(s, from - kLatency, to - kLatency)),
              -60);
}

TEST(CentreExtractor, CentredContentOutsideTheBandIsKept) {
    // 30 Hz lies 4.6 bins below the band's first bin (129 Hz): the leakage the band takes
    // from it, by the same 1 / (4 d^2 - 1), is about -46 dB, which moves its level by at
    // most 0.05 dB. 15 kHz lies 325 bins above 8 kHz: nothing measurable leaks.
    Extractor low, high;
    const Signal bass = sine(30, kRate, kFrames), air = sine(15000, kRate, kFrames);
    const Stereo outLow = run(low.x, centred(bass)), outHigh = run(high.x, centred(air));
    const double lowDb = 10 * std::log10(power(outLow.left, kSteady, kFrames) /
                                         power(bass, kSteady - kLatency, kFrames - kLatency));
    EXPECT_NEAR(lowDb, 0.0, 0.1);
    EXPECT_LT(residualDb(outHigh.left, air, kLatency, kSteady, kFrames), -80);
}

TEST(CentreExtractor, AnEmptyBandRemovesNothing) {
    Extractor e(kRate,
                {{kStereoParam_LowFrequency, 5000.0f}, {kStereoParam_HighFrequency, 4000.0f}});
    const Signal s = sine(4500, kRate, kFrames);
    const Stereo out = run(e.x, centred(s));
    EXPECT_LT(residualDb(out.left, s, kLatency, 0, kFrames), -120);
}

TEST(CentreExtractor, AnImpulseComesOutExactlyLatencyFramesLater) {
    constexpr std::size_t at = 1234;
    for (double rate : {44100.0, 96000.0}) {
        // Passed through (hard left) and resynthesised (centred, Isolate over every bin).
        // (Resynthesised at 32 kHz, where the band can hold every bin.)
        Extractor kept(rate), isolated(32000, kEverything);
        const std::size_t frames = 4 * kept.x.frameSize() + at;
        Signal impulse(frames, 0.0f);
        impulse[at] = 1.0f;
        const Stereo a = run(kept.x, {impulse, Signal(frames, 0.0f)});
        const std::size_t latency = kept.x.latencyFrames();
        for (std::size_t n = 0; n < frames; ++n)
            ASSERT_EQ(a.left[n], n == at + latency ? 1.0f : 0.0f) << rate << " frame " << n;

        const Stereo b = run(isolated.x, centred(impulse));
        const std::size_t latencyB = isolated.x.latencyFrames();
        for (std::size_t n = 0; n < frames; ++n)
            ASSERT_NEAR(b.left[n], n == at + latencyB ? 1.0f : 0.0f, 1e-5) << rate << " " << n;
    }
}

// A mix of everything the estimate weighs: centred tones, a part panned near the centre,
// one panned outside the width, decorrelated noise.
Stereo busyMix(std::size_t frames) {
    const Signal voice = sum(sine(220, kRate, frames), noise(frames, 11, 0.1));
    const Signal near = noise(frames, 12, 0.2), far = sine(2500, kRate, frames, 0.2);
    return {sum(sum(voice, scaled(near, 0.75)), sum(scaled(far, 0.2), noise(frames, 13, 0.02))),
            sum(sum(voice, scaled(near, 0.66)), sum(scaled(far, 0.98), noise(frames, 14, 0.02)))};
}

TEST(CentreExtractor, OutputDoesNotDependOnHowTheInputIsCut) {
    const std::size_t frames = 30000;
    const Stereo in = busyMix(frames);
    Extractor whole;
    const Stereo reference = run(whole.x, in);

    const std::vector<std::uint32_t> cuts[] = {
        {1}, {7}, {511}, {512}, {513}, {2047}, {2048}, {4096}, {1, 2046, 3, 9000, 64, 1}};
    for (const auto& pattern : cuts) {
        Extractor e;
        GuardedBuffer l(in.left), r(in.right); // in place, as hosts often render
        std::size_t done = 0, i = 0;
        while (done < frames) {
            const std::uint32_t n =
                std::uint32_t(std::min<std::size_t>(pattern[i++ % pattern.size()], frames - done));
            e.x.process(l.data() + done, r.data() + done, l.data() + done, r.data() + done, n);
            done += n;
        }
        EXPECT_TRUE(l.guardsIntact() && r.guardsIntact());
        EXPECT_EQ(l.samples(), reference.left) << "cut by " << pattern[0];
        EXPECT_EQ(r.samples(), reference.right) << "cut by " << pattern[0];
    }
}

TEST(CentreExtractor, ChangingOutputCrossesOverOneHop) {
    // Set between hops, the change reaches the next frame: its hop goes linearly from Remove
    // to Isolate, (1 - u) Remove + u Isolate with u = (i + 1) / hop, and then Isolate stays.
    const std::size_t frames = 30000, hop = 1024, at = 10 * hop;
    const Stereo in = busyMix(frames);
    Extractor remove, isolate(kRate, {{kStereoParam_Output, float(kStereoOutput_Isolate)}});
    const Stereo r = run(remove.x, in), i = run(isolate.x, in);
    Extractor e;
    Stereo out{Signal(frames), Signal(frames)};
    e.x.process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), at);
    e.x.setParameter(kStereoParam_Output, float(kStereoOutput_Isolate));
    e.x.process(in.left.data() + at, in.right.data() + at, out.left.data() + at,
                out.right.data() + at, std::uint32_t(frames - at));
    const std::size_t start = at + hop - 1; // the next frame completes here
    for (std::size_t n = 0; n < frames; ++n) {
        double u = n < start ? 0.0 : n >= start + hop ? 1.0 : double(n - start + 1) / hop;
        ASSERT_NEAR(out.left[n], (1 - u) * r.left[n] + u * i.left[n], 1e-6) << n;
        ASSERT_NEAR(out.right[n], (1 - u) * r.right[n] + u * i.right[n], 1e-6) << n;
    }
}

TEST(CentreExtractor, ResetForgetsEverything) {
    const Stereo in = busyMix(20000);
    Extractor fresh, used;
    run(used.x, busyMix(7777));
    used.x.reset();
    EXPECT_EQ(run(used.x, in).left, run(fresh.x, in).left);
}

TEST(CentreExtractor, KeyedByItsOwnInputIsTheSameAsProcess) {
    const std::size_t frames = 20000;
    const Stereo in = busyMix(frames);
    Extractor plain, keyed;
    const Stereo a = run(plain.x, in);
    Stereo b{Signal(frames), Signal(frames)};
    keyed.x.processKeyed(in.left.data(), in.right.data(), in.left.data(), in.right.data(),
                         b.left.data(), b.right.data(), std::uint32_t(frames));
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(CentreExtractor, KeyedSharesOfTheStemsAddUpToTheMix) {
    // For one key the estimate is linear in what it is applied to.
    const std::size_t frames = 20000;
    const Stereo mix = busyMix(frames);
    const Stereo part{noise(frames, 21), sine(700, kRate, frames)};
    const Stereo rest{[&] {
                          Signal s(mix.left);
                          for (std::size_t n = 0; n < frames; ++n)
                              s[n] -= part.left[n];
                          return s;
                      }(),
                      [&] {
                          Signal s(mix.right);
                          for (std::size_t n = 0; n < frames; ++n)
                              s[n] -= part.right[n];
                          return s;
                      }()};
    auto keyed = [&](const Stereo& in) {
        Extractor e;
        Stereo out{Signal(frames), Signal(frames)};
        e.x.processKeyed(mix.left.data(), mix.right.data(), in.left.data(), in.right.data(),
                         out.left.data(), out.right.data(), std::uint32_t(frames));
        return out;
    };
    const Stereo whole = keyed(mix), a = keyed(part), b = keyed(rest);
    EXPECT_LT(residualDb(sum(a.left, b.left), whole.left, 0, 0, frames), -100);
    EXPECT_LT(residualDb(sum(a.right, b.right), whole.right, 0, 0, frames), -100);
}

TEST(CentreExtractor, ParametersAreClampedAndBadOnesRefused) {
    pm_CentreExtractor x;
    for (std::uint32_t id = 0; id < kStereoParameterCount; ++id)
        EXPECT_EQ(x.parameter(id), kStereoParameterRanges[id].defaultValue);
    EXPECT_EQ(x.parameter(kStereoParam_LowFrequency), 120.0f);
    EXPECT_EQ(x.parameter(kStereoParam_HighFrequency), 8000.0f);
    EXPECT_EQ(x.parameter(kStereoParam_Strength), 100.0f);
    EXPECT_EQ(x.parameter(kStereoParam_Output), float(kStereoOutput_Remove));

    EXPECT_FALSE(x.setParameter(kStereoParameterCount, 1.0f));
    EXPECT_FALSE(x.setParameter(kStereoParam_Strength, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(x.parameter(kStereoParam_Strength), 100.0f);
    EXPECT_TRUE(x.setParameter(kStereoParam_Strength, 250.0f));
    EXPECT_EQ(x.parameter(kStereoParam_Strength), 100.0f);
    EXPECT_TRUE(x.setParameter(kStereoParam_Smoothing, -std::numeric_limits<float>::infinity()));
    EXPECT_EQ(x.parameter(kStereoParam_Smoothing), 0.0f);
    EXPECT_TRUE(x.setParameter(kStereoParam_Output, 0.7f));
    EXPECT_EQ(x.parameter(kStereoParam_Output), float(kStereoOutput_Isolate));
}

TEST(CentreExtractor, PrepareRefusesARateOrSizeItCannotUse) {
    pm_CentreExtractor x;
    EXPECT_THROW(x.prepare(0, 512), std::invalid_argument);
    EXPECT_THROW(x.prepare(-44100, 512), std::invalid_argument);
    EXPECT_THROW(x.prepare(std::numeric_limits<double>::quiet_NaN(), 512), std::invalid_argument);
    EXPECT_THROW(x.prepare(44100, 0), std::invalid_argument);
    // So low that a bin of the transform has no width (the rate over 2048 points is 0): the
    // band's lower edge in bins would be 0 / 0.
    EXPECT_THROW(x.prepare(std::numeric_limits<double>::denorm_min(), 512), std::invalid_argument);
    // A failed prepare leaves a prepared extractor as it was.
    x.prepare(48000, 512);
    EXPECT_THROW(x.prepare(0, 512), std::invalid_argument);
    EXPECT_EQ(x.sampleRate(), 48000);
    EXPECT_EQ(x.latencyFrames(), 2047u);
}

TEST(CentreExtractor, SilenceAfterSoundReachesNoSubnormalNumber) {
    // The averages decay by a constant factor each hop; unchecked, a minute of silence takes
    // them through the subnormal range, which the underflow flag records.
    Extractor e;
    run(e.x, busyMix(kFrames));
    const Stereo silence{Signal(60 * kFrames, 0.0f), Signal(60 * kFrames, 0.0f)};
    std::feclearexcept(FE_ALL_EXCEPT);
    const Stereo out = run(e.x, silence);
    EXPECT_FALSE(std::fetestexcept(FE_UNDERFLOW));
    EXPECT_EQ(out.left[out.left.size() - 1], 0.0f);
}

TEST(CentreExtractor, InputThatIsNotANumberPassesAndIsForgotten) {
    Extractor e;
    const std::size_t frames = 30000;
    Stereo in = busyMix(frames);
    in.left[5000] = std::numeric_limits<float>::quiet_NaN();
    const Stereo out = run(e.x, in);
    // Once the frames that held it are out, the output is finite again.
    for (std::size_t n = 5000 + 2 * 2048 + kLatency; n < frames; ++n)
        ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << n;
}

} // namespace
