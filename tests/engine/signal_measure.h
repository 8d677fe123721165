// Measurements on settled signals: the amplitude of a sine of known frequency.
#pragma once
#include <cmath>
#include <vector>

// Amplitude of the component at `cycles` per sample in y[from..from+count), count spanning
// whole periods.
inline double sineAmplitude(const std::vector<float>& y, size_t from, size_t count, double cycles) {
    const double twoPi = 2.0 * 3.141592653589793;
    double s = 0, c = 0;
    for (size_t n = from; n < from + count; ++n) {
        s += double(y[n]) * std::sin(twoPi * cycles * double(n));
        c += double(y[n]) * std::cos(twoPi * cycles * double(n));
    }
    return 2.0 * std::hypot(s, c) / double(count);
}

inline std::vector<float> sine(size_t frames, double cycles, double amplitude = 0.5) {
    std::vector<float> x(frames);
    for (size_t n = 0; n < frames; ++n)
        x[n] = float(amplitude * std::sin(2.0 * 3.141592653589793 * cycles * double(n)));
    return x;
}

// A filter rounds its output to float inside the loop, so a settled constant is only
// accurate to about ulp / (8 tan^2(pi cut)).
inline double settlingTolerance(double magnitude, double cut) {
    const double ulp = std::ldexp(1.0, std::ilogb(magnitude) - 23);
    const double t = std::tan(3.141592653589793 * cut);
    return 4.0 * ulp / (8.0 * t * t) + 4.0 * ulp;
}
