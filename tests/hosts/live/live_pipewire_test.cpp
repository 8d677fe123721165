// `hushwell live` itself, as a user runs it, on a private PipeWire and heard with PipeWire's own
// clients: what reaches the output against `hushwell process` of the same file, the delay it
// adds, the switch toggled in its window while playing, its state across runs, a drag on its
// graph, and the default output it takes and gives back.
#include "pipewire_fixture.h"

#include "hushwell_Identity.h"
#include "hushwell_ParameterIds.h"
#include "hushwell_StereoParameterIds.h"
#include "session/Instance.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

namespace {

using namespace hwlivetest;
using namespace std::chrono_literals;

// The panel's layout (resources/CocoaView.xml): 440 high, y up; the graph frame at (45, 210),
// 565 x 175, 400 Hz at its left edge and five octaves across.
constexpr int kPanelHeight = 440;
constexpr double kGraphX = 45, kGraphY = 210, kGraphW = 565, kGraphH = 175;

double XOfFrequency(double f) {
    return std::floor(std::log2(f / 400) * (kGraphW / 5) + kGraphX) + 0.5;
}
double YOfIntensity(double i) {
    return i * (kGraphH / 100) + (kGraphY - 1);
}

float SavedParameter(const std::string& path, AudioUnitParameterID id) {
    hwsession::Instance instance(hwsession::LoadComponent(HW_TEST_BUNDLE));
    instance.restoreState(hwtest::ReadBytes(path), path);
    return instance.parameter(id);
}

// Where the first frame with a sample other than zero starts, as an index into the samples
// (their count when there is none).
size_t FirstSound(const std::vector<float>& interleaved) {
    size_t i = 0;
    while (i < interleaved.size() && interleaved[i] == 0)
        ++i;
    return i / 2 * 2;
}

// The same for the first frame with a sample above what the effect makes of silence: its EQ
// keeps denormals away with an offset of its own, and so processed silence is not zero but
// near 1e-9.
size_t FirstLoud(const std::vector<float>& interleaved) {
    size_t i = 0;
    while (i < interleaved.size() && std::fabs(interleaved[i]) <= 1e-6f)
        ++i;
    return i / 2 * 2;
}

// How much of a tone of `hz` a stretch of one channel holds (Goertzel's power, per frame).
double ToneEnergy(const std::vector<float>& interleaved, int channel, size_t from, size_t frames,
                  double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / kRate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < frames; ++i) {
        double s = interleaved[(from + i) * 2 + channel] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(frames * frames);
}

class LiveOnPipeWire : public PipeWireTest {
protected:
    std::string statePath() const { return mDir.file("config") + "/hushwell/live.plist"; }

    // `hushwell live` with these options (-v always), its standard error kept; started once
    // it has said where it runs (and, with a display, once its window is up).
    std::unique_ptr<hwtest::Child> live(std::vector<std::string> args,
                                        const std::string& display = "") {
        args.insert(args.begin(), {HW_TEST_HUSHWELL, "live", "-v"});
        if (display.empty()) args.push_back("--no-editor");
        auto child = std::make_unique<hwtest::Child>(args, display, mDir.file("live.log"));
        mWindow.clear();
        mLines.clear();
        bool status = false;
        while (!status || (!display.empty() && mWindow.empty())) {
            std::optional<std::string> line = child->readLine(60s);
            if (!line) {
                ADD_FAILURE() << "live did not start: " << hwtest::ReadBytes(mDir.file("live.log"));
                return child;
            }
            mLines.push_back(*line);
            if (line->rfind("ready: window ", 0) == 0) mWindow = line->substr(14);
            status |= line->rfind("hushwell live: sink 'hushwell' -> ", 0) == 0;
        }
        return child;
    }
    // Reads what live prints until a line equal to `wanted`.
    bool printed(hwtest::Child& child, const std::string& wanted) {
        if (std::find(mLines.begin(), mLines.end(), wanted) != mLines.end()) return true;
        while (std::optional<std::string> line = child.readLine(60s)) {
            mLines.push_back(*line);
            if (*line == wanted) return true;
        }
        return false;
    }
    // The last value live printed for a parameter.
    std::string lastValue(AudioUnitParameterID id) const {
        const std::string prefix = "parameter " + std::to_string(id) + " = ";
        std::string value;
        for (const std::string& l : mLines)
            if (l.rfind(prefix, 0) == 0) value = l.substr(prefix.size());
        return value;
    }
    std::string errors() const { return hwtest::ReadBytes(mDir.file("live.log")); }

