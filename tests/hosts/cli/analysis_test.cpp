// The stereo analysis and its rules, on signals whose answer is known from how they are made:
// one signal in both channels, independent channels, a centred sine over panned noise.
#include "Analysis.h"

#include "session/CommandError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace hwcli;

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Stereo {
    std::vector<float> left, right;
};

std::vector<float> Noise(std::size_t frames, unsigned seed, double level) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, level);
    std::vector<float> out(frames);
    for (float& v : out)
        v = float(normal(random));
    return out;
}

std::vector<float> Sine(std::size_t frames, double hz, double amplitude) {
    std::vector<float> out(frames);
    for (std::size_t n = 0; n < frames; ++n)
        out[n] = float(amplitude * std::sin(2 * kPi * hz * double(n) / kRate));
    return out;
}

// Gains of a constant-power pan law: -1 hard left, 0 centre, +1 hard right.
std::pair<double, double> Pan(double position) {
    const double theta = (position + 1) * kPi / 4;
    return {std::cos(theta), std::sin(theta)};
}

// Adds `source` at `position`, or with the gains given.
void Place(Stereo& mix, const std::vector<float>& source, double gainL, double gainR) {
    mix.left.resize(source.size());
    mix.right.resize(source.size());
    for (std::size_t n = 0; n < source.size(); ++n) {
        mix.left[n] += float(gainL * source[n]);
        mix.right[n] += float(gainR * source[n]);
    }
}

AnalysisResult Analyse(const Stereo& s, int channels = 2, std::size_t block = 4096) {
    StereoAnalysis analysis(kRate, channels);
    for (std::size_t at = 0; at < s.left.size(); at += block) {
        const std::size_t n = std::min(block, s.left.size() - at);
        analysis.add(s.left.data() + at, s.right.data() + at, n);
    }
    return analysis.finish("test");
}

const BandResult& BandAt(const AnalysisResult& r, double centre) {
    for (const BandResult& b : r.bands)
        if (b.centreHz == centre) return b;
    throw std::runtime_error("no band at " + std::to_string(centre));
}

std::string Setting(const EffectAdvice& effect, const std::string& name) {
    for (const auto& [n, v] : effect.settings)
        if (n == name) return v;
    return "(none)";
}

constexpr std::size_t kFiveSeconds = 5 * kRate;

} // namespace

TEST(StereoAnalysis, OneSignalInBothChannelsIsAllCentredWithCorrelationOne) {
    Stereo same;
    Place(same, Noise(kFiveSeconds, 1, 0.1), 0.5, 0.5);
    for (int channels : {1, 2}) {
        const AnalysisResult r = Analyse(same, channels);
        ASSERT_EQ(r.bands.size(), 10u);
        for (const BandResult& b : r.bands) {
            EXPECT_DOUBLE_EQ(b.centredShare, 1.0) << b.centreHz;
            ASSERT_TRUE(b.correlation);
            EXPECT_NEAR(*b.correlation, 1.0, 1e-9) << b.centreHz;
        }
        // There is nothing but centre: removing it removes everything.
        const Advice advice = Advise(r);
        EXPECT_EQ(advice.finding, channels == 1 ? Finding::MonoFile : Finding::DualMono);
        ASSERT_EQ(advice.effects.size(), 2u);
        for (const EffectAdvice& e : advice.effects) {
            EXPECT_EQ(e.outlook, Outlook::WillNot) << e.effect;
            EXPECT_TRUE(e.settings.empty()) << e.effect;
        }
    }
}

TEST(StereoAnalysis, IndependentChannelsAreUncorrelatedAndHardlyCentred) {
    const Stereo wide{Noise(kFiveSeconds, 2, 0.1), Noise(kFiveSeconds, 3, 0.1)};
    const AnalysisResult r = Analyse(wide);
    // Both measures average Re(L R*) of independent bins, about zero with a spread of
    // 1 / sqrt(K) for K independent values: the bins of the band times the frames that
    // do not overlap much (one every half frame). Four of those spreads bound them.
    const double frames = double(kFiveSeconds) / (r.frameLength / 2);
    for (const BandResult& b : r.bands) {
        const double bins = (b.highHz - b.lowHz) / (double(kRate) / r.frameLength);
        const double bound = 4 / std::sqrt(bins * frames);
        EXPECT_LT(b.centredShare, bound) << b.centreHz;
        ASSERT_TRUE(b.correlation);
        EXPECT_LT(std::fabs(*b.correlation), bound) << b.centreHz;
    }
    EXPECT_LT(r.centredShare, 0.01);
    const Advice advice = Advise(r);
    EXPECT_EQ(advice.finding, Finding::Wide);
    EXPECT_EQ(advice.outlook, Outlook::WillNot);
}

