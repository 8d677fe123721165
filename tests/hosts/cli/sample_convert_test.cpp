// The vector conversions against hand-worked values and, bit for bit, against the one
// sample at a time form.
#include "SampleConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace hwcli;

namespace {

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
    const double v = std::ldexp(lsb, -(bits - 1));
    EXPECT_EQ(double(float(v)), v) << lsb << " steps of " << bits << " bits is not a float";
    return float(v);
}

// Runs both forms over `in` and reports the first sample where they part.
void ExpectSameAsScalar(const std::vector<float>& in, int bits) {
    std::vector<std::int32_t> fast(in.size()), slow(in.size());
    std::size_t fastNonFinite = 0, slowNonFinite = 0;
    const std::size_t fastClipped =
        QuantizeLeftAligned(in.data(), fast.data(), in.size(), bits, &fastNonFinite);
    const std::size_t slowClipped =
        QuantizeLeftAlignedScalar(in.data(), slow.data(), in.size(), bits, &slowNonFinite);
    for (std::size_t i = 0; i < in.size(); ++i)
        if (fast[i] != slow[i]) {
            ADD_FAILURE() << bits << " bits, sample " << i << " (float bits 0x" << std::hex
                          << BitsOf(in[i]) << "): vector 0x" << std::uint32_t(fast[i])
                          << ", scalar 0x" << std::uint32_t(slow[i]);
            return;
        }
    EXPECT_EQ(fastClipped, slowClipped) << bits << " bits";
    EXPECT_EQ(fastNonFinite, slowNonFinite) << bits << " bits";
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
        const float justBelowTopTie = std::nextafter(Steps(top + 0.5, bits), 0.0f);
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
        if (bits < 24) // -2^(bits-1) - 1/2 is a float only when the width leaves room
            width.push_back({bits, Steps(-top - 1.5, bits), -top - 1, false, false});
        cases.insert(cases.end(), width.begin(), width.end());
    }
    // One call per width, so that the values also pass through the vector lanes together.
    for (int bits : {8, 16, 24}) {
        std::vector<float> in;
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
TEST(Quantize, VectorFormMatchesScalarAroundEveryStepAndTie) {
    for (int bits : {8, 16, 24}) {
        const double scale = std::ldexp(1.0, bits - 1);
        std::vector<float> in;
        for (double k = -scale - 2; k <= scale + 2; k += 1.0)
            for (double at : {k, k + 0.5}) {
                const float f = float(at / scale);
                in.push_back(std::nextafter(f, -2.0f));
                in.push_back(f);
                in.push_back(std::nextafter(f, 2.0f));
            }
        ExpectSameAsScalar(in, bits);
    }
}

TEST(Quantize, VectorFormMatchesScalarOnRandomBitPatterns) {
    std::mt19937 random(20261218);
    std::vector<float> in(1 << 22);
    for (float& f : in)
        f = FromBits(std::uint32_t(random()));
    for (int bits : {8, 16, 24, 32})
        ExpectSameAsScalar(in, bits);
}

TEST(Quantize, EveryLengthAndAlignmentWritesExactlyItsSamples) {
    const std::int32_t guard = 0x5a5a5a5a;
    std::vector<float> source;
    for (int i = 0; i < 16; ++i)
        source.push_back(float(i - 8) / 7.0f);
    for (std::size_t offset = 0; offset < 4; ++offset)
        for (std::size_t count = 0; count <= 11; ++count) {
            std::vector<std::int32_t> out(count + offset + 2, guard), expected(count);
            QuantizeLeftAligned(source.data() + offset, out.data() + offset + 1, count, 16);
            QuantizeLeftAlignedScalar(source.data() + offset, expected.data(), count, 16);
            for (std::size_t i = 0; i < offset + 1; ++i)
                EXPECT_EQ(out[i], guard) << "before, offset " << offset << " count " << count;
            EXPECT_EQ(out.back(), guard) << "after, offset " << offset << " count " << count;
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(out[offset + 1 + i], expected[i]) << offset << " " << count << " " << i;
        }
}

TEST(Interleaving, SplitsAndJoinsEveryLengthKeepingEveryBit) {
    const float guard = FromBits(0x7fc0dead);
    for (int channels : {1, 2})
        for (std::size_t frames = 0; frames <= 9; ++frames) {
            std::vector<float> interleaved(frames * channels + 2, guard);
            for (std::size_t i = 0; i < frames * channels; ++i) // NaN payloads included
                interleaved[1 + i] = FromBits(0x7fa00000u + std::uint32_t(i) * 0x10001u);
            std::vector<float> left(frames + 2, guard), right(frames + 2, guard);
            Deinterleave(interleaved.data() + 1, frames, channels, left.data() + 1,
                         right.data() + 1);
            for (std::size_t i = 0; i < frames; ++i) {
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
            for (std::size_t i = 0; i < joined.size(); ++i)
                EXPECT_EQ(BitsOf(joined[i]), BitsOf(interleaved[i])) << channels << " " << i;
        }
}

TEST(NonFinite, CountsNaNsAndInfinitiesOfEveryLengthAndAlignment) {
    std::mt19937 random(7);
    std::vector<float> in(1 << 16);
    for (float& f : in) // exponents all ones about one time in eight
        f = FromBits((std::uint32_t(random()) & 0x807fffffu) |
                     (random() % 8 == 0 ? 0x7f800000u : 0x3f000000u));
    in[3] = std::numeric_limits<float>::infinity();
    in[4] = -std::numeric_limits<float>::infinity();
    in[5] = std::numeric_limits<float>::max();
    in[6] = std::numeric_limits<float>::denorm_min();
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