    // Samples `frames` frames after silence.
    static std::vector<float> LeadIn(size_t frames, const std::vector<float>& in) {
        std::vector<float> out(frames * 2, 0.0f);
        out.insert(out.end(), in.begin(), in.end());
        return out;
    }
    std::vector<float> processedSamples(const std::vector<float>& in,
                                        const std::vector<std::string>& sets = {},
                                        const std::string& effect = "hushwell") {
        WriteFloatFile(mDir.file("samples.wav"), in);
        return processed(mDir.file("samples.wav"), sets, effect);
    }
    // `hushwell process --format float` of a file, with these --set values, by the effect.
    std::vector<float> processed(const std::string& in, const std::vector<std::string>& sets = {},
                                 const std::string& effect = "hushwell") {
        const std::string out = mDir.file("processed.wav");
        std::vector<std::string> argv{HW_TEST_HUSHWELL, "process",   "-q",
                                      "--force",        "--no-sync", "--format",
                                      "float",          "--effect",  effect};
        for (const std::string& s : sets)
            argv.insert(argv.end(), {"--set", s});
        argv.insert(argv.end(), {in, out});
        hwtest::Child process(argv, "", mDir.file("process.log"));
        EXPECT_EQ(process.wait(60s), 0) << hwtest::ReadBytes(mDir.file("process.log"));
        int channels = 0;
        std::vector<float> samples = ReadInterleaved(out, channels);
        EXPECT_EQ(channels, 2);
        return samples;
    }

    // What reaches the default output while `file` plays into the sink, recorded from its
    // monitor: from the sink's first cycle (what it made of silence before the file) to
    // `frames` frames after the file's first sound.
    std::vector<float> heard(const std::string& file, size_t frames) {
        hwtest::Child recorder(RecordCommand(mDir.file("heard.wav"), kNull), "",
                               mDir.file("rec.log"));
        EXPECT_TRUE(Linked("hwtest-rec"));
        hwtest::Child player(PlayCommand(file, "hushwell"), "", mDir.file("play.log"));
        EXPECT_TRUE(WaitFor(
            [&] {
                std::vector<float> so_far = RecordedSoFar(mDir.file("heard.wav"));
                return so_far.size() >= FirstLoud(so_far) + frames * 2;
            },
            60s))
            << hwtest::ReadBytes(mDir.file("play.log"));
        recorder.signal(SIGINT);
        EXPECT_NE(recorder.wait(10s), -1);
        int channels = 0;
        std::vector<float> out = ReadInterleaved(mDir.file("heard.wav"), channels);
        EXPECT_EQ(channels, 2);
        const size_t first = FirstSound(out), end = FirstLoud(out) + frames * 2;
        if (out.size() < end) return {};
        return std::vector<float>(out.begin() + first, out.begin() + end);
    }

    // What was heard of `in` (from the sink's first cycle on) against what process makes of
    // the same samples, with these --set values: the same, to the bit. The sink starts with
    // the player's stream, which gives it a few frames of silence before the file's first;
    // the effect's processed silence is not quite zero, and so process is given them too.
    void expectHeardAsProcessed(const std::vector<float>& heard, const std::vector<float>& in,
                                const std::vector<std::string>& sets = {}) {
        ASSERT_FALSE(heard.empty());
        const std::vector<float> leadIn = LeadIn(FirstLoud(heard) / 2, in);
        const std::vector<float> expected = processedSamples(leadIn, sets);
        ASSERT_GE(expected.size(), heard.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < heard.size(); ++i)
            if (heard[i] != expected[i]) {
                if (mismatches < 8)
                    ADD_FAILURE() << "sample " << i << ": " << heard[i] << " for " << expected[i];
                ++mismatches;
            }
        EXPECT_EQ(mismatches, 0u) << "of " << heard.size() << ", " << leadIn.size() - in.size()
                                  << " of them before the file";
    }

    // Records the default output into out.wav while `file` plays into the sink and, on the
    // left, straight into the output as well (the plain path); returns the recorder, still
    // recording, once the player has ended.
    std::unique_ptr<hwtest::Child> recordWithPlainLeft(const std::string& file) {
        auto recorder = std::make_unique<hwtest::Child>(RecordCommand(mDir.file("out.wav"), kNull),
                                                        "", mDir.file("rec.log"));
        EXPECT_TRUE(Linked("hwtest-rec"));
        hwtest::Child player(PlayCommand(file, "hushwell"), "", mDir.file("play.log"));
        EXPECT_TRUE(Linked("hwtest-play"));
        EXPECT_EQ(std::system(("timeout 10 pw-link hwtest-play:output_FL " + std::string(kNull) +
                               ":playback_FL")
                                  .c_str()),
                  0);
        EXPECT_EQ(player.wait(60s), 0) << hwtest::ReadBytes(mDir.file("play.log"));
        return recorder;
    }

    int xdotool(const hwtest::XServer& x, std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return hwtest::Run(args, x.display());
    }
    // Moves the pointer to a point of the panel (y up).
    int moveTo(const hwtest::XServer& x, double px, double py) {
        return xdotool(x, {"mousemove", "--window", mWindow, std::to_string(int(std::floor(px))),
                           std::to_string(kPanelHeight - int(std::floor(py)))});
    }

