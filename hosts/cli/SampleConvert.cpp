/*
 * Converts audio between interleaved sample bytes (16-bit, 24-bit or float) and separate left and
 * right float buffers, and quantizes floats to left-aligned 32-bit integers. With SSE2 the public
 * functions run vector loops over whole groups of four or eight frames and hand the remainder to
 * the scalar forms; otherwise the scalar forms do it all. Both paths must agree on rounding,
 * limits and counts, because one buffer can pass through both. Counts are added to the caller's
 * totals, not reset. The quantizers count a NaN or infinity as clipped too, and the encoders
 * subtract those again.
 */
#include "SampleConvert.h"

#include <cmath>
#include <algorithm>
#include <cstring>

// HW_PORTABLE_SAMPLES builds the form processors without SSE2 get, for the tests to check here.
#if defined(__SSE2__) && !defined(HW_PORTABLE_SAMPLES)
#define HW_SSE2_SAMPLES 1
#include <emmintrin.h>
#endif

namespace hwcli {

// Rounds each sample to `bits` bits, limits it and shifts it to the top of the 32-bit word. At 16
// bits, 0.5 becomes 16384 and is stored as 0x40000000, while 1.0 becomes 32768, is limited to
// 32767 and counts as clipped; -1.0 fits exactly. The result includes NaNs and infinities;
// `nonFinite` may be null.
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
        // Tested first, because a NaN compares false with both limits and would reach the integer
        // conversion, where its result is undefined.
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
        // The shift is done on an unsigned value, so a negative sample keeps its bit pattern: -1
        // at 16 bits becomes 0xFFFF0000.
        out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(q))
                                           << shift);
    }
    if (nonFinite) *nonFinite += notFinite;
    return clipped;
}

int BytesPerSample(PcmLayout layout) {
    switch (layout) {
    case PcmLayout::Int16:
        return 2;
    case PcmLayout::Int24:
        return 3;
    case PcmLayout::Float32:
        return 4;
    }
    return 0;
}

namespace {

// Gives 16 or 24; 0 marks the float layout, which is not quantized.
int IntBits(PcmLayout layout) {
    return layout == PcmLayout::Float32 ? 0 : 8 * BytesPerSample(layout);
}

// Full scale, 2^(bits-1), as the library divides by it.
constexpr float kInt16Step = 1.0f / 32768.0f;
constexpr float kInt32Step = 1.0f / 2147483648.0f;

// Builds the integers from single bytes, lowest first, so `p` needs no alignment. The cast to a
// signed type supplies the sign: the 24-bit bytes 00 00 80 become 0x80000000, which is -1.0.
float DecodeOne(PcmLayout layout, const unsigned char* p) {
    switch (layout) {
    case PcmLayout::Int16:
        return float(std::int16_t(std::uint16_t(p[0] | p[1] << 8))) * kInt16Step;
    case PcmLayout::Int24: // left-aligned in 32 bits, then over 2^31: exact either way
        return float(std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                  std::uint32_t(p[2]) << 24)) *
               kInt32Step;
    case PcmLayout::Float32:
        break;
    }
    float f;
    // Copied rather than read through a float pointer, since `p` may not be aligned for one.
    std::memcpy(&f, p, sizeof f);
    return f;
}

// Writes one sample, lowest byte first. A float goes out unchanged, even beyond full scale or not
// finite, and never counts as clipped.
void EncodeOne(PcmLayout layout, float x, unsigned char* p, std::uint64_t& clipped,
               std::uint64_t& nonFinite) {
    if (layout == PcmLayout::Float32) {
        nonFinite += !std::isfinite(x);
        std::memcpy(p, &x, sizeof x);
        return;
    }
    const int bits = IntBits(layout);
    std::int32_t v;
    std::size_t notFinite = 0;
    // The quantizer counts a NaN or infinity in both of its totals, so the difference is the
    // finite samples limited and cannot go below zero.
    clipped += QuantizeLeftAlignedScalar(&x, &v, 1, bits, &notFinite) - notFinite;
    nonFinite += notFinite;
    // Undoes the left alignment: -0.5 at 16 bits is 0xC0000000, shifted down to 0xC000 and written
    // as 00 C0.
    const std::uint32_t u = std::uint32_t(v) >> (32 - bits);
    for (int b = 0; b < bits / 8; ++b)
        p[b] = static_cast<unsigned char>(u >> (8 * b));
}