// White noise at 0.1 RMS has -20 dBFS in all; a band holds its share of the spectrum.
TEST(StereoAnalysis, LevelsFollowParseval) {
    Stereo s;
    Place(s, Sine(kFiveSeconds, 1000, 0.5), std::sqrt(0.5), std::sqrt(0.5));
    const AnalysisResult r = Analyse(s);
    // A sine of amplitude a has a mean square of a^2 / 2 in each channel.
    EXPECT_NEAR(LevelDb(BandAt(r, 1000).energy),
                20 * std::log10(0.5 * std::sqrt(0.5) / std::sqrt(2.0)), 0.01);
    EXPECT_NEAR(BandAt(r, 1000).energyShare, 1.0, 1e-3);
    const Stereo wide{Noise(kFiveSeconds, 4, 0.1), Noise(kFiveSeconds, 5, 0.1)};
    const AnalysisResult w = Analyse(wide);
    // The bands cover 22.1 Hz to Nyquist of the 0 to 22050 Hz spectrum.
    EXPECT_NEAR(LevelDb(w.energy), 20 * std::log10(0.1) + 10 * std::log10(1 - 22.097 / 22050),
                0.05);
    const BandResult& octave = BandAt(w, 1000);
    const double share = (octave.highHz - octave.lowHz) / (22050 - 22.097);
    EXPECT_NEAR(octave.energyShare, share, 0.05 * share);
}

