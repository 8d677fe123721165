// Makes the demo mix (a centre-panned voice-like part and off-centre instruments, each also
// written alone) and measures how much a processed part changed in level. Deterministic:
// the same files, bit for bit, on every run.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two generators add sound into zeroed stereo buffers, which are summed into a mix and written out
// as three files; the other mode reads two files back and compares their total energy. The
// argument count and the first word choose between them. Both the strings and the hi-hat draw from
// one global noise state, so the order of those draws is part of the output: an extra or moved
// draw changes all the noise after it.
constexpr int kRate = 44100;
constexpr double kSeconds = 12.0;
constexpr double kPi = 3.14159265358979323846;

// Both channels start at zero and have the same length, which the loops here rely on by taking the
// size from the left one alone.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t n) : left(n), right(n) {}
};

// Equal-power pan: -1 is hard left, 0 the centre, 1 hard right.
void Add(Stereo& out, std::size_t i, double sample, double pan) {
    // Maps pan to an angle from 0 to pi/2, so the squares of the two gains sum to 1. The centre
    // gives 0.707 on each side; -0.7 gives about 0.97 left and 0.23 right.
    double angle = (pan + 1.0) * kPi / 4.0;
    out.left[i] += float(sample * std::cos(angle));
    out.right[i] += float(sample * std::sin(angle));
}

// A sung line: a harmonic tone with vibrato, shaped by three vowel formants.
void AddVoice(Stereo& out) {
    const double melody[] = {220.0, 246.9, 261.6, 293.7, 261.6, 246.9, 220.0, 196.0,
                             220.0, 261.6, 329.6, 293.7, 261.6, 246.9, 220.0, 220.0};
    const double formants[2][3] = {{730, 1090, 2440}, {530, 1840, 2480}}; // "ah", "eh"
    const double noteLength = kSeconds / 16.0;
    double phase = 0.0;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        double t = double(i) / kRate;
        int note = int(t / noteLength) % 16;
        double inNote = std::fmod(t, noteLength);
        double f0 = melody[note] * (1.0 + 0.012 * std::sin(2 * kPi * 5.2 * t));
        // Phase is summed in cycles because f0 moves with the vibrato; multiplying the varying f0
        // by t would make the pitch swing grow with time. Dropping whole cycles is inaudible since
        // each harmonic number is an integer.
        phase += f0 / kRate;
        phase -= std::floor(phase);
        const double* f = formants[note % 2];
        double sample = 0.0;
        // Stops far below half the sample rate, so no harmonic folds back. At 220 Hz that is 36
        // harmonics, the last at 7920 Hz.
        for (int h = 1; h * f0 < 8000.0; ++h) {
            double fh = h * f0, gain = 0.0;
            for (int k = 0; k < 3; ++k) {
                double d = (fh - f[k]) / (90.0 + 40.0 * k);
                gain += std::exp(-0.5 * d * d) / (k + 1);
            }
            sample += (gain + 0.02 / h) * std::sin(2 * kPi * h * phase);
        }
        // Rises over 40 ms and falls over 80 ms in each 0.75 s note, so pitch and vowel change
        // while the level is near zero.
        double envelope =
            std::min(1.0, inNote / 0.04) * std::min(1.0, (noteLength - inNote) / 0.08);
        Add(out, i, 0.12 * envelope * sample, 0.0);
    }
}

// Must never be zero, since xorshift would then yield zero for good.
std::uint32_t gNoise = 0x1234567u;
double Noise() { // xorshift: the same sequence everywhere
    gNoise ^= gNoise << 13;
    gNoise ^= gNoise >> 17;
    gNoise ^= gNoise << 5;
    return double(gNoise) / 2147483648.0 - 1.0;
}