// The one sample at a time forms, for the frames the vector loops leave and for builds
// without SSE2.
void DecodeFramesScalar(PcmLayout layout, const unsigned char* bytes, std::size_t frames,
                        int channels, float* left, float* right) {
    const std::size_t width = std::size_t(BytesPerSample(layout));
    const std::size_t stride = width * std::size_t(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = DecodeOne(layout, bytes + i * stride);
        // Reads the last sample of the frame. In stereo that is the second one (offset 3 of a
        // 6-byte frame at 24 bits); in mono the offset is 0, so both sides get the same sample.
        right[i] = DecodeOne(layout, bytes + i * stride + stride - width);
    }
}

void EncodeFramesScalar(PcmLayout layout, const float* left, const float* right, std::size_t frames,
                        int channels, unsigned char* bytes, std::uint64_t& clipped,
                        std::uint64_t& nonFinite) {
    const std::size_t width = std::size_t(BytesPerSample(layout));
    for (std::size_t i = 0; i < frames; ++i) {
        unsigned char* frame = bytes + i * width * std::size_t(channels);
        EncodeOne(layout, left[i], frame, clipped, nonFinite);
        // In mono `right` is not read.
        if (channels == 2) EncodeOne(layout, right[i], frame + width, clipped, nonFinite);
    }
}

} // namespace

#if HW_SSE2_SAMPLES

namespace {

// Adds the four 32-bit counters in the width of size_t. The array is aligned because
// _mm_store_si128 requires a 16-byte boundary.
std::size_t LaneSum(__m128i v) {
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return std::size_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

// Up to 24 bits, x * 2^(bits-1) is exact in float and cvtps2dq rounds it half to even under
// the same rounding mode nearbyint follows. Wider output needs the double path.
class VectorQuantizer {
public:
    // `bits` must not exceed 24. For 16 the scale is 32768 and the limits are 32767 and -32768.
    explicit VectorQuantizer(int bits)
        : mScale(_mm_set1_ps(std::ldexp(1.0f, bits - 1))),
          mTop(_mm_set1_epi32((std::int32_t(1) << (bits - 1)) - 1)),
          mBottom(_mm_set1_epi32(-(std::int32_t(1) << (bits - 1)))) {}

    // Four samples to integers within the width, a NaN to 0. Adds one in the lanes of
    // `clipped` for each sample limited (the NaNs and infinities too) and of `notFinite`
    // for each NaN or infinity. Without `Limit` the integers beyond the width are left for
    // the caller to saturate (packssdw does, to 16 bits), still counted.
    template <bool Limit = true>
    __m128i operator()(__m128 x, __m128i& clipped, __m128i& notFinite) const {
        // Keeps the conversion inside int32 without moving any value that would not clip.
        const __m128 high = _mm_set1_ps(16777216.0f);
        // These bounds are 2^24, while a 24-bit sample reaches only 2^23, so whatever is held here
        // still counts as beyond the width. Without them cvtps2dq would turn a huge positive
        // sample into the lowest int32, and it would be limited to the wrong end.
        const __m128 low = _mm_set1_ps(-16777216.0f);
        // An exponent of all ones marks both infinities and NaNs; the unordered compare below
        // picks out the NaNs alone.
        const __m128i exponent = _mm_set1_epi32(0x7f800000);
        const __m128i xBits = _mm_castps_si128(x);
        const __m128i infOrNan = _mm_cmpeq_epi32(_mm_and_si128(xBits, exponent), exponent);
        const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(x, x));
        // maxps hands back its second operand for a NaN: `low`, so a NaN counts as clipped
        // below; it is zeroed after.
        const __m128 y = _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, mScale), low), high);
        __m128i q = _mm_cvtps_epi32(y);
        const __m128i over = _mm_cmpgt_epi32(q, mTop);
        const __m128i under = _mm_cmplt_epi32(q, mBottom);
        if constexpr (Limit) {
            // Picks the limit where the mask is all ones and keeps `q` elsewhere.
            q = _mm_or_si128(_mm_andnot_si128(over, q), _mm_and_si128(over, mTop));
            q = _mm_or_si128(_mm_andnot_si128(under, q), _mm_and_si128(under, mBottom));
        }
        // A true comparison is -1 in its lane, so subtracting the mask adds one. No sample can be
        // both over and under, and the OR counts it once.
        clipped = _mm_sub_epi32(clipped, _mm_or_si128(over, under));
        notFinite = _mm_sub_epi32(notFinite, infOrNan);
        return _mm_andnot_si128(nan, q);
    }