    std::string mWindow;
    std::vector<std::string> mLines;
};

TEST_F(LiveOnPipeWire, WhatReachesTheOutputIsWhatProcessMakesOfTheSameFile) {
    RetryOnce([&] {
        const size_t frames = kRate / 2;
        const std::vector<float> in = WriteTestFile(mDir.file("in.wav"), int(frames));
        auto running = live({});
        ASSERT_FALSE(mLines.empty());
        // Said before anything plays: the graph's default quantum.
        EXPECT_EQ(mLines.back(),
                  "hushwell live: sink 'hushwell' -> hwtest-null, 48000 Hz, quantum 256");
        // The graph, the file and process all at 48000 Hz: nothing on the way converts.
        expectHeardAsProcessed(heard(mDir.file("in.wav"), frames), in);
        running->signal(SIGTERM);
        EXPECT_EQ(running->wait(30s), 143) << errors();
        EXPECT_EQ(errors(), "");
    });
}

// One impulse on both channels, played into the sink and, on the left only, straight into the
// output as well (the plain path): the output mixes both. Right is the processed impulse
// alone, left the same plus the plain one; the sink adds no delay exactly when the processed
// impulse lies as far from the plain one as process puts it from the impulse in the file.
TEST_F(LiveOnPipeWire, AnImpulseComesOutWhenThePlainPathBringsIt) {
    RetryOnce([&] {
        std::vector<float> impulse(static_cast<size_t>(kRate) * 2 * 2, 0.0f);
        const size_t at = kRate + 123; // after time enough for the extra link
        impulse[at * 2] = impulse[at * 2 + 1] = 1.0f;
        WriteFloatFile(mDir.file("impulse.wav"), impulse);
        const std::vector<float> expected = processed(mDir.file("impulse.wav"));
        const size_t effect = FirstLoud(expected) / 2;
        ASSERT_GE(effect, at);
        ASSERT_LT(effect, expected.size() / 2);

        auto running = live({});
        std::unique_ptr<hwtest::Child> recording = recordWithPlainLeft(mDir.file("impulse.wav"));
        hwtest::Child& recorder = *recording;
        // A quarter second of the processed impulse's tail heard after the plain one.
        auto plain = [](const std::vector<float>& out) {
            for (size_t i = 0; i + 1 < out.size(); i += 2)
                if (out[i] != out[i + 1]) return i / 2;
            return out.size();
        };
        EXPECT_TRUE(WaitFor(
            [&] {
                std::vector<float> so_far = RecordedSoFar(mDir.file("out.wav"));
                return so_far.size() / 2 > plain(so_far) + kRate / 4;
            },
            30s));
        recorder.signal(SIGINT);
        ASSERT_NE(recorder.wait(10s), -1);

        int channels = 0;
        std::vector<float> out = ReadInterleaved(mDir.file("out.wav"), channels);
        ASSERT_EQ(channels, 2);
        const size_t direct = plain(out);
        ASSERT_LT(direct, out.size() / 2) << "no plain impulse heard";
        // Left and right differ at the plain impulse alone, by the impulse.
        for (size_t i = direct + 1; i < out.size() / 2; ++i)
            ASSERT_EQ(out[i * 2], out[i * 2 + 1]) << "frame " << i;
        EXPECT_NEAR(out[direct * 2] - out[direct * 2 + 1], 1.0f, 1e-6f);
        // Right: the processed impulse, where process has it against the plain one.
        std::vector<float> right;
        for (size_t i = 0; i < out.size() / 2; ++i)
            right.push_back(out[i * 2 + 1]);
        size_t sink = 0;
        while (sink < right.size() && std::fabs(right[sink]) <= 1e-6f)
            ++sink;
        EXPECT_EQ(long(sink) - long(direct), long(effect) - long(at)) << "frames of delay added";
        for (size_t i = 0; i < kRate / 4 && sink + i < right.size(); ++i)
            ASSERT_EQ(right[sink + i], expected[(effect + i) * 2 + 1]) << "frame " << i;
        running->signal(SIGTERM);
        EXPECT_EQ(running->wait(30s), 143) << errors();
    });
}

// A value set on one run is there on the next, heard and saved; a damaged state file is set
// aside with a word of it, and live runs from the defaults.
TEST_F(LiveOnPipeWire, TheStateOutlivesTheRunAndADamagedOneIsSetAside) {
    RetryOnce([&] {
        const size_t frames = kRate / 4;
        const std::vector<float> in = WriteTestFile(mDir.file("in.wav"), int(frames));
        {
            auto first = live({"--set", "Target=3000"});
            first->signal(SIGTERM);
            EXPECT_EQ(first->wait(30s), 143);
            EXPECT_EQ(SavedParameter(statePath(), kParam_Target), 3000.0f);
        }
        {
            auto again = live({});
            expectHeardAsProcessed(heard(mDir.file("in.wav"), frames), in, {"Target=3000"});
            again->signal(SIGTERM);
            EXPECT_EQ(again->wait(30s), 143);
            EXPECT_EQ(SavedParameter(statePath(), kParam_Target), 3000.0f);
            EXPECT_EQ(errors(), "");
        }
        const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>data</key>";
        hwtest::WriteBytes(statePath(), damaged);
        auto fresh = live({});
        const std::string said = errors();
        EXPECT_NE(said.find("set aside as " + statePath() + ".damaged-"), std::string::npos)
            << said;
        std::string aside;
        for (const auto& e : std::filesystem::directory_iterator(mDir.file("config") + "/hushwell"))
            if (e.path().filename().string().rfind("live.plist.damaged-", 0) == 0)
                aside = e.path().string();
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(hwtest::ReadBytes(aside), damaged);
        expectHeardAsProcessed(heard(mDir.file("in.wav"), frames), in);
        fresh->signal(SIGTERM);
        EXPECT_EQ(fresh->wait(30s), 143);
        hwsession::Instance defaults(hwsession::LoadComponent(HW_TEST_BUNDLE));
        EXPECT_EQ(SavedParameter(statePath(), kParam_Target), defaults.parameter(kParam_Target));
    });
}

// While it runs with --make-default, hushwell is the default output; ended by a signal, it
// gives back the one the user had chosen.
TEST_F(LiveOnPipeWire, MakeDefaultTakesTheDefaultAndGivesItBackOnASignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        SetConfiguredSink("{ \"name\": \"hwtest-other\" }");
        ASSERT_TRUE(WaitFor(
            [] { return Metadata("default.audio.sink").find(kOther) != std::string::npos; }, 10s));
        auto running = live({"--make-default"});
        EXPECT_TRUE(WaitFor(
            [] { return Metadata("default.audio.sink").find("\"hushwell\"") != std::string::npos; },
            10s))
            << Metadata("default.audio.sink");
        running->signal(sig);
        EXPECT_EQ(running->wait(30s), 128 + sig);
        EXPECT_NE(Metadata("default.configured.audio.sink").find(kOther), std::string::npos);
        EXPECT_TRUE(WaitFor(
            [] { return Metadata("default.audio.sink").find(kOther) != std::string::npos; }, 10s))
            << Metadata("default.audio.sink");
    }
}

