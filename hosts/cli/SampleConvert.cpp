#include "SampleConvert.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hwcli {

std::size_t QuantizeLeftAlignedScalar(const float* in, std::int32_t* out, std::size_t count,
                                      int bits, std::size_t* nonFinite) {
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

#if defined(__SSE2__)

namespace {

std::size_t LaneSum(__m128i v) {
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return std::size_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

} // namespace

std::size_t QuantizeLeftAligned(const float* in, std::int32_t* out, std::size_t count, int bits,
                                std::size_t* nonFinite) {
    // Up to 24 bits, x * 2^(bits-1) is exact in float and cvtps2dq rounds it half to even
    // under the same rounding mode nearbyint follows. Wider output needs the double path.
    if (bits > 24) return QuantizeLeftAlignedScalar(in, out, count, bits, nonFinite);
    const std::int32_t topValue = (std::int32_t(1) << (bits - 1)) - 1;
    const __m128 scale = _mm_set1_ps(std::ldexp(1.0f, bits - 1));
    // Keeps the conversion inside int32 without moving any value that would not clip.
    const __m128 high = _mm_set1_ps(16777216.0f);
    const __m128 low = _mm_set1_ps(-16777216.0f);
    const __m128i top = _mm_set1_epi32(topValue);
    const __m128i bottom = _mm_set1_epi32(-topValue - 1);
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    const __m128i shift = _mm_cvtsi32_si128(32 - bits);
    std::size_t clipped = 0, notFinite = 0;
    std::size_t i = 0;
    while (count - i >= 4) {
        // Lane counters stay far below 2^32 by being emptied every 2^20 vectors.
        const std::size_t end = i + std::min<std::size_t>((count - i) & ~std::size_t(3), 4 << 20);
        __m128i clipCount = _mm_setzero_si128(), notFiniteCount = _mm_setzero_si128();
        for (; i < end; i += 4) {
            const __m128 x = _mm_loadu_ps(in + i);
            const __m128i xBits = _mm_castps_si128(x);
            const __m128i infOrNan = _mm_cmpeq_epi32(_mm_and_si128(xBits, exponent), exponent);
            const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(x, x));
            // maxps hands back its second operand for a NaN: `low`, so a NaN counts as
            // clipped below; it is zeroed after.
            const __m128 y = _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, scale), low), high);
            __m128i q = _mm_cvtps_epi32(y);
            const __m128i over = _mm_cmpgt_epi32(q, top);
            const __m128i under = _mm_cmplt_epi32(q, bottom);
            q = _mm_or_si128(_mm_andnot_si128(over, q), _mm_and_si128(over, top));
            q = _mm_or_si128(_mm_andnot_si128(under, q), _mm_and_si128(under, bottom));
            q = _mm_andnot_si128(nan, q);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sll_epi32(q, shift));
            clipCount = _mm_sub_epi32(clipCount, _mm_or_si128(over, under));
            notFiniteCount = _mm_sub_epi32(notFiniteCount, infOrNan);
        }
        clipped += LaneSum(clipCount);
        notFinite += LaneSum(notFiniteCount);
    }
    clipped += QuantizeLeftAlignedScalar(in + i, out + i, count - i, bits, &notFinite);
    if (nonFinite) *nonFinite += notFinite;
    return clipped;
}

std::size_t CountNonFinite(const float* samples, std::size_t count) {
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    std::size_t found = 0, i = 0;
    while (count - i >= 4) {
        const std::size_t end = i + std::min<std::size_t>((count - i) & ~std::size_t(3), 4 << 20);
        __m128i lanes = _mm_setzero_si128();
        for (; i < end; i += 4) {
            const __m128i bits = _mm_castps_si128(_mm_loadu_ps(samples + i));
            lanes = _mm_sub_epi32(lanes, _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent));
        }
        found += LaneSum(lanes);
    }
    for (; i < count; ++i)
        found += !std::isfinite(samples[i]);
    return found;
}

void Deinterleave(const float* interleaved, std::size_t frames, int channels, float* left,
                  float* right) {
    if (channels == 1) {
        std::memcpy(left, interleaved, frames * sizeof(float));
        std::memcpy(right, interleaved, frames * sizeof(float));
        return;
    }
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 a = _mm_loadu_ps(interleaved + 2 * i);     // L0 R0 L1 R1
        const __m128 b = _mm_loadu_ps(interleaved + 2 * i + 4); // L2 R2 L3 R3
        _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < frames; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
}

void Interleave(const float* left, const float* right, std::size_t frames, int channels,
                float* interleaved) {
    if (channels == 1) {
        std::memmove(interleaved, left, frames * sizeof(float));
        return;
    }
    std::size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        _mm_storeu_ps(interleaved + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(interleaved + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
    for (; i < frames; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
}

#else

std::size_t CountNonFinite(const float* samples, std::size_t count) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < count; ++i)
        found += !std::isfinite(samples[i]);
    return found;
}

std::size_t QuantizeLeftAligned(const float* in, std::int32_t* out, std::size_t count, int bits,
                                std::size_t* nonFinite) {
    return QuantizeLeftAlignedScalar(in, out, count, bits, nonFinite);
}

void Deinterleave(const float* interleaved, std::size_t frames, int channels, float* left,
                  float* right) {
    const std::size_t stride = std::size_t(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = interleaved[i * stride];
        right[i] = interleaved[i * stride + stride - 1];
    }
}

void Interleave(const float* left, const float* right, std::size_t frames, int channels,
                float* interleaved) {
    if (channels == 1) {
        std::memmove(interleaved, left, frames * sizeof(float));
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
}

#endif

} // namespace hwcli