private:
    __m128 mScale;
    __m128i mTop, mBottom;
};

// Lane counters stay far below 2^32 by being emptied at least every 2^20 vectors.
constexpr std::size_t kLaneRun = std::size_t(1) << 20;

// Four 24-bit values, each the low three bytes of a lane, one after another.
void Store24(__m128i v, unsigned char* out) {
    // The top byte of each lane is dropped, which loses nothing once the value has been limited to
    // 24 bits. Exactly 12 bytes are written, so the end of the buffer is not overrun.
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t u = std::uint32_t(lanes[k]);
        out[3 * k] = static_cast<unsigned char>(u);
        out[3 * k + 1] = static_cast<unsigned char>(u >> 8);
        out[3 * k + 2] = static_cast<unsigned char>(u >> 16);
    }
}

} // namespace

// Gives the same values and counts as the scalar form. Widths above 24 bits go there directly,
// since float arithmetic could not hold their steps exactly.
std::size_t QuantizeLeftAligned(const float* in, std::int32_t* out, std::size_t count, int bits,
                                std::size_t* nonFinite) {
    if (bits > 24) return QuantizeLeftAlignedScalar(in, out, count, bits, nonFinite);
    const VectorQuantizer quantize(bits);
    const __m128i shift = _mm_cvtsi32_si128(32 - bits);
    std::size_t clipped = 0, notFinite = 0;
    std::size_t i = 0;
    while (count - i >= 4) {
        // Rounds what is left down to a multiple of four: with 10 samples the vectors take 8 and
        // the scalar call below takes 2. The lane counters are emptied after each run.
        const std::size_t end = i + std::min<std::size_t>((count - i) & ~std::size_t(3), kLaneRun);
        __m128i clipCount = _mm_setzero_si128(), notFiniteCount = _mm_setzero_si128();
        for (; i < end; i += 4) {
            const __m128i q = quantize(_mm_loadu_ps(in + i), clipCount, notFiniteCount);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sll_epi32(q, shift));
        }
        clipped += LaneSum(clipCount);
        notFinite += LaneSum(notFiniteCount);
    }
    // Adds to the local count, so the caller's pointer is checked in one place only.
    clipped += QuantizeLeftAlignedScalar(in + i, out + i, count - i, bits, &notFinite);
    if (nonFinite) *nonFinite += notFinite;
    return clipped;
}

