// Float samples to integer samples, rounding to nearest and counting what had to be clipped.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hwcli {

// Quantises each sample to a signed integer of `bits` (8 to 32) with full scale 2^(bits-1),
// then left-aligns it in 32 bits (the layout libsndfile's int interface expects). Samples
// beyond the range are limited to it; a NaN becomes 0. Returns how many were changed so;
// of those, the NaNs and infinities are also added to *nonFinite when it is given.
std::size_t QuantizeLeftAligned(const float* in, std::int32_t* out, std::size_t count, int bits,
                                std::size_t* nonFinite = nullptr);

} // namespace hwcli