// Two tones, or one, on each channel, as a float file of `seconds`.
std::vector<float> Tones(double seconds, std::vector<std::pair<double, double>> left,
                         std::vector<std::pair<double, double>> right) {
    const size_t frames = size_t(seconds * kRate);
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            double v = 0;
            for (auto [amplitude, hz] : c == 0 ? left : right)
                v += amplitude * std::sin(2 * M_PI * hz * double(i) / kRate);
            out[i * 2 + size_t(c)] = float(v);
        }
    return out;
}

// The largest step between neighbouring samples of a channel, from silence before the first.
double LargestStep(const std::vector<float>& interleaved, int channel) {
    double largest = 0, last = 0;
    for (size_t i = size_t(channel); i < interleaved.size(); i += 2) {
        largest = std::max(largest, std::fabs(double(interleaved[i]) - last));
        last = interleaved[i];
    }
    return largest;
}

// The Vocal Reduction switch clicked in the window twice while a low tone plays (a sine of its
// own on each channel): what is heard goes from processed to the input itself and back, with no
// step between neighbouring samples larger than the signal's own, processed or not, where a
// switch at once would step by the distance between the two. A crossing over N frames moves by
// up to that distance over N more than either signal does: that much is allowed, for a crossing
// of 1 ms, the shortest that "a few milliseconds" can mean.
TEST_F(LiveOnPipeWire, TheSwitchClickedWhilePlayingMakesNoStep) {
    RetryOnce([&] {
        hwtest::XServer x;
        ASSERT_FALSE(x.display().empty()) << x.why();
        const std::vector<float> dry = Tones(30, {{0.3, 110}}, {{0.3, 165}});
        WriteFloatFile(mDir.file("tone.wav"), dry);
        const std::vector<float> wet = processed(mDir.file("tone.wav"));
        ASSERT_EQ(wet.size(), dry.size());
        double own = 0, distance = 0;
        for (int c = 0; c < 2; ++c)
            own = std::max({own, LargestStep(dry, c), LargestStep(wet, c)});
        for (size_t i = 0; i < dry.size(); ++i)
            distance = std::max(distance, std::fabs(double(dry[i]) - double(wet[i])));
        const double allowed = own + distance / (kRate / 1000.0);
        ASSERT_GT(distance, 4 * allowed); // a switch at once would show

        auto running = live({}, x.display());
        hwtest::Child recorder(RecordCommand(mDir.file("out.wav"), kNull), "",
                               mDir.file("rec.log"));
        ASSERT_TRUE(Linked("hwtest-rec"));
        hwtest::Child player(PlayCommand(mDir.file("tone.wav"), "hushwell"), "",
                             mDir.file("play.log"));
        // Whether the last half second heard is processed (both channels alike) or the input (the
        // channels differ but where the two tones cross).
        auto lastHeard = [&](bool input) {
            std::vector<float> so_far = RecordedSoFar(mDir.file("out.wav"));
            const size_t frames = so_far.size() / 2, half = kRate / 2;
            if (frames < FirstSound(so_far) / 2 + half) return false;
            size_t alike = 0;
            for (size_t i = frames - half; i < frames; ++i)
                alike += so_far[i * 2] == so_far[i * 2 + 1];
            return input ? alike < half / 100 : alike == half;
        };
        ASSERT_TRUE(WaitFor([&] { return lastHeard(false); }, 60s));
        // Bypass (20, 24, 130 x 28 in the panel).
        for (const std::string value : {"1", "0"}) {
            ASSERT_EQ(moveTo(x, 85, 38), 0);
            ASSERT_EQ(xdotool(x, {"click", "1"}), 0);
            ASSERT_TRUE(printed(*running, "parameter 0 = " + value)) << errors();
            ASSERT_TRUE(WaitFor([&] { return lastHeard(value == "1"); }, 60s)) << value;
        }
        recorder.signal(SIGINT);
        ASSERT_NE(recorder.wait(10s), -1);
        running->signal(SIGTERM);
        EXPECT_EQ(running->wait(30s), 143) << errors();

        int channels = 0;
        std::vector<float> out = ReadInterleaved(mDir.file("out.wav"), channels);
        ASSERT_EQ(channels, 2);
        out.erase(out.begin(), out.begin() + long(FirstSound(out)));
        // From the sink's first cycle, as process makes it of the same samples (see
        // expectHeardAsProcessed) until the switch; after a crossing of a few milliseconds, the
        // input itself; processed again at the end.
        const size_t lead = (FirstLoud(out) - FirstLoud(wet)) / 2;
        const std::vector<float> input = LeadIn(lead, dry), expected = processedSamples(input);
        auto same = [&](const std::vector<float>& v, size_t frame) {
            return out[frame * 2] == v[frame * 2] && out[frame * 2 + 1] == v[frame * 2 + 1];
        };
        const size_t frames = std::min(out.size(), input.size()) / 2;
        size_t toInput = 0;
        while (toInput < frames && same(expected, toInput))
            ++toInput;
        EXPECT_GT(toInput, size_t(kRate / 2)) << "processed as process does for so long";
        size_t crossed = toInput;
        while (crossed < frames && !same(input, crossed))
            ++crossed;
        EXPECT_LT(crossed - toInput, size_t(kRate / 50)) << "frames of crossing";
        size_t asInput = crossed;
        while (asInput < frames && same(input, asInput))
            ++asInput;
        EXPECT_GT(asInput - crossed, size_t(kRate / 4)) << "frames of the input itself";
        ASSERT_LT(asInput + kRate / 10, frames);
        for (size_t i = frames - kRate / 2; i < frames; ++i)
            ASSERT_EQ(out[i * 2], out[i * 2 + 1]) << "frame " << i;
        // The steps, up to 100 ms after the switch back: the processed signal resumes where it
        // left off (the component's delay line and filters stood still meanwhile), and what it
        // held comes out of the delay line for the length of Phase Adjust (40 ms). Beyond that, a
        // cycle the loaded machine misses would be no fault of the switch.
        for (int c = 0; c < 2; ++c) {
            double last = 0;
            for (size_t i = 0; i < asInput + kRate / 10; ++i) {
                ASSERT_LE(std::fabs(double(out[i * 2 + size_t(c)]) - last), allowed)
                    << "channel " << c << ", frame " << i << "; switched at " << toInput << " and "
                    << asInput;
                last = out[i * 2 + size_t(c)];
            }
        }
    });
}

