// The conversions against hand-worked values and, bit for bit, against the rounding rule
// worked out here from each float's own bits: the portable build's vector form is the one
// sample at a time form, so neither can stand as the other's reference.
#include "SampleConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace hwcli;

namespace {

// Copies the pattern instead of converting the number: 0x3f800000 becomes 1.0f. memcpy does this
// without the undefined behaviour of reading through a cast pointer.
float FromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t BitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// `lsb` steps of the given width, as a float; the tables below only use exact ones.
float Steps(double lsb, int bits) {
    // At 16 bits, 1.5 steps is 1.5 / 32768. The check below guards the tables: a tie that got
    // rounded on its way to float would no longer be a tie, and the case would test something
    // else.
    const double v = std::ldexp(lsb, -(bits - 1));
    EXPECT_EQ(double(float(v)), v) << lsb << " steps of " << bits << " bits is not a float";
    return float(v);
}

// What Rule expects for one sample. A non-finite sample sets both flags, so a caller that counts
// the two kinds apart has to subtract one from the other.
struct Quantized {
    std::int32_t out; // left-aligned in 32 bits
    bool clipped;     // limited to the range, NaN and infinities included
    bool nonFinite;
};

// The documented rule, in integers only: the magnitude mantissa * 2^exponent scaled by
// 2^(bits-1); the bits shifted out decide the rounding, a tie going to the even neighbour;
// then the sign, the limits -2^(bits-1) and 2^(bits-1)-1 (a NaN is 0 and counts as clipped),
// and the shift to the top of 32 bits.
Quantized Rule(float x, int bits) {
    // Traced for 1.5 / 32768 at 16 bits: biased is 112, mantissa 0xc00000 and exponent -23.
    // Shifting by 23 leaves whole 1 and rest 0x400000, which equals half. That is a tie with an
    // odd whole, so the magnitude becomes 2 and the output 0x00020000.
    const std::uint32_t u = BitsOf(x);
    const bool negative = (u >> 31) != 0;
    const int biased = int((u >> 23) & 0xff);
    const std::uint64_t fraction = u & 0x7fffffu;
    // Worked in 64 bits so that a width of 32 fits as well. At 16 bits the limits are 32767 and
    // -32768.
    const std::int64_t top = (std::int64_t(1) << (bits - 1)) - 1, bottom = -top - 1;
    auto aligned = [bits](std::int64_t v) {
        // The shift is done unsigned, since shifting a negative signed value left was undefined
        // before C++20. At 16 bits -1 becomes 0xffff0000; at 32 bits the shift is zero.
        return std::int32_t(std::uint32_t(std::uint64_t(v) << (32 - bits)));
    };
    if (biased == 0xff)
        return fraction ? Quantized{0, true, true}
                        : Quantized{aligned(negative ? bottom : top), true, true};
    // A normal float has an implied leading one. A denormal has none and shares the exponent of
    // biased value 1, hence the substitution on the next line. Taking off 23 makes the mantissa a
    // whole number: 1.0f at 16 bits is 2^23 * 2^-8 = 32768.
    const std::uint64_t mantissa = biased ? fraction | 0x800000u : fraction;
    const int exponent = (biased ? biased : 1) - 127 - 23 + (bits - 1);
    std::int64_t magnitude;
    // The largest float at 32 bits would need a shift of 135, which is undefined on a 64-bit
    // value, so a fixed size stands in for it. With an exponent of 16 or less, a mantissa below
    // 2^24 stays below 2^40.
    if (exponent > 16) // at least 2^40 for a normal number, far past every width's limit
        magnitude = std::int64_t(1) << 40;
    else if (exponent >= 0)
        magnitude = std::int64_t(mantissa << exponent);
    else if (exponent < -24) // below one half, with no tie possible
        magnitude = 0;
    else {
        // Here shift runs from 1 to 24, so half is at least 1. At 24 whole is 0, and a mantissa of
        // 0x800000 is exactly one half: a tie that stays at the even 0, while anything larger
        // rounds up to 1.
        const int shift = -exponent;
        const std::uint64_t whole = mantissa >> shift;
        const std::uint64_t rest = mantissa & ((std::uint64_t(1) << shift) - 1);
        const std::uint64_t half = std::uint64_t(1) << (shift - 1);
        magnitude = std::int64_t(whole + (rest > half || (rest == half && (whole & 1))));
    }
    // Ties to even are symmetric about zero, so the sign can wait until after rounding. It must
    // come before the limits, which are not symmetric: at 16 bits a magnitude of 32768 clips when
    // positive and fits when negative.
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v > top) return {aligned(top), true, false};
    if (v < bottom) return {aligned(bottom), true, false};
    return {aligned(v), false, false};
}

