// `hushwell analyze` end to end: the report as text and as JSON, the suggestions fed back to
// `process`, and every refusal leaving standard output empty.
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <sstream>

using namespace hwtest;

namespace {

constexpr int kRate = 44100;

// A 1 kHz sine in the centre over independent noise in each channel, 3 s.
Audio CentredSine() {
    const std::size_t frames = 3 * kRate;
    Audio a{2, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(2 * frames, 0, 21, 0.1f)};
    for (std::size_t n = 0; n < frames; ++n) {
        const float s = float(0.3 * std::sin(2 * 3.14159265358979 * 1000 * double(n) / kRate));
        a.samples[2 * n] += s;
        a.samples[2 * n + 1] += s;
    }
    return a;
}

// The JSON on standard output, read by Python's own parser: one line per band (centre, level,
// energy %, centred %, correlation, flag, all as the text rounds them), then the outlook and
// each effect's outlook and --set line.
const char* kJsonDigest =
    "import json,sys\n"
    "d=json.load(sys.stdin)\n"
    "f=lambda v,p: '-' if v is None else '%.*f'%(p,v)\n"
    "for b in d['bands']:\n"
    " print('%g'%b['centre_hz'],f(b['level_dbfs'],1),f(100*b['energy_share'],1),"
    "f(100*b['centred_share'],0),f(b['correlation'],2),b['centred'])\n"
    "print(d['outlook'],d['finding'])\n"
    "for e in d['effects']: print(e['name'],'|',e['outlook'],'|',e['set'])\n";

// The same from the text: the band table's columns, the outlook, each effect's line.
std::string TextDigest(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    bool table = false;
    std::vector<std::string> effects;
    while (std::getline(in, line)) {
        if (line.rfind("  band (Hz)", 0) == 0) {
            table = true;
            continue;
        }
        if (table && line.empty()) table = false;
        if (table) {
            std::istringstream fields(line);
            std::string centre, edges, level, db, energy, pc1, centred, pc2, correlation, flag;
            fields >> centre >> edges >> level;
            if (level != "silent") fields >> db;
            fields >> energy >> pc1 >> centred >> pc2 >> correlation >> flag;
            out += centre + " " + (level == "silent" ? "-" : level) + " " + energy + " " + centred +
                   " " + correlation + " " + (flag == "centred" ? "True" : "False") + "\n";
        }
    }
    return out;
}

} // namespace

TEST(Analyze, JsonParsesAndSaysWhatTheTextSays) {
    TempDir dir;
    WriteAudio(dir.file("mix.wav"), CentredSine());
    RunResult text = RunHushwell({"analyze", dir.file("mix.wav")});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    RunResult json = RunShell("H analyze --json D/mix.wav > D/out.json", dir.path());
    ASSERT_EQ(json.status, 0) << json.err;
    RunResult check = RunCommand({"/usr/bin/python3", "-m", "json.tool", dir.file("out.json")});
    ASSERT_EQ(check.status, 0) << check.err;
    RunResult digest =
        RunCommand({"/usr/bin/python3", "-c",
                    std::string("import sys; sys.stdin=open(sys.argv[1])\n") + kJsonDigest,
                    dir.file("out.json")});
    ASSERT_EQ(digest.status, 0) << digest.err;
    // The bands, then the outlook and the effects, as the text puts them.
    const std::string bands = digest.out.substr(0, digest.out.find("likely centred-voice"));
    EXPECT_EQ(TextDigest(text.out), bands) << text.out;
    EXPECT_NE(bands.find("1000 "), std::string::npos);
    EXPECT_NE(digest.out.find("likely centred-voice\n"), std::string::npos) << digest.out;
    EXPECT_NE(text.out.find("Outlook: likely to work: "), std::string::npos) << text.out;
    const std::string firstSet = "--set Target=1061 --set Width=707 --set Intensity=100";
    EXPECT_NE(digest.out.find("hushwell | likely | " + firstSet + "\n"), std::string::npos)
        << digest.out;
    EXPECT_NE(text.out.find("\n  " + firstSet + "\n"), std::string::npos) << text.out;
    const std::string secondSet = "--set \"Low Frequency=707\" --set \"High Frequency=1414\"";
    EXPECT_NE(digest.out.find("hushwell Stereo | likely | " + secondSet), std::string::npos)
        << digest.out;
    EXPECT_NE(text.out.find("hushwell Stereo (--effect stereo): likely to work"),
              std::string::npos);
    EXPECT_NE(text.out.find("  " + secondSet), std::string::npos) << text.out;
}

// What analyze suggests for the first effect, `process` takes as it is: names it knows,
// values inside their ranges (a value outside would bring a note).
TEST(Analyze, TheFirstEffectsSuggestionsAreAcceptedByProcess) {
    TempDir dir;
    WriteAudio(dir.file("mix.wav"), CentredSine());
    RunResult a = RunHushwell({"analyze", dir.file("mix.wav")});
    ASSERT_EQ(a.status, 0) << a.err;
    const std::size_t at = a.out.find("\n  --set Target=");
    ASSERT_NE(at, std::string::npos) << a.out;
    const std::string line = a.out.substr(at + 3, a.out.find('\n', at + 1) - at - 3);
    RunResult p = RunShell("H process " + line + " D/mix.wav D/out.wav", dir.path());
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, "");
}