// A drag of the target crosshair in the window moves the cancelled band while a tone pair plays
// in the centre (1 kHz and 8 kHz on both channels): before it, what is heard holds as much of
// each tone as process makes with the default band, after it as much as process makes with the
// values the drag set.
TEST_F(LiveOnPipeWire, ADragOnTheGraphMovesWhatIsHeard) {
    RetryOnce([&] {
        hwtest::XServer x;
        ASSERT_FALSE(x.display().empty()) << x.why();
        const std::vector<std::pair<double, double>> centre{{0.2, 1000}, {0.2, 8000}};
        WriteFloatFile(mDir.file("tones.wav"), Tones(60, centre, centre));
        WriteFloatFile(mDir.file("short.wav"), Tones(2, centre, centre));
        // The energy of each tone on the left in the last half second of a recording or render, in
        // dB: the median of ten stretches of 50 ms (whole cycles of both), so that a cycle the
        // loaded machine misses spoils no more than one or two of them.
        const size_t half = kRate / 2, stretch = kRate / 20;
        auto levels = [&](const std::vector<float>& v) {
            std::vector<double> db;
            for (double hz : {1000.0, 8000.0}) {
                std::vector<double> each;
                for (size_t from = v.size() / 2 - half; from < v.size() / 2; from += stretch)
                    each.push_back(10 * std::log10(ToneEnergy(v, 0, from, stretch, hz)));
                std::nth_element(each.begin(), each.begin() + long(each.size() / 2), each.end());
                db.push_back(each[each.size() / 2]);
            }
            return db;
        };

        auto running = live({}, x.display());
        hwtest::Child recorder(RecordCommand(mDir.file("out.wav"), kNull), "",
                               mDir.file("rec.log"));
        ASSERT_TRUE(Linked("hwtest-rec"));
        hwtest::Child player(PlayCommand(mDir.file("tones.wav"), "hushwell"), "",
                             mDir.file("play.log"));
        // Heard for a second, then half a second more after `frames`.
        auto heardUntil = [&](size_t frames) {
            std::vector<float> so_far;
            EXPECT_TRUE(WaitFor(
                [&] {
                    so_far = RecordedSoFar(mDir.file("out.wav"));
                    return so_far.size() / 2 >=
                           std::max(FirstSound(so_far) / 2 + kRate, frames) + half;
                },
                60s));
            return so_far;
        };
        const std::vector<double> before = levels(heardUntil(0));
        const std::vector<double> defaults = levels(processed(mDir.file("short.wav")));

        // The crosshair at 3200 Hz and 95 %, dragged 150 units right, towards 8 kHz.
        const double fromX = XOfFrequency(3200), y = std::floor(YOfIntensity(95));
        ASSERT_EQ(moveTo(x, fromX, y), 0);
        ASSERT_EQ(xdotool(x, {"mousedown", "1"}), 0);
        for (int step = 1; step <= 15; ++step) {
            std::this_thread::sleep_for(50ms); // for the view to follow between moves
            ASSERT_EQ(moveTo(x, fromX + 10 * step, y), 0);
        }
        ASSERT_EQ(xdotool(x, {"mouseup", "1"}), 0);
        // What the drag set, once live has printed nothing more for a while.
        while (std::optional<std::string> line = running->readLine(3s))
            mLines.push_back(*line);
        const std::vector<std::string> set{"Target=" + lastValue(kParam_Target),
                                           "Intensity=" + lastValue(kParam_Intensity),
                                           "Width=" + lastValue(kParam_Width)};
        ASSERT_GT(std::stof(lastValue(kParam_Target)), 6000) << lastValue(kParam_Target);
        const std::vector<double> after =
            levels(heardUntil(RecordedSoFar(mDir.file("out.wav")).size() / 2 + kRate));
        const std::vector<double> moved = levels(processed(mDir.file("short.wav"), set));
        // Nothing more was set meanwhile.
        while (std::optional<std::string> line = running->readLine(200ms))
            EXPECT_EQ(line->rfind("parameter ", 0), std::string::npos) << *line;
        recorder.signal(SIGINT);
        running->signal(SIGTERM);
        EXPECT_EQ(running->wait(30s), 143) << errors();

        for (size_t tone = 0; tone < 2; ++tone) {
            SCOPED_TRACE(tone == 0 ? "1 kHz" : "8 kHz");
            EXPECT_NEAR(before[tone], defaults[tone], 0.5);
            EXPECT_NEAR(after[tone], moved[tone], 0.5);
        }
        // The drag made a difference to be heard.
        EXPECT_GT(std::max(std::fabs(moved[0] - defaults[0]), std::fabs(moved[1] - defaults[1])), 6)
            << moved[0] << " " << defaults[0] << " " << moved[1] << " " << defaults[1];
    });
}

