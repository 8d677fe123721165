// What `hushwell analyze` measures in a stereo file: per octave band, how much energy there
// is, how much of it is centred and how correlated the channels are; and, from that, whether
// the two effects can work on the song and which settings to start from.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hwcli {

// One octave band of the result.
struct BandResult {
    double centreHz = 0, lowHz = 0, highHz = 0; // nominal centre; edges (high: at most Nyquist)
    double energy = 0;                 // mean square per frame, the mean of the two channels
    double energyShare = 0;            // of the file's energy, 0 to 1
    double centredShare = 0;           // of the band's energy, shared in phase; 0 to 1
    std::optional<double> correlation; // none when a channel is silent in the band
    // Left and right energy where centred sound dominates (a window on the similarity): the
    // balance of the centred content, for the first effect's Intensity.
    double centredLeft = 0, centredRight = 0;
    // The energy of the moments and frequencies one source dominates (the channels coherent),
    // by how far it is panned: 5 % steps of the way from the centre to one side, on the
    // constant-power pan law.
    std::array<double, 20> panned{};
    bool centred = false; // flagged: a voice-range band where centred sound stands out
};

struct AnalysisResult {
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    int frameLength = 0, hop = 0;
    double energy = 0; // all bands, as BandResult::energy
    double centredShare = 0;
    std::optional<double> correlation;
    std::vector<BandResult> bands;
};

// Whether an effect is likely to work on the song.
enum class Outlook { Likely, Partly, WillNot };

// Which rule decided the outlook (stable words, for --json).
enum class Finding { CentredVoice, SpreadCentre, MonoFile, Silent, DualMono, OneSignal, Wide };

struct EffectAdvice {
    std::string effect; // the component's name: "hushwell", "hushwell Stereo"
    std::string option; // what selects it on the command line: "", "--effect stereo"
    Outlook outlook = Outlook::WillNot;
    std::string note; // what this effect does with such a song
    // Parameter name and value, in the order to give them; empty when it will not work.
    std::vector<std::pair<std::string, std::string>> settings;
};

struct Advice {
    Outlook outlook = Outlook::WillNot;
    Finding finding = Finding::Silent;
    std::string reason;                  // one sentence
    std::optional<double> lowHz, highHz; // the band both suggestions aim at
    std::vector<EffectAdvice> effects;   // the first effect, then the second
};

// The rules' thresholds, documented with `hushwell analyze --help` and in the README.
// A band is flagged when at least this share of its energy is centred...
constexpr double kFlagCentredShare = 0.4;
// ...and at least this share of its coherent energy (see BandResult::panned) lies within
// kNearCentrePan of the centre: the common part of sources panned further out, which a
// centre-keyed separation leaves in place, is not the centre a voice makes.
constexpr double kNearCentreShare = 0.5, kNearCentrePan = 0.2;
// The effects may still do something when the most centred voice-range band has this.
constexpr double kPartlyCentredShare = 0.2;
// A file this centred throughout is taken as dual mono: there is nothing but centre.
constexpr double kDualMonoCentredShare = 0.97;
// Channels this correlated carry one signal (panned, or one channel inverted).
constexpr double kOneSignalCorrelation = 0.98;
// Bands below this level under the file's loudest are too quiet to flag.
constexpr double kQuietBandDb = 40.0;
// hushwell Stereo's defaults for Centre Width and Smoothing, in percent.
constexpr double kStereoCentreWidth = 30, kStereoSmoothing = 50;
// A bin counts as dominated by one source at this coherence |Phi_LR|^2 / (Phi_LL Phi_RR).
constexpr double kOneSourceCoherence = 0.9;
// A panned source near the centre that holds this share of the band's coherent energy
// narrows the suggested Centre Width so that it stays.
constexpr double kNearSourceShare = 0.05;

// The voice range the suggestions aim at: the octave bands 250 Hz to 8 kHz (177 Hz to
// 11.3 kHz); below it, centred content is kick and bass, which the effects should keep.
constexpr double kVoiceLowestCentre = 250.0, kVoiceHighestCentre = 8000.0;

// A running analysis: give it the file's frames in any number of blocks, then finish.
// Memory is fixed by the frame length, whatever the file's length.
class StereoAnalysis {
public:
    // channels: of the file (1: a mono file, its one signal given as both channels).
    StereoAnalysis(int sampleRate, int channels);
    ~StereoAnalysis();
    StereoAnalysis(const StereoAnalysis&) = delete;
    StereoAnalysis& operator=(const StereoAnalysis&) = delete;

    // The frame length for a rate: the power of two nearest 93 ms (4096 at 44.1 and 48 kHz).
    static int FrameLength(int sampleRate);
    int frameLength() const;

    void add(const float* left, const float* right, std::size_t frames);
    // Throws Failure (naming `name`) when fewer frames came than one analysis frame.
    AnalysisResult finish(const std::string& name);

private:
    struct State;
    // Into the frame buffer, analysing each frame it completes; null: silence.
    void push(const float* left, const float* right, std::size_t frames);
    void analyseFrame();
    std::unique_ptr<State> mState;
};

// The outlook for both effects and the settings to start from, by the documented rules.
Advice Advise(const AnalysisResult& result);

// Words for an outlook and a finding, as the text and --json give them.
const char* OutlookWords(Outlook outlook); // "likely to work", "may work partly", ...
const char* OutlookKey(Outlook outlook);   // "likely", "partly", "will-not"
const char* FindingKey(Finding finding);   // "centred-voice", "mono-file", ...

// The level in dBFS of a BandResult::energy (a full-scale sine in both channels: -3.01).
double LevelDb(double energy);

} // namespace hwcli