// Runs both forms over `in` and reports, for each, the first sample where it parts from the
// rule, and the counts.
void ExpectTheRule(const std::vector<float>& in, int bits) {
    // The expected samples and counts are worked out once and shared, so both forms are held to
    // the same answer and, through it, to each other.
    std::size_t expectedClipped = 0, expectedNonFinite = 0;
    std::vector<std::int32_t> expected(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Quantized q = Rule(in[i], bits);
        expected[i] = q.out;
        expectedClipped += q.clipped;
        expectedNonFinite += q.nonFinite;
    }
    using Form = std::size_t (*)(const float*, std::int32_t*, std::size_t, int, std::size_t*);
    for (auto [form, name] : {std::pair<Form, const char*>{&QuantizeLeftAligned, "vector"},
                              std::pair<Form, const char*>{&QuantizeLeftAlignedScalar, "scalar"}}) {
        std::vector<std::int32_t> out(in.size());
        std::size_t nonFinite = 0;
        const std::size_t clipped = form(in.data(), out.data(), in.size(), bits, &nonFinite);
        for (std::size_t i = 0; i < in.size(); ++i)
            if (out[i] != expected[i]) {
                ADD_FAILURE() << name << ", " << bits << " bits, sample " << i << " (float bits 0x"
                              << std::hex << BitsOf(in[i]) << "): 0x" << std::uint32_t(out[i])
                              << ", the rule gives 0x" << std::uint32_t(expected[i]);
                // One report per form is enough: with millions of samples, a systematic difference
                // would flood the log. The counts below are still compared.
                break;
            }
        EXPECT_EQ(clipped, expectedClipped) << name << ", " << bits << " bits";
        EXPECT_EQ(nonFinite, expectedNonFinite) << name << ", " << bits << " bits";
    }
}

} // namespace

TEST(Quantize, TiesGoToEvenAndFullScaleClipsAtEveryWidth) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int bits;
        float in;
        std::int32_t expected; // before left-alignment
        bool clipped;
        bool nonFinite;
    };
    std::vector<Case> cases;
    for (int bits : {8, 16, 24}) {
        const std::int32_t top = (1 << (bits - 1)) - 1;
        // The largest float under the top tie must round down to top without clipping. At 24 bits
        // floats in this range lie half a step apart, so this value is top itself.
        const float justBelowTopTie = std::nextafter(Steps(top + 0.5, bits), 0.0f);
        // Most rows hold at every width. The exception is the float just below -1: it lies 2^-23
        // away, a full step at 24 bits, so it becomes -8388609 and clips. At 8 and 16 bits that
        // distance is a small part of a step and rounds back to the lower limit unclipped.
        std::vector<Case> width = {
            {bits, 0.0f, 0, false, false},
            {bits, -0.0f, 0, false, false},
            {bits, std::numeric_limits<float>::denorm_min(), 0, false, false},
            {bits, Steps(0.5, bits), 0, false, false}, // ties: to the even neighbour
            {bits, Steps(1.5, bits), 2, false, false},
            {bits, Steps(2.5, bits), 2, false, false},
            {bits, Steps(-0.5, bits), 0, false, false},
            {bits, Steps(-1.5, bits), -2, false, false},
            {bits, Steps(-2.5, bits), -2, false, false},
            {bits, std::nextafter(Steps(0.5, bits), 1.0f), 1, false, false},
            {bits, Steps(top, bits), top, false, false},
            {bits, justBelowTopTie, top, false, false},
            // top is odd, so its tie rounds up to 2^(bits-1): one past the range.
            {bits, Steps(top + 0.5, bits), top, true, false},
            {bits, 1.0f, top, true, false},
            {bits, -1.0f, -top - 1, false, false},
            {bits, std::nextafter(-1.0f, -2.0f), -top - 1, bits == 24, false},
            {bits, -2.0f, -top - 1, true, false},
            {bits, std::numeric_limits<float>::max(), top, true, false},
            {bits, -std::numeric_limits<float>::max(), -top - 1, true, false},
            {bits, inf, top, true, true},
            {bits, -inf, -top - 1, true, true},
            {bits, nan, 0, true, true},
            {bits, -nan, 0, true, true},
            {bits, FromBits(0x7f800001), 0, true, true}, // signalling
        };
        // At 8 bits this is -128.5, a tie that goes to the even -128. That is still in range, so
        // it does not count as clipped, unlike the tie at the top.
        if (bits < 24) // -2^(bits-1) - 1/2 is a float only when the width leaves room
            width.push_back({bits, Steps(-top - 1.5, bits), -top - 1, false, false});
        cases.insert(cases.end(), width.begin(), width.end());
    }
    // One call per width, so that the values also pass through the vector lanes together.
    for (int bits : {8, 16, 24}) {
        std::vector<float> in;
        // These point into cases, which no longer grows from here on, so the pointers stay valid.
        std::vector<const Case*> rows;
        for (const Case& c : cases)
            if (c.bits == bits) {
                in.push_back(c.in);
                rows.push_back(&c);
            }
        std::size_t expectedClipped = 0, expectedNonFinite = 0;
        for (const Case* c : rows) {
            expectedClipped += c->clipped;
            expectedNonFinite += c->nonFinite;
        }
        std::vector<std::int32_t> out(in.size());
        std::size_t nonFinite = 5; // added to, not overwritten
        EXPECT_EQ(QuantizeLeftAligned(in.data(), out.data(), in.size(), bits, &nonFinite),
                  expectedClipped)
            << bits << " bits";
        EXPECT_EQ(nonFinite, 5 + expectedNonFinite) << bits << " bits";
        for (std::size_t i = 0; i < in.size(); ++i)
            EXPECT_EQ(out[i], std::int32_t(std::uint32_t(rows[i]->expected) << (32 - bits)))
                << bits << " bits, input " << in[i] << " (0x" << std::hex << BitsOf(in[i]) << ")";
    }
}