// ---- hushwell Stereo (--effect stereo)

// The transform's delay at 48 kHz.
constexpr size_t kStereoLatency = 2047;

AudioComponent StereoComponent() {
    return hwsession::LoadComponent(HW_TEST_BUNDLE, HWFourCC(HW_STEREO_SUBTYPE));
}

// What the stereo effect puts out, not yet compensated for its delay, for `silence` frames of
// silence and then `in`: `frames` frames of it, as the component renders it with these values.
std::vector<float> StereoRaw(const std::vector<float>& in, size_t silence, size_t frames,
                             const std::vector<std::pair<AudioUnitParameterID, float>>& values) {
    hwsession::Instance instance(StereoComponent());
    instance.setSampleRate(kRate);
    instance.setMaximumFramesPerSlice(1024);
    for (auto [id, v] : values)
        instance.setParameter(id, v);
    hwsession::Renderer renderer(instance, 1024);
    renderer.attach();
    instance.initialize();
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f), out(frames * 2);
    for (size_t i = silence; i < frames && (i - silence) * 2 < in.size(); ++i) {
        left[i] = in[(i - silence) * 2];
        right[i] = in[(i - silence) * 2 + 1];
    }
    for (size_t done = 0; done < frames; done += 1024) {
        const UInt32 n = UInt32(std::min<size_t>(1024, frames - done));
        renderer.renderInPlace(left.data() + done, right.data() + done, n, nullptr, 0);
    }
    for (size_t i = 0; i < frames; ++i) {
        out[i * 2] = left[i];
        out[i * 2 + 1] = right[i];
    }
    return out;
}