// Vector loops exist for 16-bit input and for stereo float. For 24-bit input and mono float `i`
// stays 0 and the scalar form does all the frames. Mono input fills both `left` and `right`.
void DecodeFrames(PcmLayout layout, const unsigned char* bytes, std::size_t frames, int channels,
                  float* left, float* right) {
    std::size_t i = 0;
    if (layout == PcmLayout::Int16) {
        const __m128 step = _mm_set1_ps(kInt16Step);
        auto toFloat = [&](__m128i v) { return _mm_mul_ps(_mm_cvtepi32_ps(v), step); };
        if (channels == 2) {
            // A frame is one 32-bit lane: left in its low half, right in its high half.
            for (; i + 4 <= frames; i += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i));
                // Shifting up and then arithmetically down extends the sign of the low half. A
                // lane of 0x8000FFFF gives left -1 and right -32768, which scale to -1/32768 and
                // -1.0.
                _mm_storeu_ps(left + i, toFloat(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16)));
                _mm_storeu_ps(right + i, toFloat(_mm_srai_epi32(v, 16)));
            }
        } else {
            for (; i + 8 <= frames; i += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
                // Unpacking `v` with itself puts each sample in the high half of a lane, from
                // where the arithmetic shift brings it down with its sign.
                const __m128 lo = toFloat(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
                const __m128 hi = toFloat(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
                _mm_storeu_ps(left + i, lo);
                _mm_storeu_ps(left + i + 4, hi);
                _mm_storeu_ps(right + i, lo);
                _mm_storeu_ps(right + i + 4, hi);
            }
        }
    } else if (layout == PcmLayout::Float32 && channels == 2) {
        for (; i + 4 <= frames; i += 4) {
            const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 8 * i));
            const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 8 * i + 16));
            // `a` holds L0 R0 L1 R1 and `b` L2 R2 L3 R3; the even lanes are the left samples, the
            // odd ones the right.
            _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
    const std::size_t stride = std::size_t(BytesPerSample(layout) * channels);
    // `i` counts frames already decoded, so the input moves on by whole frames and the outputs by
    // single samples.
    DecodeFramesScalar(layout, bytes + i * stride, frames - i, channels, left + i, right + i);
}

namespace {

// Frames `from` to `to` (a multiple of four apart) of one integer layout and channel count;
// returns `to`.
template <PcmLayout Layout, int Channels>
std::size_t EncodeRun(const VectorQuantizer& quantize, const float* left, const float* right,
                      std::size_t from, std::size_t to, unsigned char* bytes, __m128i& clipCount,
                      __m128i& notFiniteCount) {
    // Layout and channel count are template arguments, so these choices are settled at compile
    // time and the loop does not test them for every group.
    constexpr bool k16 = Layout == PcmLayout::Int16;
    constexpr std::size_t kStride = (k16 ? 2 : 3) * Channels;
    for (std::size_t i = from; i < to; i += 4) {
        unsigned char* out = bytes + i * kStride;
        // packssdw limits 16-bit values itself, to the same bounds.
        const __m128i l =
            quantize.operator()<!k16>(_mm_loadu_ps(left + i), clipCount, notFiniteCount);
        if constexpr (Channels == 1) {
            // Packing `l` with itself repeats the four samples; only the low 8 bytes are stored,
            // exactly four mono frames.
            if constexpr (k16)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(l, l));
            else
                Store24(l, out);
        } else {
            const __m128i r =
                quantize.operator()<!k16>(_mm_loadu_ps(right + i), clipCount, notFiniteCount);
            // Gives l0 r0 l1 r1 in `lo` and l2 r2 l3 r3 in `hi`, the order of the frames in the
            // output.
            const __m128i lo = _mm_unpacklo_epi32(l, r), hi = _mm_unpackhi_epi32(l, r);
            if constexpr (k16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(lo, hi));
            } else {
                Store24(lo, out);
                // The first two 24-bit stereo frames take 2 * 6 = 12 bytes, so the other two start
                // there.
                Store24(hi, out + 12);
            }
        }
    }
    return to;
}

} // namespace