// Every step of the range and both sides of every rounding boundary, for each width.
TEST(Quantize, BothFormsFollowTheRuleAroundEveryStepAndTie) {
    for (int bits : {8, 16, 24}) {
        // The loop runs two steps past full scale on each side, so clipping is covered along with
        // rounding. At 24 bits that makes about 100 million samples.
        const double scale = std::ldexp(1.0, bits - 1);
        std::vector<float> in;
        for (double k = -scale - 2; k <= scale + 2; k += 1.0)
            for (double at : {k, k + 0.5}) {
                // Past full scale at 24 bits, k + 0.5 is not a float and rounds to a neighbour.
                // This does no harm, as the rule starts from the bits of the float actually
                // pushed.
                const float f = float(at / scale);
                // All the values lie between -2 and 2, so stepping towards those bounds gives the
                // next float below and the next one above.
                in.push_back(std::nextafter(f, -2.0f));
                in.push_back(f);
                in.push_back(std::nextafter(f, 2.0f));
            }
        ExpectTheRule(in, bits);
    }
}

TEST(Quantize, BothFormsFollowTheRuleOnRandomBitPatterns) {
    std::mt19937 random(20261218);
    // About four million patterns with exponents spread evenly, so denormals, huge values,
    // infinities and NaNs turn up as well as ordinary samples. The fixed seed makes a failure
    // repeatable.
    std::vector<float> in(1 << 22);
    for (float& f : in)
        f = FromBits(std::uint32_t(random()));
    // The 32-bit width is covered only here. Its limits need all 32 bits, so left-alignment shifts
    // by nothing: 1.0f clips to 0x7fffffff and -1.0f gives 0x80000000 unclipped.
    for (int bits : {8, 16, 24, 32})
        ExpectTheRule(in, bits);
}

TEST(Quantize, EveryLengthAndAlignmentWritesExactlyItsSamples) {
    const std::int32_t guard = 0x5a5a5a5a;
    std::vector<float> source;
    // Values from -8/7 to 1, so the first one clips. Sixteen are enough for the largest offset
    // plus the longest count, 3 + 11.
    for (int i = 0; i < 16; ++i)
        source.push_back(float(i - 8) / 7.0f);
    for (std::size_t offset = 0; offset < 4; ++offset)
        for (std::size_t count = 0; count <= 11; ++count) {
            // Room for offset + 1 guards in front and one behind. The output starts one element
            // further in than the source does, so the two pointers differ in alignment. With a
            // count of 0, every element must stay a guard.
            std::vector<std::int32_t> out(count + offset + 2, guard);
            QuantizeLeftAligned(source.data() + offset, out.data() + offset + 1, count, 16);
            for (std::size_t i = 0; i < offset + 1; ++i)
                EXPECT_EQ(out[i], guard) << "before, offset " << offset << " count " << count;
            EXPECT_EQ(out.back(), guard) << "after, offset " << offset << " count " << count;
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(out[offset + 1 + i], Rule(source[offset + i], 16).out)
                    << offset << " " << count << " " << i;
        }
}

