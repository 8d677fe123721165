// Signals and measures the stereo tests share: sines, seeded noise, levels in dB, and a run
// of the extractor over whole signals.
#pragma once
#include "pm_CentreExtractor.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace stereotest {

using Signal = std::vector<float>;

inline Signal sine(double hz, double rate, std::size_t frames, double amplitude = 0.5) {
    Signal s(frames);
    for (std::size_t n = 0; n < frames; ++n)
        s[n] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(n) / rate));
    return s;
}

inline Signal noise(std::size_t frames, unsigned seed, double amplitude = 0.3) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Signal s(frames);
    for (float& x : s)
        x = float(amplitude) * u(gen);
    return s;
}

inline Signal scaled(const Signal& s, double g) {
    Signal out(s);
    for (float& x : out)
        x = float(x * g);
    return out;
}

inline Signal sum(const Signal& a, const Signal& b) {
    Signal out(a);
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] += b[n];
    return out;
}

// Mean square over [from, to).
inline double power(const Signal& s, std::size_t from, std::size_t to) {
    double p = 0;
    for (std::size_t n = from; n < to; ++n)
        p += double(s[n]) * s[n];
    return p / double(to - from);
}

// The level of a - b against b, in dB, over [from, to), with b shifted by `delay`.
inline double residualDb(const Signal& a, const Signal& b, std::size_t delay, std::size_t from,
                         std::size_t to) {
    double e = 0, r = 0;
    for (std::size_t n = from; n < to; ++n) {
        const double ref = n >= delay ? b[n - delay] : 0.0;
        e += (a[n] - ref) * (a[n] - ref);
        r += ref * ref;
    }
    return 10 * std::log10(std::max(e, 1e-300) / r);
}

struct Stereo {
    Signal left, right;
};

inline Stereo run(pm_CentreExtractor& x, const Stereo& in) {
    Stereo out{Signal(in.left.size()), Signal(in.right.size())};
    x.process(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
              std::uint32_t(in.left.size()));
    return out;
}

} // namespace stereotest