float SavedStereoParameter(const std::string& path, AudioUnitParameterID id) {
    hwsession::Instance instance(StereoComponent());
    instance.restoreState(hwtest::ReadBytes(path), path);
    return instance.parameter(id);
}

// The frame of a channel's largest magnitude.
size_t Peak(const std::vector<float>& interleaved, int channel) {
    size_t at = 0;
    for (size_t i = 0; i < interleaved.size() / 2; ++i)
        if (std::fabs(interleaved[i * 2 + size_t(channel)]) >
            std::fabs(interleaved[at * 2 + size_t(channel)]))
            at = i;
    return at;
}

// A value set on one run of the stereo effect is kept in its own file and heard on the next:
// what reaches the output is what process makes of the same samples, 2047 frames later (process
// gives the effect's output back in time; live cannot). The effect makes silence of silence,
// and so the recording does not show where the sink began: the silence the sink had before the
// file is the one after which the effect renders the recording's first sounds, found by
// trying; then every sample heard is process's of that many frames of silence and the file.
TEST_F(LiveOnPipeWire, TheStereoEffectPlaysWhatProcessMakesOfItLateByItsLatency) {
    RetryOnce([&] {
        const size_t frames = kRate / 2;
        const std::vector<float> in = WriteTestFile(mDir.file("in.wav"), int(frames));
        const std::string stereoState = mDir.file("config") + "/hushwell/live-stereo.plist";
        {
            auto first = live({"--effect", "stereo", "--set", "Strength=40"});
            first->signal(SIGTERM);
            EXPECT_EQ(first->wait(30s), 143) << errors();
            EXPECT_EQ(SavedStereoParameter(stereoState, kStereoParam_Strength), 40.0f);
            EXPECT_FALSE(std::filesystem::exists(statePath())); // the first effect's
        }
        auto running = live({"--effect", "stereo"});
        const std::vector<float> heardNow = heard(mDir.file("in.wav"), frames);
        running->signal(SIGTERM);
        EXPECT_EQ(running->wait(30s), 143) << errors();
        EXPECT_EQ(errors(), "");
        ASSERT_GT(heardNow.size(), 4 * kStereoLatency);

        const std::vector<std::pair<AudioUnitParameterID, float>> values{
            {kStereoParam_Strength, 40.0f}};
        constexpr size_t kCompared = 4096; // frames of the recording's start
        std::optional<size_t> silence;
        size_t first = 0; // the raw output's first sound, in frames
        for (size_t s = 0; s < 8192 && !silence; ++s) {
            const std::vector<float> raw =
                StereoRaw(in, s, s + kStereoLatency + 2 * kCompared, values);
            first = FirstSound(raw) / 2;
            if (raw.size() < (first + kCompared) * 2) continue;
            if (std::equal(heardNow.begin(), heardNow.begin() + kCompared * 2,
                           raw.begin() + first * 2))
                silence = s;
        }
        ASSERT_TRUE(silence) << "no lead-in of silence makes what was heard";

        const std::vector<float> expected =
            processedSamples(LeadIn(*silence, in), {"Strength=40"}, "stereo");
        // Heard frame h is the raw output's first + h, process's first + h - 2047.
        const size_t from = first >= kStereoLatency ? 0 : kStereoLatency - first;
        size_t mismatches = 0, compared = 0;
        for (size_t h = from; h < heardNow.size() / 2; ++h) {
            const size_t k = first + h - kStereoLatency;
            if (k * 2 + 1 >= expected.size()) break;
            for (int c = 0; c < 2; ++c, ++compared)
                if (heardNow[h * 2 + size_t(c)] != expected[k * 2 + size_t(c)] && ++mismatches < 8)
                    ADD_FAILURE() << "frame " << h << ": " << heardNow[h * 2 + size_t(c)] << " for "
                                  << expected[k * 2 + size_t(c)];
        }
        EXPECT_EQ(mismatches, 0u) << "of " << compared << ", after " << *silence
                                  << " frames of silence";
        EXPECT_GT(compared, frames); // most of the file
    });
}