TEST(Interleaving, SplitsAndJoinsEveryLengthKeepingEveryBit) {
    // This guard is itself a NaN, which never compares equal to anything, so the checks below
    // compare bits.
    const float guard = FromBits(0x7fc0dead);
    for (int channels : {1, 2})
        for (std::size_t frames = 0; frames <= 9; ++frames) {
            std::vector<float> interleaved(frames * channels + 2, guard);
            // The patterns start at 0x7fa00000 and keep the quiet bit clear, which makes them
            // signalling NaNs. Passing one through float arithmetic would normally set that bit
            // and show up as a difference. Each index has its own pattern, so swapped samples show
            // too.
            for (std::size_t i = 0; i < frames * channels; ++i) // NaN payloads included
                interleaved[1 + i] = FromBits(0x7fa00000u + std::uint32_t(i) * 0x10001u);
            std::vector<float> left(frames + 2, guard), right(frames + 2, guard);
            Deinterleave(interleaved.data() + 1, frames, channels, left.data() + 1,
                         right.data() + 1);
            for (std::size_t i = 0; i < frames; ++i) {
                // In stereo, frame 2 sits at elements 5 and 6. In mono both indices are 3, so left
                // and right must each receive the single channel.
                const std::size_t l = 1 + i * channels, r = l + channels - 1;
                EXPECT_EQ(BitsOf(left[1 + i]), BitsOf(interleaved[l])) << channels << " " << i;
                EXPECT_EQ(BitsOf(right[1 + i]), BitsOf(interleaved[r])) << channels << " " << i;
            }
            for (const std::vector<float>* v : {&left, &right}) {
                EXPECT_EQ(BitsOf(v->front()), BitsOf(guard));
                EXPECT_EQ(BitsOf(v->back()), BitsOf(guard));
            }
            std::vector<float> joined(frames * channels + 2, guard);
            Interleave(left.data() + 1, right.data() + 1, frames, channels, joined.data() + 1);
            // The loop covers the whole vector, ends included, so it also checks that joining
            // leaves both guards alone.
            for (std::size_t i = 0; i < joined.size(); ++i)
                EXPECT_EQ(BitsOf(joined[i]), BitsOf(interleaved[i])) << channels << " " << i;
        }
}

TEST(NonFinite, CountsNaNsAndInfinitiesOfEveryLengthAndAlignment) {
    std::mt19937 random(7);
    std::vector<float> in(1 << 16);
    // The mask keeps the random sign and fraction and replaces the exponent: all ones for a NaN or
    // infinity, otherwise one that gives a magnitude from 0.5 up to 1.
    for (float& f : in) // exponents all ones about one time in eight
        f = FromBits((std::uint32_t(random()) & 0x807fffffu) |
                     (random() % 8 == 0 ? 0x7f800000u : 0x3f000000u));
    // A random fraction is zero only once in 2^23, so infinities are planted by hand. The largest
    // finite float and the smallest denormal follow them, as neither may be counted.
    in[3] = std::numeric_limits<float>::infinity();
    in[4] = -std::numeric_limits<float>::infinity();
    in[5] = std::numeric_limits<float>::max();
    in[6] = std::numeric_limits<float>::denorm_min();
    // The longest count is the size less 4, which keeps the window inside the data even at offset
    // 3. At that offset the planted values come first.
    for (std::size_t offset = 0; offset < 4; ++offset)
        for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(5),
                                  std::size_t(9), in.size() - 4}) {
            std::size_t expected = 0;
            for (std::size_t i = 0; i < count; ++i)
                expected += std::isnan(in[offset + i]) || std::isinf(in[offset + i]);
            EXPECT_EQ(CountNonFinite(in.data() + offset, count), expected)
                << "offset " << offset << " count " << count;
        }
}

