#include "SampleConvert.h"

#include <cmath>

namespace hwcli {

std::size_t QuantizeLeftAligned(const float* in, std::int32_t* out, std::size_t count, int bits,
                                std::size_t* nonFinite) {
    const double scale = std::ldexp(1.0, bits - 1);
    const double top = scale - 1.0;
    const double bottom = -scale;
    const int shift = 32 - bits;
    std::size_t clipped = 0, notFinite = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Exact in double for every float and every width up to 32 bits.
        double q = std::nearbyint(double(in[i]) * scale);
        notFinite += !std::isfinite(in[i]);
        if (std::isnan(q)) {
            q = 0.0;
            ++clipped;
        } else if (q > top) {
            q = top;
            ++clipped;
        } else if (q < bottom) {
            q = bottom;
            ++clipped;
        }
        out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(q))
                                           << shift);
    }
    if (nonFinite) *nonFinite += notFinite;
    return clipped;
}

} // namespace hwcli
