// `hushwell analyze`: the file read through, its analysis, and the report as text or JSON.
#include "Analyze.h"

#include "AudioFile.h"
#include "Progress.h"

#include "session/CommandError.h"
#include "session/SafeOutput.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace hwcli {
using namespace hwsession;
namespace {

// Reads an audio file block by block, measures it, and prints the figures and the advice as one
// report. RunAnalyze drives the work: it checks the channel count and rate, passes each block of
// finite samples to a StereoAnalysis, calls finish once, and gives that result to Advise.
// AnalysisText or AnalysisJson then builds the whole report as a string before standard output is
// touched, so a failed read or analysis leaves no partial report there. The small helpers turn
// numbers, absent values and file-name bytes into the text that both need.
constexpr std::size_t kChunkFrames = 65536;

// The format must hold exactly one conversion for a double; text past 63 characters is cut off.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A number for JSON: six significant digits, which the text's roundings never pass.
std::string JsonNumber(double value) {
    // JSON has no notation for NaN or infinity, so either becomes null.
    return std::isfinite(value) ? Format("%.6g", value) : "null";
}

std::string JsonNumber(const std::optional<double>& value) {
    return value ? JsonNumber(*value) : "null";
}

// Zero energy has no finite level in decibels, so silence is null and not a very low number.
std::string JsonLevel(double energy) {
    return energy > 0 ? JsonNumber(LevelDb(energy)) : "null";
}

// The length of the UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and fail
    // the shifts and comparisons below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
    // 14, so three. A stray continuation byte such as 0x80 matches no case and gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // This must precede the loop: a sequence cut off by the end of the text is refused before its
    // absent bytes are read.
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(i + k) >> 6) != 2) return 0;
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    if (n == 2 && c < 0xC2) return 0;
    // E0 followed by less than A0 would encode a value below U+0800, which fits in two bytes; ED
    // followed by A0 or more would encode a surrogate, from U+D800.
    if (n == 3 && ((c == 0xE0 && byte(i + 1) < 0xA0) || (c == 0xED && byte(i + 1) >= 0xA0)))
        return 0;
    // F0 followed by less than 90 would encode a value below U+10000; F4 90 would start at
    // U+110000.
    if (n == 4 &&
        ((c == 0xF0 && byte(i + 1) < 0x90) || c > 0xF4 || (c == 0xF4 && byte(i + 1) >= 0x90)))
        return 0;
    return n;
}

// A JSON string; a byte of a file name that is not UTF-8 becomes U+FFFD.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The loop has no step of its own: the body advances by a whole sequence, or by one byte after
    // a bad one.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = Utf8Length(text, i);
        // Only the one bad byte is skipped, so reading resumes right after it: the bytes C3 41
        // give U+FFFD and then "A".
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out + "\"";
}

// `--set NAME=VALUE` for each setting, quoted where the shell would split it.
std::string SetLine(const EffectAdvice& effect) {
    std::string line;
    for (const auto& [name, value] : effect.settings) {
        // The quotes go round the whole pair, so a name with a space stays one argument: --set
        // "Centre Width=30".
        const std::string pair = name + "=" + value;
        const bool quote = pair.find(' ') != std::string::npos;
        line += (line.empty() ? "" : " ") + std::string("--set ") + (quote ? "\"" : "") + pair +
                (quote ? "\"" : "");
    }
    return line;
}

std::string Seconds(const AnalysisResult& r) {
    return Format("%.2f", double(r.frames) / r.sampleRate);
}

} // namespace