TEST(Analyze, AMonoFileWillNotWorkAndStandardInputIsRead) {
    TempDir dir;
    Audio mono{1, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Noise(kRate, 16, 22)};
    WriteAudio(dir.file("mono.wav"), mono);
    RunResult r = RunShell("H analyze - < D/mono.wav", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("standard input: 44100 Hz mono, 1.00 s (44100 frames);", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("100 % centred, correlation 1.00"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Outlook: will not work: a mono file"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("--set"), std::string::npos) << r.out;
}

TEST(Analyze, RefusalsWriteNothingToStandardOutput) {
    TempDir dir;
    WriteBytes(dir.file("text.wav"), "hello, this is text and not a sound file\n");
    WriteBytes(dir.file("empty.wav"), "");
    WriteAudio(dir.file("short.wav"),
               Audio{2, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(2 * 4000, 0, 23)});
    WriteAudio(dir.file("six.wav"),
               Audio{6, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(6 * 5000, 0, 24)});
    Audio nan{2, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Noise(2 * 10000, 0, 25)};
    nan.samples[2 * 7000 + 1] = std::nanf("");
    WriteAudio(dir.file("nan.wav"), nan);
    // Finite, but a frame's transform of them passes the largest float.
    WriteAudio(dir.file("huge.wav"), Audio{2, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                           std::vector<float>(2 * 10000, 1e38f)});
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } kCases[] = {
        {{"analyze", dir.file("missing.wav")}, 1, dir.file("missing.wav") + ": "},
        {{"analyze", dir.file("text.wav")}, 1, dir.file("text.wav") + ": "},
        {{"analyze", dir.file("empty.wav")}, 1, dir.file("empty.wav") + ": "},
        {{"analyze", dir.file("short.wav")},
         1,
         dir.file("short.wav") +
             ": 4000 frames is shorter than one analysis frame (4096 frames at 44100 Hz)"},
        {{"analyze", dir.file("six.wav")},
         1,
         dir.file("six.wav") + ": 6 channels; only mono and stereo files can be analysed"},
        {{"analyze", dir.file("nan.wav")},
         1,
         dir.file("nan.wav") + ": frame 7000 holds a sample that is not a number (NaN or "
                               "infinite); only finite samples can be analysed"},
        {{"analyze", dir.file("huge.wav")},
         1,
         dir.file("huge.wav") + ": samples too large to analyse (the transform overflows)"},
        {{"analyze"}, 2, "FILE is required"},
        {{"analyze", "--bogus", dir.file("short.wav")}, 2, "--bogus"},
    };
    for (const auto& c : kCases) {
        RunResult r = RunHushwell(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_EQ(r.err.rfind("hushwell: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A report that cannot be written is a failure; a closed output is refused at once.
    WriteAudio(dir.file("ok.wav"), CentredSine());
    RunResult full = RunShell("H analyze D/ok.wav > /dev/full", dir.path());
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "hushwell: standard output: write failed: No space left on device\n");
    RunResult closed = RunShell("H analyze D/ok.wav >&-", dir.path());
    EXPECT_EQ(closed.status, 2);
    EXPECT_NE(closed.err.find("analyze: standard output is closed"), std::string::npos)
        << closed.err;
}

// A WAV whose header leaves its size at 0 is read to its end, with a note; -q drops the note
// and leaves the report as it was.
TEST(Analyze, NotesGoToStandardErrorUnlessQuiet) {
    TempDir dir;
    WriteAudio(dir.file("open.wav"), CentredSine());
    std::string bytes = ReadBytes(dir.file("open.wav"));
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    bytes.replace(data + 4, 4, std::string(4, '\0'));
    WriteBytes(dir.file("open.wav"), bytes);
    RunResult loud = RunHushwell({"analyze", dir.file("open.wav")});
    ASSERT_EQ(loud.status, 0) << loud.err;
    EXPECT_NE(loud.err.find("hushwell: note: " + dir.file("open.wav") + ": the header gives"),
              std::string::npos)
        << loud.err;
    EXPECT_NE(loud.out.find("(132300 frames)"), std::string::npos) << loud.out;
    RunResult quiet = RunHushwell({"analyze", "-q", dir.file("open.wav")});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, loud.out);
}

TEST(Analyze, HelpStatesTheRulesAndTheJsonSchema) {
    RunResult h = RunHushwell({"analyze", "--help"});
    ASSERT_EQ(h.status, 0);
    for (const char* needle :
         {"--json", "--quiet", "octave band", "3 dB", "177 Hz", "40 %", "97 %", "0.98", "20 %",
          "dual mono", "wide or decorrelated", "schema 1", "centred_share", "band_hz", "will-not",
          "one-signal", "--effect stereo", "Target and Width"})
        EXPECT_NE(h.out.find(needle), std::string::npos) << needle;
}