// Bass on the left, plucked chords on the right, a hi-hat left of centre.
void AddInstruments(Stereo& out) {
    const double bassNotes[] = {55.0, 55.0, 73.4, 65.4};
    const double chord[] = {220.0, 277.2, 329.6};
    std::vector<double> strings[3];
    std::size_t pos[3] = {0, 0, 0};
    double hatState = 0.0;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        double t = double(i) / kRate;
        double beat = t * 2.0; // 120 beats a minute
        double inBeat = beat - std::floor(beat);
        // Each note lasts four beats, or 2 s, so the pattern repeats after 8 s.
        double fb = bassNotes[int(beat / 4.0) % 4];
        double bass = std::sin(2 * kPi * fb * t) + 0.3 * std::sin(4 * kPi * fb * t);
        Add(out, i, 0.25 * bass * std::exp(-3.0 * inBeat), -0.7);

        double pluck = 0.0;
        for (int s = 0; s < 3; ++s) {
            std::size_t period = std::size_t(kRate / chord[s]);
            // The strings start 800 samples, about 18 ms, apart. Until its first strum a string is
            // empty and is skipped below.
            if (i % (kRate * 2) == std::size_t(s) * 800) { // strum every two seconds
                strings[s].assign(period, 0.0);
                for (double& v : strings[s])
                    v = Noise();
                pos[s] = 0;
            }
            if (strings[s].empty()) continue;
            std::size_t next = (pos[s] + 1) % period;
            double v = strings[s][pos[s]];
            // Karplus-Strong: the noise burst circulates with a length of one period, giving the
            // pitch, and averaging neighbours dulls it on each pass. The factor is just under one
            // half, so the string dies away.
            strings[s][pos[s]] = 0.498 * (v + strings[s][next]);
            pos[s] = next;
            pluck += v;
        }
        Add(out, i, 0.12 * pluck, 0.8);

        double n = Noise();
        double hat = n - hatState; // first difference: a bright noise
        hatState = n;
        double inHalf = beat * 2.0 - std::floor(beat * 2.0);
        Add(out, i, 0.05 * hat * std::exp(-40.0 * inHalf), -0.4);
    }
}

bool Write(const std::string& path, const Stereo& s) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    // Float samples let the mix pass 1.0 without clipping.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "hushwell_demo: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Must come before the first write; with the stamp, two runs would differ.
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE); // it carries a time stamp
    std::vector<float> frames(s.left.size() * 2);
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        frames[2 * i] = s.left[i];
        frames[2 * i + 1] = s.right[i];
    }
    bool ok =
        sf_writef_float(f, frames.data(), sf_count_t(s.left.size())) == sf_count_t(s.left.size());
    // Closing comes first in the test so that the file is closed even after a short write.
    return sf_close(f) == 0 && ok;
}

// The energy of every sample of every channel.
bool Energy(const std::string& path, double& energy) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "hushwell_demo: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<double> block(4096 * std::size_t(info.channels));
    energy = 0.0;
    // Counts are in frames, hence the factor of channels. The result is a sum, not a mean, so the
    // same sound at twice the length reads 3 dB higher.
    for (sf_count_t n; (n = sf_readf_double(f, block.data(), 4096)) > 0;)
        for (sf_count_t k = 0; k < n * info.channels; ++k)
            energy += block[k] * block[k];
    sf_close(f);
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: hushwell_demo mix DIR        writes voice.wav, instruments.wav, mix.wav\n"
                 "       hushwell_demo change NAME BEFORE AFTER   prints AFTER's level against "
                 "BEFORE's in dB\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "mix") {
        std::size_t n = std::size_t(kSeconds * kRate);
        Stereo voice(n), instruments(n), mix(n);
        AddVoice(voice);
        AddInstruments(instruments);
        for (std::size_t i = 0; i < n; ++i) {
            mix.left[i] = voice.left[i] + instruments.left[i];
            mix.right[i] = voice.right[i] + instruments.right[i];
        }
        const std::string& dir = args[1];
        // Stops at the first file that fails, leaving those already written.
        return Write(dir + "/voice.wav", voice) && Write(dir + "/instruments.wav", instruments) &&
                       Write(dir + "/mix.wav", mix)
                   ? 0
                   : 1;
    }
    if (args.size() == 4 && args[0] == "change") {
        double before = 0, after = 0;
        if (!Energy(args[2], before) || !Energy(args[3], after)) return 1;
        // A silent reference allows no ratio, so nothing is printed.
        if (before <= 0) return 1;
        // Energy is already squared, hence 10 and not 20: half the amplitude is a quarter of the
        // energy, or -6.0 dB. Silence afterwards prints as minus infinity.
        double db = after > 0 ? 10.0 * std::log10(after / before) : -INFINITY;
        std::printf("%-12s %+7.1f dB\n", (args[1] + ":").c_str(), db);
        return 0;
    }
    return Usage();
}