std::string AnalysisText(const std::string& name, const AnalysisResult& r, const Advice& advice) {
    std::string text = name + ": " + std::to_string(r.sampleRate) + " Hz " +
                       (r.channels == 1 ? "mono" : "stereo") + ", " + Seconds(r) + " s (" +
                       std::to_string(r.frames) + " frames); level " +
                       (r.energy > 0 ? Format("%.1f dBFS", LevelDb(r.energy)) : "silent") + ", " +
                       Format("%.0f %%", r.centredShare * 100) + " centred, correlation " +
                       (r.correlation ? Format("%.2f", *r.correlation) : "undefined") + "\n\n";
    text += "  band (Hz)           level   energy  centred  correlation\n";
    for (const BandResult& b : r.bands) {
        // One table row; snprintf cuts a longer one to fit.
        char line[160];
        const std::string edges = Format("%.0f", b.lowHz) + "-" + Format("%.0f", b.highHz);
        const std::string level =
            b.energy > 0 ? Format("%.1f dB", LevelDb(b.energy)) : std::string("silent");
        const std::string correlation =
            b.correlation ? Format("%.2f", *b.correlation) : std::string("-");
        std::snprintf(line, sizeof line, "  %7g %-11s %9s %6.1f %%    %3.0f %%  %11s%s\n",
                      b.centreHz, edges.c_str(), level.c_str(), b.energyShare * 100,
                      b.centredShare * 100, correlation.c_str(), b.centred ? "  centred" : "");
        text += line;
    }
    text +=
        "\nOutlook: " + std::string(OutlookWords(advice.outlook)) + ": " + advice.reason + ".\n";
    for (const EffectAdvice& e : advice.effects) {
        text += "\n" + e.effect + (e.option.empty() ? "" : " (" + e.option + ")") + ": " +
                OutlookWords(e.outlook) + "; " + e.note + "\n";
        // Settings are empty for an effect that will not work, and then no command line is
        // suggested.
        if (!e.settings.empty()) text += "  " + SetLine(e) + "\n";
    }
    return text;
}

std::string AnalysisJson(const std::string& name, const AnalysisResult& r, const Advice& advice) {
    std::string j = "{\n";
    j += "  \"schema\": 1,\n";
    j += "  \"file\": " + JsonString(name) + ",\n";
    j += "  \"sample_rate\": " + std::to_string(r.sampleRate) + ",\n";
    j += "  \"channels\": " + std::to_string(r.channels) + ",\n";
    // Written as an integer because JsonNumber would round it: 12345678 frames would become
    // 1.23457e+07.
    j += "  \"frames\": " + std::to_string(r.frames) + ",\n";
    j += "  \"seconds\": " + JsonNumber(double(r.frames) / r.sampleRate) + ",\n";
    j += "  \"frame_length\": " + std::to_string(r.frameLength) + ",\n";
    j += "  \"hop\": " + std::to_string(r.hop) + ",\n";
    j += "  \"level_dbfs\": " + JsonLevel(r.energy) + ",\n";
    j += "  \"centred_share\": " + JsonNumber(r.centredShare) + ",\n";
    j += "  \"correlation\": " + JsonNumber(r.correlation) + ",\n";
    j += "  \"bands\": [";
    for (std::size_t i = 0; i < r.bands.size(); ++i) {
        const BandResult& b = r.bands[i];
        // The comma goes before each element but the first, since JSON allows none after the last.
        j += std::string(i ? "," : "") + "\n    {\"centre_hz\": " + JsonNumber(b.centreHz) +
             ", \"low_hz\": " + JsonNumber(b.lowHz) + ", \"high_hz\": " + JsonNumber(b.highHz) +
             ", \"level_dbfs\": " + JsonLevel(b.energy) +
             ", \"energy_share\": " + JsonNumber(b.energyShare) +
             ", \"centred_share\": " + JsonNumber(b.centredShare) +
             ", \"correlation\": " + JsonNumber(b.correlation) +
             ", \"centred\": " + (b.centred ? "true" : "false") + "}";
    }
    j += "\n  ],\n";
    j += "  \"outlook\": \"" + std::string(OutlookKey(advice.outlook)) + "\",\n";
    j += "  \"finding\": \"" + std::string(FindingKey(advice.finding)) + "\",\n";
    j += "  \"reason\": " + JsonString(advice.reason) + ",\n";
    // Only lowHz is tested before both are dereferenced, so an Advice must set both ends of the
    // band or neither.
    j += "  \"band_hz\": " +
         (advice.lowHz ? "[" + JsonNumber(*advice.lowHz) + ", " + JsonNumber(*advice.highHz) + "]"
                       : std::string("null")) +
         ",\n";
    j += "  \"effects\": [";
    for (std::size_t i = 0; i < advice.effects.size(); ++i) {
        const EffectAdvice& e = advice.effects[i];
        j += std::string(i ? "," : "") + "\n    {\"name\": " + JsonString(e.effect) +
             ", \"option\": " + JsonString(e.option) + ", \"outlook\": \"" + OutlookKey(e.outlook) +
             "\", \"note\": " + JsonString(e.note) + ",\n     \"settings\": {";
        for (std::size_t k = 0; k < e.settings.size(); ++k)
            j += std::string(k ? ", " : "") + JsonString(e.settings[k].first) + ": " +
                 JsonString(e.settings[k].second);
        // The same options as in the text report; JsonString escapes the quotes that SetLine may
        // have added.
        j += "},\n     \"set\": " + JsonString(SetLine(e)) + "}";
    }
    j += "\n  ]\n}\n";
    return j;
}