// The sink's ports tell the graph the effect's 2047 frames, and an impulse played into the
// sink and, on the left, straight into the output as well lands 2047 frames after the plain
// one: where process, which compensates the delay, puts it on the impulse itself.
TEST_F(LiveOnPipeWire, TheStereoEffectsLatencyIsReportedAndHeard) {
    RetryOnce([&] {
        std::vector<float> impulse(static_cast<size_t>(kRate) * 2 * 2, 0.0f);
        const size_t at = kRate + 123; // after time enough for the extra link
        impulse[at * 2] = impulse[at * 2 + 1] = 1.0f;
        WriteFloatFile(mDir.file("impulse.wav"), impulse);
        const std::vector<float> expected = processed(mDir.file("impulse.wav"), {}, "stereo");
        ASSERT_EQ(Peak(expected, 1), at);

        auto running = live({"--effect", "stereo"});
        ASSERT_TRUE(Linked("hushwell.output"));
        ExpectSinkLatency(long(kStereoLatency));

        std::unique_ptr<hwtest::Child> recording = recordWithPlainLeft(mDir.file("impulse.wav"));
        hwtest::Child& recorder = *recording;
        // The plain impulse: where left and right differ most.
        auto plain = [](const std::vector<float>& out) {
            size_t found = out.size() / 2;
            float most = 0.5f;
            for (size_t i = 0; i + 1 < out.size(); i += 2)
                if (std::fabs(out[i] - out[i + 1]) > most) {
                    most = std::fabs(out[i] - out[i + 1]);
                    found = i / 2;
                }
            return found;
        };
        EXPECT_TRUE(WaitFor(
            [&] {
                std::vector<float> so_far = RecordedSoFar(mDir.file("out.wav"));
                return so_far.size() / 2 > plain(so_far) + kStereoLatency + kRate / 4;
            },
            30s));
        recorder.signal(SIGINT);
        ASSERT_NE(recorder.wait(10s), -1);
        running->signal(SIGTERM);
        EXPECT_EQ(running->wait(30s), 143) << errors();

        int channels = 0;
        const std::vector<float> out = ReadInterleaved(mDir.file("out.wav"), channels);
        ASSERT_EQ(channels, 2);
        const size_t direct = plain(out);
        ASSERT_LT(direct, out.size() / 2) << "no plain impulse heard";
        EXPECT_EQ(long(Peak(out, 1)) - long(direct), long(kStereoLatency))
            << "frames between the plain impulse and the effect's";
    });
}

// live --effect stereo shows the stereo panel, and a drag of the band's low edge on its graph
// sets Low Frequency to the frequency under the pointer, which the next run starts from.
TEST_F(LiveOnPipeWire, TheStereoWindowsLowEdgeDragSetsLowFrequency) {
    hwtest::XServer x;
    ASSERT_FALSE(x.display().empty()) << x.why();
    auto running = live({"--effect", "stereo"}, x.display());
    ASSERT_FALSE(mWindow.empty());

    // The graph view sits at (10, 130) in the 390-unit-high panel, its plot 35 further right:
    // 20 Hz to 20 kHz, three decades, span the panel's x from 45 to 610.
    constexpr int kStereoPanelHeight = 390;
    auto xOf = [](double hz) { return 45 + 565 * std::log10(hz / 20) / 3; };
    auto move = [&](int px) {
        return xdotool(x, {"mousemove", "--window", mWindow, std::to_string(px),
                           std::to_string(kStereoPanelHeight - 240)});
    };
    const int from = int(std::floor(xOf(120))), to = from + 100;
    ASSERT_EQ(move(from), 0);
    ASSERT_EQ(xdotool(x, {"mousedown", "1"}), 0);
    for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(move(from + 10 * step), 0);
    }
    ASSERT_EQ(xdotool(x, {"mouseup", "1"}), 0);
    while (std::optional<std::string> line = running->readLine(3s))
        mLines.push_back(*line);
    const std::string low = lastValue(kStereoParam_LowFrequency);
    ASSERT_FALSE(low.empty()) << errors();
    // One unit of x is a factor of 1000^(1/565), 1.2 %.
    const double wanted = 20 * std::pow(1000.0, (to + 0.5 - 45) / 565);
    EXPECT_NEAR(std::stod(low), wanted, wanted * 0.025);
    running->signal(SIGTERM);
    EXPECT_EQ(running->wait(30s), 143) << errors();
    EXPECT_EQ(SavedStereoParameter(mDir.file("config") + "/hushwell/live-stereo.plist",
                                   kStereoParam_LowFrequency),
              std::stof(low));
}

} // namespace
