// The benchmarks' input: white noise from a linear congruential generator, the same samples
// on every run for a given seed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hwbench {

inline std::vector<float> Noise(std::size_t n, std::uint32_t x) {
    std::vector<float> v(n);
    for (float& s : v) {
        x = x * 1664525u + 1013904223u;
        s = float(std::int32_t(x)) / 4294967296.0f;
    }
    return v;
}

} // namespace hwbench