namespace {

const PcmLayout kLayouts[] = {PcmLayout::Int16, PcmLayout::Int24, PcmLayout::Float32};

const char* LayoutName(PcmLayout layout) {
    return layout == PcmLayout::Int16 ? "16-bit" : layout == PcmLayout::Int24 ? "24-bit" : "float";
}

// One sample as a file holds it, little-endian: a two's complement integer of `width` bytes,
// or a float's bits.
void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t value, int width) {
    // Bytes above the width are dropped: -2 with a width of 2 is written as fe ff, and 0x123456
    // with a width of 3 as 56 34 12.
    for (int b = 0; b < width; ++b)
        out.push_back(static_cast<unsigned char>(value >> (8 * b)));
}

} // namespace

TEST(PcmFrames, DecodeGivesEveryIntegerOverFullScaleAndEveryFloatAsItIs) {
    // Every 16-bit value; 24-bit values around zero, the extremes and a spread between them;
    // floats with NaN payloads, infinities, denormals and signed zeros.
    std::vector<std::int32_t> ints16, ints24;
    for (std::int32_t k = -32768; k <= 32767; ++k)
        ints16.push_back(k);
    // The stride moves the low byte by 3 each time, so it varies along with the upper ones. The
    // last value reached is 8388599, which is why the upper extreme is added by hand below.
    for (std::int32_t k = -8388608; k <= 8388607; k += 4099)
        ints24.push_back(k);
    for (std::int32_t k : {-8388608, -8388607, -1, 0, 1, 8388606, 8388607})
        ints24.push_back(k);
    // The last pattern is 8388609.0, far past full scale: decoding must pass float samples through
    // without limiting them.
    std::vector<std::uint32_t> floatBits = {0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u,
                                            0x7fc00001u, 0xffa0beefu, 0x00000001u, 0x807fffffu,
                                            0x3f800000u, 0xbf7fffffu, 0x4b000001u};
    for (PcmLayout layout : kLayouts)
        for (int channels : {1, 2})
            for (std::size_t skip : {0, 1, 3}) { // odd lengths and every start in a vector
                std::vector<float> expected;
                std::vector<unsigned char> bytes;
                const std::size_t count = layout == PcmLayout::Int16   ? ints16.size()
                                          : layout == PcmLayout::Int24 ? ints24.size()
                                                                       : floatBits.size();
                for (std::size_t i = skip; i < count; ++i) {
                    if (layout == PcmLayout::Float32) {
                        PutLittleEndian(bytes, floatBits[i], 4);
                        expected.push_back(FromBits(floatBits[i]));
                    } else {
                        const bool is16 = layout == PcmLayout::Int16;
                        const std::int32_t k = is16 ? ints16[i] : ints24[i];
                        PutLittleEndian(bytes, std::uint32_t(k), is16 ? 2 : 3);
                        // Both integer widths fit a float's 24-bit mantissa, so the division by
                        // 2^15 or 2^23 is exact and the results can be compared bit for bit. The
                        // value -32768 becomes exactly -1.
                        expected.push_back(float(std::ldexp(double(k), is16 ? -15 : -23)));
                    }
                }
                // Skipping can leave an odd number of samples, which is no whole number of stereo
                // frames. The last one is taken off both lists: 65535 16-bit samples become 65534,
                // or 32767 frames.
                if (channels == 2 && expected.size() % 2) {
                    expected.pop_back();
                    bytes.resize(bytes.size() - std::size_t(BytesPerSample(layout)));
                }
                const std::size_t frames = expected.size() / std::size_t(channels);
                const float guard = FromBits(0x7fc0dead);
                std::vector<float> left(frames + 1, guard), right(frames + 1, guard);
                DecodeFrames(layout, bytes.data(), frames, channels, left.data(), right.data());
                for (std::size_t f = 0; f < frames; ++f) {
                    const float l = expected[f * std::size_t(channels)];
                    // With one channel this is the same sample as l, so a mono source must fill
                    // both outputs.
                    const float r = expected[f * std::size_t(channels) + std::size_t(channels) - 1];
                    if (BitsOf(left[f]) != BitsOf(l) || BitsOf(right[f]) != BitsOf(r)) {
                        ADD_FAILURE()
                            << LayoutName(layout) << ", " << channels << " channel(s), frame " << f
                            << ": 0x" << std::hex << BitsOf(left[f]) << " 0x" << BitsOf(right[f])
                            << ", expected 0x" << BitsOf(l) << " 0x" << BitsOf(r);
                        break;
                    }
                }
                EXPECT_EQ(BitsOf(left[frames]), BitsOf(guard));
                EXPECT_EQ(BitsOf(right[frames]), BitsOf(guard));
            }
}