// Writes `frames` frames and adds to both totals, with `clipped` covering finite samples only.
// Float output is interleaved unchanged: its NaNs and infinities are counted but still written,
// and nothing is clipped.
void EncodeFrames(PcmLayout layout, const float* left, const float* right, std::size_t frames,
                  int channels, unsigned char* bytes, std::uint64_t& clipped,
                  std::uint64_t& nonFinite) {
    std::size_t i = 0;
    if (layout == PcmLayout::Float32) {
        Interleave(left, right, frames, channels, reinterpret_cast<float*>(bytes));
        nonFinite += CountNonFinite(left, frames);
        if (channels == 2) nonFinite += CountNonFinite(right, frames);
        return;
    }
    const VectorQuantizer quantize(IntBits(layout));
    while (frames - i >= 4) {
        // A run is at most 2^20 frames, or 2^18 groups of four. In stereo each group adds at most
        // two to a lane, so a lane reaches 2^19 at most.
        const std::size_t end = i + std::min<std::size_t>((frames - i) & ~std::size_t(3), kLaneRun);
        __m128i clipCount = _mm_setzero_si128(), notFiniteCount = _mm_setzero_si128();
        if (layout == PcmLayout::Int16 && channels == 2)
            i = EncodeRun<PcmLayout::Int16, 2>(quantize, left, right, i, end, bytes, clipCount,
                                               notFiniteCount);
        else if (layout == PcmLayout::Int16)
            i = EncodeRun<PcmLayout::Int16, 1>(quantize, left, right, i, end, bytes, clipCount,
                                               notFiniteCount);
        else if (channels == 2)
            i = EncodeRun<PcmLayout::Int24, 2>(quantize, left, right, i, end, bytes, clipCount,
                                               notFiniteCount);
        else
            i = EncodeRun<PcmLayout::Int24, 1>(quantize, left, right, i, end, bytes, clipCount,
                                               notFiniteCount);
        const std::size_t notFinite = LaneSum(notFiniteCount);
        // As in EncodeOne(), each NaN or infinity is in both counts, so it is taken out of the
        // clipped ones. This relies on the quantizer marking a NaN as under the limit before
        // zeroing it.
        clipped += LaneSum(clipCount) - notFinite;
        nonFinite += notFinite;
    }
    const std::size_t stride = std::size_t(BytesPerSample(layout) * channels);
    EncodeFramesScalar(layout, left + i, right + i, frames - i, channels, bytes + i * stride,
                       clipped, nonFinite);
}

// Looks at the exponent bits alone, so infinities and NaNs of either sign are found without
// floating-point comparisons.
std::size_t CountNonFinite(const float* samples, std::size_t count) {
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    std::size_t found = 0, i = 0;
    while (count - i >= 4) {
        // 4 << 20 samples are 2^20 vectors, so a lane counts to 2^20 at most before it is added to
        // the total.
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

#else

// Takes the place of the vector form in builds without SSE2 and gives the same count.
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

void DecodeFrames(PcmLayout layout, const unsigned char* bytes, std::size_t frames, int channels,
                  float* left, float* right) {
    DecodeFramesScalar(layout, bytes, frames, channels, left, right);
}

// Float layouts also go through EncodeOne() here, which copies and counts each sample, so the
// bytes and totals match those of the vector build.
void EncodeFrames(PcmLayout layout, const float* left, const float* right, std::size_t frames,
                  int channels, unsigned char* bytes, std::uint64_t& clipped,
                  std::uint64_t& nonFinite) {
    EncodeFramesScalar(layout, left, right, frames, channels, bytes, clipped, nonFinite);
}

#endif

// The vector loops where there are vector registers, then the frames they leave, one by one.
void Deinterleave(const float* interleaved, std::size_t frames, int channels, float* left,
                  float* right) {
    if (frames == 0) return; // an empty buffer may have no address, which memcpy refuses
    // Mono is copied to both sides, so later stages can read `right` in either case. Any other
    // channel count is read as stereo.
    if (channels == 1) {
        std::memcpy(left, interleaved, frames * sizeof(float));
        std::memcpy(right, interleaved, frames * sizeof(float));
        return;
    }
    std::size_t i = 0;
#if HW_SSE2_SAMPLES
    for (; i + 4 <= frames; i += 4) {
        const __m128 a = _mm_loadu_ps(interleaved + 2 * i);     // L0 R0 L1 R1
        const __m128 b = _mm_loadu_ps(interleaved + 2 * i + 4); // L2 R2 L3 R3
        _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; i < frames; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
}

void Interleave(const float* left, const float* right, std::size_t frames, int channels,
                float* interleaved) {
    if (frames == 0) return; // an empty buffer may have no address, which memcpy refuses
    if (channels == 1) {
        // memmove allows `interleaved` to overlap `left`, which memcpy would not. `right` is not
        // read in mono.
        std::memmove(interleaved, left, frames * sizeof(float));
        return;
    }
    std::size_t i = 0;
#if HW_SSE2_SAMPLES
    for (; i + 4 <= frames; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        // The low halves give L0 R0 L1 R1 and the high halves L2 R2 L3 R3, eight floats for four
        // frames.
        _mm_storeu_ps(interleaved + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(interleaved + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < frames; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
}

} // namespace hwcli
