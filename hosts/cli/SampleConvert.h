// Float samples to integer samples, rounding to nearest and counting what had to be clipped;
// and the moves between interleaved frames and the component's separate channels.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hwcli {

// Quantises each sample to a signed integer of `bits` (8 to 32) with full scale 2^(bits-1),
// then left-aligns it in 32 bits (the layout libsndfile's int interface expects). Samples
// beyond the range are limited to it; a NaN becomes 0. Returns how many were changed so;
// of those, the NaNs and infinities are also added to *nonFinite when it is given.
// Rounds half to even, as nearbyint does in the default rounding mode.
std::size_t QuantizeLeftAligned(const float* in, std::int32_t* out, std::size_t count, int bits,
                                std::size_t* nonFinite = nullptr);

// The same one sample at a time, in double precision: the reference the vector form must
// match bit for bit, and the form used for 32-bit output and for the last few samples.
std::size_t QuantizeLeftAlignedScalar(const float* in, std::int32_t* out, std::size_t count,
                                      int bits, std::size_t* nonFinite = nullptr);

// How many of the samples are NaN or infinite.
std::size_t CountNonFinite(const float* samples, std::size_t count);

// Interleaved frames of 1 or 2 channels to two separate channels; a mono file feeds the same
// signal to both sides, as a stereo host would.
void Deinterleave(const float* interleaved, std::size_t frames, int channels, float* left,
                  float* right);

// The reverse: a mono file takes the left output only.
void Interleave(const float* left, const float* right, std::size_t frames, int channels,
                float* interleaved);

// The layouts in which a file's samples are moved without the library's conversions:
// little-endian and interleaved, as WAV holds them.
enum class PcmLayout { Int16, Int24, Float32 };

int BytesPerSample(PcmLayout layout);

// Frames of 1 or 2 channels in that layout to two separate channels; each sample becomes the
// value the library's own conversion gives (an integer over full scale 2^(bits-1), a float as
// it is). A mono file feeds the same signal to both sides.
void DecodeFrames(PcmLayout layout, const unsigned char* bytes, std::size_t frames, int channels,
                  float* left, float* right);

// The reverse; integers are quantised exactly as QuantizeLeftAligned does, and a mono file
// takes the left channel. Adds the finite samples that had to be clipped to `clipped` and the
// NaNs and infinities to `nonFinite`.
void EncodeFrames(PcmLayout layout, const float* left, const float* right, std::size_t frames,
                  int channels, unsigned char* bytes, std::uint64_t& clipped,
                  std::uint64_t& nonFinite);

} // namespace hwcli