TEST(PcmFrames, EncodeQuantisesAsTheLeftAlignedFormAndCountsAsIt) {
    // Steps and ties of both widths, full scale and past it, NaN and infinities, at every
    // length up to a few vectors and from every start.
    std::mt19937 random(11);
    std::vector<float> source;
    const float inf = std::numeric_limits<float>::infinity();
    // The divisors put the ties at 16 bits (32768) and 24 bits (8388608). Random values up to 1.2
    // in size then fill the source to 64, so some of those clip too.
    for (float f : {0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -3.0f, inf, -inf,
                    std::numeric_limits<float>::quiet_NaN(), 0.5f / 32768.0f, 1.5f / 32768.0f,
                    -2.5f / 32768.0f, 32767.5f / 32768.0f, -32768.5f / 32768.0f, 0.5f / 8388608.0f,
                    8388607.5f / 8388608.0f, -8388608.5f / 8388608.0f})
        source.push_back(f);
    std::uniform_real_distribution<float> wide(-1.2f, 1.2f);
    while (source.size() < 64)
        source.push_back(wide(random));
    for (PcmLayout layout : kLayouts)
        for (int channels : {1, 2})
            for (std::size_t start = 0; start < 4; ++start)
                for (std::size_t frames = 0; frames <= 21; ++frames) {
                    const float* left = source.data() + start;
                    // Right is taken from the far end of the source and left from the near end. At
                    // the largest start and length, left stops before element 24 and right begins
                    // at 40, so the channels do not overlap. Right's start also moves with the
                    // frame count, which varies how the two are aligned to each other.
                    const float* right = source.data() + 64 - frames - start;
                    // The reference: frames joined, then quantised by the rule as the library is
                    // given them (left-aligned) and cut to the width, least significant byte
                    // first.
                    std::vector<float> joined(frames * std::size_t(channels));
                    Interleave(left, right, frames, channels, joined.data());
                    std::vector<unsigned char> expected;
                    std::uint64_t expectedClipped = 0, expectedNonFinite = 0;
                    const int width = BytesPerSample(layout);
                    if (layout == PcmLayout::Float32) {
                        for (float f : joined) {
                            PutLittleEndian(expected, BitsOf(f), 4);
                            // Float output is written bit for bit, so 1.5f passes unchanged and
                            // the expected clipped count stays zero. NaNs and infinities are still
                            // counted.
                            expectedNonFinite += !std::isfinite(f);
                        }
                    } else {
                        for (float f : joined) {
                            const Quantized q = Rule(f, 8 * width);
                            // The rule marks a non-finite sample as clipped too, but EncodeFrames
                            // is expected to count it once: an infinity adds 1 to nonFinite and
                            // nothing to clipped.
                            expectedClipped += q.clipped && !q.nonFinite;
                            expectedNonFinite += q.nonFinite;
                            // Undoes the left-alignment. The shift is unsigned, and
                            // PutLittleEndian takes just the low bytes: -2 at 16 bits goes from
                            // 0xfffe0000 to 0xfffe, then to fe ff.
                            PutLittleEndian(expected, std::uint32_t(q.out) >> (32 - 8 * width),
                                            width);
                        }
                    }
                    // Three spare bytes catch a store wider than the sample, such as a last 24-bit
                    // sample written as four bytes. With no frames, these bytes are all there is
                    // to check apart from the counters.
                    std::vector<unsigned char> bytes(expected.size() + 3, 0xa5);
                    std::uint64_t clipped = 1, nonFinite = 2; // added to
                    EncodeFrames(layout, left, right, frames, channels, bytes.data(), clipped,
                                 nonFinite);
                    const std::string what = std::string(LayoutName(layout)) + ", " +
                                             std::to_string(channels) + " channel(s), " +
                                             std::to_string(frames) + " frames from " +
                                             std::to_string(start);
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()))
                        << what;
                    for (std::size_t i = expected.size(); i < bytes.size(); ++i)
                        EXPECT_EQ(bytes[i], 0xa5) << what << ": written past the end";
                    EXPECT_EQ(clipped, expectedClipped + 1) << what;
                    EXPECT_EQ(nonFinite, expectedNonFinite + 2) << what;
                }
}