// Returns only on success; the checks here report their failures by throwing.
int RunAnalyze(const AnalyzeOptions& o) {
    SetLibrariesQuiet(o.quiet);
    const std::string shown = IsStandardStream(o.file) ? "standard input" : o.file;
    AudioReader reader(o.file);
    const int channels = reader.channels(), rate = reader.sampleRate();
    if (channels != 1 && channels != 2)
        throw Failure(shown + ": " + std::to_string(channels) +
                      " channels; only mono and stereo files can be analysed");
    if (rate < kMinSampleRate || rate > kMaxSampleRate)
        throw Failure(shown + ": sample rate " + std::to_string(rate) + " Hz is outside " +
                      SampleRateSpan() + " Hz");
    // Built only once the rate has passed its check, because the frame length is derived from it.
    StereoAnalysis analysis(rate, channels);
    // Progress goes to standard error, and only to a terminal, which keeps it out of a redirected
    // report.
    Progress progress(!o.quiet && ::isatty(STDERR_FILENO), stderr);
    if (reader.frames() > 0) progress.addWork(reader.frames(), rate);
    std::vector<float> left(kChunkFrames), right(kChunkFrames);
    std::int64_t done = 0; // frames read so far
    try {
        // A count of zero ends the loop. A block may be shorter than the buffers, so only the
        // first n samples are valid.
        while (std::size_t n = reader.read(left.data(), right.data(), kChunkFrames)) {
            if (Interrupted()) throw CommandError(kExitInterrupted, shown + ": interrupted");
            // One NaN or infinity would make every figure of its bands meaningless.
            for (std::size_t i = 0; i < n; ++i)
                if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                    throw Failure(shown + ": frame " + std::to_string(done + std::int64_t(i)) +
                                  " holds a sample that is not a number (NaN or infinite); "
                                  "only finite samples can be analysed");
            // Advanced after the check, so the message above counts from the start of the file:
            // index 10 of a second full block is frame 65546, counting from 0.
            done += std::int64_t(n);
            analysis.add(left.data(), right.data(), n);
            progress.advance(std::int64_t(n), rate);
        }
    } catch (...) {
        progress.finish(); // the message that follows gets a line of its own
        throw;
    }
    progress.finish();
    // Throws when the input was shorter than one analysis frame, which covers an empty file too.
    const AnalysisResult result = analysis.finish(shown);
    const Advice advice = Advise(result);
    // JSON carries the file argument as it was given, while the text uses the readable name for
    // standard input.
    const std::string report =
        o.json ? AnalysisJson(o.file, result, advice) : AnalysisText(shown, result, advice);
    // The last chance to stop before output: an interruption noticed here leaves standard output
    // without a report.
    if (Interrupted()) throw CommandError(kExitInterrupted, shown + ": interrupted");
    // A report that did not arrive (a full disk, a closed pipe) is not a success.
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() ||
        std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(std::string("standard output: write failed: ") + std::strerror(errno));
    // The reader's notes wait until the report has been written and flushed.
    if (!o.quiet)
        for (const std::string& note : reader.notes())
            Note(note);
    return kExitOk;
}

} // namespace hwcli