TEST(StereoAnalysis, ACentredSineOverPannedNoiseIsFoundInItsOctave) {
    Stereo s;
    Place(s, Sine(kFiveSeconds, 1000, 0.3), 1, 1);
    Place(s, Noise(kFiveSeconds, 6, 0.05), 1, 0); // hard left
    const auto [gl, gr] = Pan(0.8);
    Place(s, Noise(kFiveSeconds, 7, 0.05), gl, gr);
    const AnalysisResult r = Analyse(s);
    for (const BandResult& b : r.bands) {
        EXPECT_EQ(b.centred, b.centreHz == 1000) << b.centreHz;
        if (b.centreHz == 1000)
            EXPECT_GT(b.centredShare, 0.9);
        else
            // Only the right-panned noise's common part: 2 gL gR of its half of the band.
            EXPECT_LT(b.centredShare, gl * gr + 0.05) << b.centreHz;
    }
    const Advice advice = Advise(r);
    EXPECT_EQ(advice.finding, Finding::CentredVoice);
    ASSERT_TRUE(advice.lowHz && advice.highHz);
    EXPECT_NEAR(*advice.lowHz, 1000 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(*advice.highHz, 1000 * std::sqrt(2.0), 1e-9);
    ASSERT_EQ(advice.effects.size(), 2u);
    const EffectAdvice& first = advice.effects[0];
    const EffectAdvice& second = advice.effects[1];
    EXPECT_EQ(first.outlook, Outlook::Likely);
    EXPECT_EQ(second.outlook, Outlook::Likely);
    // The first effect's band is Target -+ Width / 2: 707.1 to 1414.2 Hz.
    EXPECT_EQ(Setting(first, "Target"), "1061");
    EXPECT_EQ(Setting(first, "Width"), "707");
    // An exactly balanced centre cancels deepest with the direct copy alone.
    EXPECT_EQ(Setting(first, "Intensity"), "100");
    EXPECT_EQ(Setting(second, "Low Frequency"), "707");
    EXPECT_EQ(Setting(second, "High Frequency"), "1414");
    // The sine is one source at the centre; the nearest panned one is far out (0.8).
    EXPECT_EQ(Setting(second, "Centre Width"), "10");
    EXPECT_EQ(Setting(second, "Strength"), "100");
    EXPECT_EQ(Setting(second, "Smoothing"), "50");
    EXPECT_EQ(Setting(second, "Output"), "Remove");
    EXPECT_EQ(second.option, "--effect stereo");
}

// The first effect leaves (r - wx)^2 + 0.04 (1 - wx^2) of a centred source whose right
// channel is r times its left: least at wx = r / 0.96, Intensity = 100 wx^2. Its Target cannot
// go below 500 Hz, so a band lower down is reached with a wider Width around 500.
TEST(StereoAnalysis, SuggestionsFollowTheCentredContentsBalanceAndTheRanges) {
    // Centre Width: 1.5 times the upper edge of the 5 % step the sine's pan falls in (7.3 %
    // of the way to the left for 1 dB, 1.5 % for 0.2 dB), 10 at the least.
    const struct {
        double hz, rightDb;
        const char *target, *width, *intensity, *centreWidth;
    } kCases[] = {
        {1000, -1.0, "1061", "707", "86", "15"}, // 100 * (0.8913 / 0.96)^2 = 86.2
        {1000, +1.0, "1061", "707", "100", "15"},
        {250, 0.0, "500", "646", "100", "10"},     // 2 * (500 - 176.8)
        {4000, -0.2, "4243", "2828", "100", "10"}, // 0.9772 / 0.96 > 1
    };
    for (const auto& c : kCases) {
        Stereo s;
        Place(s, Sine(kFiveSeconds, c.hz, 0.3), 1, std::pow(10.0, c.rightDb / 20));
        Place(s, Noise(kFiveSeconds, 8, 0.05), 1, 0);
        Place(s, Noise(kFiveSeconds, 9, 0.05), 0, 1);
        const Advice advice = Advise(Analyse(s));
        ASSERT_EQ(advice.outlook, Outlook::Likely) << c.hz << " " << advice.reason;
        const EffectAdvice& first = advice.effects[0];
        EXPECT_EQ(Setting(first, "Target"), c.target) << c.hz << " " << c.rightDb;
        EXPECT_EQ(Setting(first, "Width"), c.width) << c.hz << " " << c.rightDb;
        EXPECT_EQ(Setting(first, "Intensity"), c.intensity) << c.hz << " " << c.rightDb;
        EXPECT_EQ(Setting(advice.effects[1], "Centre Width"), c.centreWidth) << c.rightDb;
    }
}

// A sine panned a third of the way right shares 2 gL^2 = 47 % of its energy between the
// channels: centred by measure, but no centre a voice makes; the band is not flagged.
TEST(StereoAnalysis, APannedSourcesCommonPartIsNotTakenForTheVoice) {
    Stereo s;
    const auto [gl, gr] = Pan(0.35);
    Place(s, Sine(kFiveSeconds, 1000, 0.3), gl, gr);
    Place(s, Noise(kFiveSeconds, 13, 0.02), 1, 0);
    Place(s, Noise(kFiveSeconds, 14, 0.02), 0, 1);
    const AnalysisResult r = Analyse(s);
    const BandResult& octave = BandAt(r, 1000);
    EXPECT_NEAR(octave.centredShare, 2 * gl * gl, 0.02);
    EXPECT_FALSE(octave.centred);
    const Advice advice = Advise(r);
    EXPECT_EQ(advice.finding, Finding::SpreadCentre) << advice.reason;
    EXPECT_EQ(advice.outlook, Outlook::Partly);
}

TEST(StereoAnalysis, SignalsThatCannotBeSeparatedAreSaidSo) {
    const std::vector<float> noise = Noise(kFiveSeconds, 10, 0.1);
    const auto [gl, gr] = Pan(0.35);
    const struct {
        const char* label;
        double gainL, gainR;
        Finding finding;
    } kCases[] = {
        {"panned mono", gl, gr, Finding::OneSignal},
        {"one channel inverted", 0.5, -0.5, Finding::OneSignal},
        {"silence", 0, 0, Finding::Silent},
    };
    for (const auto& c : kCases) {
        Stereo s;
        Place(s, noise, c.gainL, c.gainR);
        const Advice advice = Advise(Analyse(s));
        EXPECT_EQ(advice.finding, c.finding) << c.label << ": " << advice.reason;
        EXPECT_EQ(advice.outlook, Outlook::WillNot) << c.label;
    }
}

TEST(StereoAnalysis, ResultDoesNotDependOnHowTheFramesArrive) {
    const Stereo s{Noise(20000, 11, 0.1), Noise(20000, 12, 0.1)};
    const AnalysisResult whole = Analyse(s, 2, s.left.size());
    for (std::size_t block : {std::size_t(1), std::size_t(777), std::size_t(1024)}) {
        const AnalysisResult r = Analyse(s, 2, block);
        ASSERT_EQ(r.bands.size(), whole.bands.size());
        for (std::size_t b = 0; b < r.bands.size(); ++b) {
            EXPECT_EQ(r.bands[b].energy, whole.bands[b].energy) << block;
            EXPECT_EQ(r.bands[b].centredShare, whole.bands[b].centredShare) << block;
        }
    }
}

TEST(StereoAnalysis, FrameLengthIsNear93MsAndTheBandsStopAtNyquist) {
    const struct {
        int rate, length;
        std::size_t bands;
        double topHz;
    } kCases[] = {
        {8000, 1024, 8, 4000},      {22050, 2048, 9, 11025},    {44100, 4096, 10, 22050},
        {48000, 4096, 10, 22627.4}, {96000, 8192, 10, 22627.4}, {192000, 16384, 10, 22627.4},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(StereoAnalysis::FrameLength(c.rate), c.length) << c.rate;
        StereoAnalysis analysis(c.rate, 2);
        const std::vector<float> silence(std::size_t(c.length), 0.0f);
        analysis.add(silence.data(), silence.data(), silence.size());
        const AnalysisResult r = analysis.finish("x");
        ASSERT_EQ(r.bands.size(), c.bands) << c.rate;
        EXPECT_NEAR(r.bands.back().highHz, c.topHz, 0.1) << c.rate;
    }
}

TEST(StereoAnalysis, AFileShorterThanOneFrameIsRefused) {
    StereoAnalysis analysis(kRate, 2);
    const std::vector<float> samples(4095, 0.1f);
    analysis.add(samples.data(), samples.data(), samples.size());
    try {
        analysis.finish("short.wav");
        FAIL() << "finished";
    } catch (const hwsession::CommandError& e) {
        EXPECT_EQ(e.status(), 1);
        EXPECT_STREQ(e.what(), "short.wav: 4095 frames is shorter than one analysis frame (4096 "
                               "frames at 44100 Hz)");
    }
}
