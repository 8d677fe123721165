/*
 * Exercises the step from float samples to integers, the choice of an output format, and round
 * trips through AudioWriter and AudioReader. The file tests mostly follow one path:
 * ChooseOutputFormat picks a format, a helper writes a float buffer to a file in a TempDir and
 * calls finish(), and an AudioReader then reads the file back in blocks until a read returns 0.
 * Errors come as CommandError, whose exit status and message text are both checked. The last tests
 * run the interleaved and the separate-channel calls side by side and demand the same bytes,
 * counts, samples and failure text from both.
 */
#include "AudioFile.h"
#include "SampleConvert.h"
#include "temp_dir.h"

#include "session/CommandError.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <limits>
#include <unistd.h>

using namespace hwcli;
using namespace hwsession;
using hwtest::TempDir;

namespace {

// Results go out through pointers because ASSERT_GE can only be used in a function returning void.
// If the open fails, the function returns early and the caller's counters keep the values they
// came with.
void WriteFile(const std::string& path, const OutputFormat& format, int channels, int rate,
               const std::vector<float>& interleaved, std::uint64_t* clipped = nullptr,
               std::uint64_t* nonFinite = nullptr) {
    // O_TRUNC lets a test write the same name again without old bytes surviving past the new end.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    AudioWriter w(fd, path, format, channels, rate);
    // The length is given in frames, not samples: 4 samples in 2 channels are 2 frames. The
    // division drops a remainder, so callers pass whole frames.
    w.write(interleaved.data(), interleaved.size() / std::size_t(channels));
    w.finish();
    if (clipped) *clipped = w.clippedSamples();
    if (nonFinite) *nonFinite = w.nonFiniteSamples();
}

// Joins the blocks of a file into one interleaved buffer. The last block may be partly filled, so
// only n * channels values of it are taken: reads of 64 and then 6 stereo frames give 128 + 12 =
// 140 samples.
std::vector<float> ReadAll(const std::string& path) {
    AudioReader r(path);
    std::vector<float> all, block(64 * std::size_t(r.channels()));
    while (std::size_t n = r.read(block.data(), 64))
        all.insert(all.end(), block.begin(), block.begin() + long(n) * r.channels());
    return all;
}

// Comparing bit patterns tells -0.0f from 0.0f, which == holds equal, and lets a NaN match itself,
// which == never does. The memcpy avoids the undefined behaviour of reading a float through an
// integer pointer.
std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Gives the text of the CommandError that opening or reading the file raises, after checking its
// exit status, or "no error" if the file reads to its end. Other exception types pass through and
// fail the calling test.
std::string FailureMessage(const std::string& path) {
    try {
        AudioReader r(path);
        std::vector<float> block(1024 * std::size_t(r.channels()));
        // The samples are thrown away; the loop is there because a file can open well and still
        // turn out short once its audio is read.
        while (r.read(block.data(), 1024)) {
        }
    } catch (const CommandError& e) {
        EXPECT_EQ(e.status(), kExitFailure);
        return e.what();
    }
    return "no error";
}

} // namespace

// Left-aligned means that the 16-bit result sits in the upper half of a 32-bit integer, hence the
// factor 65536 below: 0.5 becomes 16384, stored as 16384 * 65536.
TEST(Quantize, RoundsToNearestAndCountsClips16Bit) {
    const float in[] = {0.5f,
                        -0.5f,
                        1.0f,
                        -1.0f,
                        1.5f / 32768.0f,
                        0.5f / 32768.0f,
                        32767.0f / 32768.0f,
                        -2.0f,
                        std::numeric_limits<float>::quiet_NaN()};
    // Halfway values go to the even neighbour: 1.5 steps give 2 and 0.5 steps give 0. 1.0 would be
    // 32768, one past the largest value, so it is limited, while 32767 / 32768 just fits and is
    // not counted.
    const std::int32_t expected16[] = {16384, -16384, 32767, -32768, 2, 0, 32767, -32768, 0};
    std::int32_t out[9];
    EXPECT_EQ(QuantizeLeftAligned(in, out, 9, 16), 3u); // 1.0, -2.0 and the NaN
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], expected16[i] * 65536) << i;
}

TEST(Quantize, InfinitiesGoToFullScaleAndAreCountedAsNotFiniteWithTheNaNs) {
    const float inf = std::numeric_limits<float>::infinity();
    const float in[] = {inf, -inf, std::numeric_limits<float>::quiet_NaN(), 2.0f, 0.5f};
    std::int32_t out[5];
    std::size_t nonFinite = 1; // added to, not overwritten
    EXPECT_EQ(QuantizeLeftAligned(in, out, 5, 16, &nonFinite), 4u);
    // The start value 1 plus the two infinities and the NaN. The return value is also 4, but from
    // another sum: those three and the 2.0, which is finite and only clipped.
    EXPECT_EQ(nonFinite, 4u);
    const std::int32_t expected16[] = {32767, -32768, 0, 32767, 16384};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], expected16[i] * 65536) << i;
}

// The range of each width is lopsided: -1.0 is exactly the lowest value, while 1.0 lies one step
// past the highest. So each call counts one clip, for 1.0 alone.
TEST(Quantize, FullScaleOf8And24And32Bits) {
    const float in[] = {1.0f, -1.0f, 0.25f};
    std::int32_t out[3];
    EXPECT_EQ(QuantizeLeftAligned(in, out, 3, 24), 1u);
    EXPECT_EQ(out[0], 8388607 * 256);
    EXPECT_EQ(out[1], -8388608 * 256);
    // 0.25 * 8388608 is 2097152, and the factor 256 moves 24 bits to the top of 32. With 8 bits
    // the same sample is 0.25 * 128 = 32, shifted up by 24.
    EXPECT_EQ(out[2], 2097152 * 256);
    EXPECT_EQ(QuantizeLeftAligned(in, out, 3, 8), 1u);
    EXPECT_EQ(out[0], 127 << 24);
    EXPECT_EQ(out[2], 32 << 24);
    EXPECT_EQ(QuantizeLeftAligned(in, out, 3, 32), 1u);
    // At 32 bits there is no spare room: 1.0 scales to 2147483648, which does not fit the integer
    // type, so it must be limited before it is converted.
    EXPECT_EQ(out[0], std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(out[1], std::numeric_limits<std::int32_t>::min());
}

// The extension settles the container. The option, in either case of letters, settles the sample
// format; without one it follows the input, as far as the container can hold it. Float input
// therefore becomes 24-bit PCM in FLAC but stays float in WAV.
TEST(ChooseOutputFormat, ContainerFromExtensionSampleFormatFromInput) {
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16, wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const int ogg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    struct Case {
        const char* out;
        int input;
        const char* option;
        int expected;
    } cases[] = {
        {"a.wav", wav16, nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"a.WAV", wavFloat, nullptr, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"dir.x/a.flac", wav16, nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"a.flac", wavFloat, nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"a.aiff", wav16, nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"a.aif", wavFloat, "pcm24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"a.ogg", wav16, nullptr, ogg},
        {"a.wav", ogg, nullptr, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"a.wav", wav16, "float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"a.flac", wavFloat, "pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"a.w64", wav16, "Double", SF_FORMAT_W64 | SF_FORMAT_DOUBLE},
        {"a.rf64", wav16, "PCM32", SF_FORMAT_RF64 | SF_FORMAT_PCM_32},
        {"a.caf", wavFloat, nullptr, SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        {"a.aifc", wav16, "pcm8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
        {"a.wav", wav16, "pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8}, // WAV's 8 bits are unsigned
        // AIFF's 8 bits are signed: unsigned ones would make an AIFC of the rare 'raw ' kind.
        {"a.aiff", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
        {"a.wav", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {"a.au", wav16, nullptr, SF_FORMAT_AU | SF_FORMAT_PCM_16},
        {"a.mp3", wav16, nullptr, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        // An encoding is decoded, never carried over, even where the container would take it.
        {"a.wav", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, nullptr,
         SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, nullptr, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"a.flac", SF_FORMAT_OGG | SF_FORMAT_OPUS, nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        // A null option has to become an empty optional, since building a std::string from a null
        // pointer is undefined.
        std::optional<std::string> option;
        if (c.option) option = c.option;
        EXPECT_EQ(ChooseOutputFormat(c.out, c.input, option, 2, 44100).sndfileFormat, c.expected)
            << c.out << " " << (c.option ? c.option : "");
    }
    // intBits is the integer width for PCM output and 0 for float output.
    EXPECT_EQ(ChooseOutputFormat("a.wav", wav16, std::nullopt, 2, 44100).intBits, 16);
    EXPECT_EQ(ChooseOutputFormat("a.wav", wavFloat, std::nullopt, 2, 44100).intBits, 0);
    // Opus takes 8, 12, 16, 24 and 48 kHz only.
    EXPECT_EQ(ChooseOutputFormat("a.opus", wav16, std::nullopt, 2, 48000).sndfileFormat,
              SF_FORMAT_OGG | SF_FORMAT_OPUS);
    // 44100 Hz is not among those rates, and the request is refused rather than given another
    // rate.
    EXPECT_THROW(ChooseOutputFormat("a.opus", wav16, std::nullopt, 2, 44100), CommandError);
    // --type wins over the name.
    EXPECT_EQ(ChooseOutputFormat("-", wav16, std::nullopt, 2, 44100, -1, "FLAC").sndfileFormat,
              SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

// Frames at which 2 channels of `bytes`-byte samples pass a 32-bit size field.
constexpr std::int64_t kPast4GiB(int bytes) {
    // For 2-byte samples a frame takes 4 bytes: 4294967296 / 4 + 1 = 1073741825 frames, one frame
    // more than 4 GiB. The 64-bit arithmetic matters, as 1 << 32 does not fit a 32-bit int.
    return std::int64_t((std::uint64_t(1) << 32) / std::uint64_t(2 * bytes)) + 1;
}

TEST(ChooseOutputFormat, PastFourGibWavBecomesRf64AndAiffIsRefused) {
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // 158,760,000 frames of 4 bytes come to about 635 MB, far below the limit, so the format stays
    // plain WAV.
    const std::int64_t oneHour = 3600 * 44100;
    EXPECT_EQ(ChooseOutputFormat("a.wav", wav16, {}, 2, 44100, oneHour).sndfileFormat, wav16);
    OutputFormat big = ChooseOutputFormat("a.wav", wav16, {}, 2, 44100, kPast4GiB(2));
    EXPECT_EQ(big.sndfileFormat, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    EXPECT_EQ(big.description, "RF64, 16-bit PCM");
    // Unknown length: RF64 that the library turns back into WAV while it stays small.
    EXPECT_TRUE(ChooseOutputFormat("a.wav", wav16, {}, 2, 44100).rf64WhenLarge);
    // With a known length the choice is already final, so nothing is left to decide at the end of
    // writing.
    EXPECT_FALSE(ChooseOutputFormat("a.wav", wav16, {}, 2, 44100, oneHour).rf64WhenLarge);
    for (const char* name : {"a.aiff", "a.au"}) {
        try {
            // The frame count has to match the sample size: kPast4GiB(8) is 268435457 frames, past
            // the limit at 16 bytes a frame but only about 1 GiB as 16-bit PCM.
            ChooseOutputFormat(name, wav16, "double", 2, 44100, kPast4GiB(8));
            // Reached only if the call above did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << name;
        } catch (const CommandError& e) {
            EXPECT_EQ(e.status(), kExitFailure);
            // FLAC holds no doubles.
            const std::string what = e.what(), use = "; use .w64, .rf64 or .caf";
            // Compares the end of the message only. The min keeps the start position at 0 when the
            // message is shorter than the suffix; the unsigned subtraction would otherwise wrap
            // and substr would throw std::out_of_range.
            EXPECT_EQ(what.substr(what.size() - std::min(what.size(), use.size())), use) << what;
        }
    }
    // The containers with 64-bit sizes or none take it as it is.
    for (const char* name : {"a.flac", "a.w64", "a.caf"})
        EXPECT_NO_THROW(ChooseOutputFormat(name, wav16, {}, 2, 44100, kPast4GiB(2))) << name;
}

// Requests that no file of that kind could meet get kExitUsage, unlike the size limit above, which
// gives kExitFailure.
TEST(ChooseOutputFormat, ImpossibleRequestsAreUsageErrors) {
    // The cases are an unknown or absent extension, a sample format the container does not take,
    // and an unknown format name. In "dir.wav/a" the dot belongs to the folder, so the file itself
    // has no extension.
    struct Case {
        const char* out;
        const char* option;
    } cases[] = {{"a.xyz", nullptr},   {"noext", nullptr},    {"a.flac", "float"},
                 {"a.ogg", "pcm16"},   {"a.mp3", "float"},    {"a.wav", "pcm64"},
                 {"a.flac", "double"}, {"dir.wav/a", nullptr}};
    for (const Case& c : cases) {
        std::optional<std::string> option;
        if (c.option) option = c.option;
        try {
            ChooseOutputFormat(c.out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, option, 2, 44100);
            ADD_FAILURE() << c.out;
        } catch (const CommandError& e) {
            EXPECT_EQ(e.status(), kExitUsage) << c.out;
        }
    }
}

TEST(AudioFiles, FloatWavHoldsEverySampleBitForBit) {
    TempDir dir;
    // Values that a detour through integers or a limit would change: some beyond full scale, a
    // negative zero, a subnormal (1e-40f) and 0.1f, which is not a whole number of PCM steps.
    std::vector<float> samples = {3.0f, -0.0f, 1e-40f, -7.25f, 0.1f, 1.0f};
    WriteFile(dir.file("f.wav"),
              ChooseOutputFormat("f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, 2, 48000), 2, 48000,
              samples);
    AudioReader r(dir.file("f.wav"));
    EXPECT_EQ(r.channels(), 2);
    EXPECT_EQ(r.sampleRate(), 48000);
    // Six interleaved samples in two channels make three frames.
    EXPECT_EQ(r.frames(), 3);
    std::vector<float> back = ReadAll(dir.file("f.wav"));
    ASSERT_EQ(back.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(Bits(back[i]), Bits(samples[i])) << i;
}

// Each k / 32768 is exact in a float, so the samples read back can be compared with == and need no
// tolerance.
TEST(AudioFiles, Pcm16RoundTripsExactlyInEveryLosslessContainer) {
    TempDir dir;
    std::vector<float> samples;
    for (int k : {0, 1, -1, 12345, -32768, 32767, 77, -4000})
        samples.push_back(float(k) / 32768.0f);
    for (const char* name : {"a.wav", "a.flac", "a.aiff"}) {
        // Starts at a value that cannot be the right answer, so a counter that is never set fails
        // the check.
        std::uint64_t clipped = 99;
        WriteFile(dir.file(name),
                  ChooseOutputFormat(name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, 1, 22050), 1,
                  22050, samples, &clipped);
        EXPECT_EQ(clipped, 0u);
        EXPECT_EQ(ReadAll(dir.file(name)), samples) << name;
    }
}

TEST(AudioFiles, ClippedSamplesAreCountedAndLimited) {
    TempDir dir;
    std::uint64_t clipped = 0;
    WriteFile(dir.file("c.wav"),
              ChooseOutputFormat("c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, 2, 44100), 2, 44100,
              {1.5f, 0.0f, -3.0f, 0.25f}, &clipped);
    // 1.5 and -3.0. They read back as the two ends of the 16-bit range, which differ in size:
    // 32767 / 32768 above and -1.0 below.
    EXPECT_EQ(clipped, 2u);
    EXPECT_EQ(ReadAll(dir.file("c.wav")),
              (std::vector<float>{32767.0f / 32768.0f, 0.0f, -1.0f, 0.25f}));
}

TEST(AudioFiles, NonFiniteSamplesAreCountedApartFromClippedOnes) {
    TempDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples{nan, 0.5f, -inf, 1.5f, inf, -0.25f};
    std::uint64_t clipped = 9, nonFinite = 9;
    WriteFile(dir.file("i.wav"),
              ChooseOutputFormat("i.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, 2, 44100), 2, 44100,
              samples, &clipped, &nonFinite);
    // QuantizeLeftAligned would return 4 for these samples, the NaN and infinities included; the
    // writer's clipped count leaves those three out.
    EXPECT_EQ(clipped, 1u); // 1.5 alone
    EXPECT_EQ(nonFinite, 3u);
    EXPECT_EQ(
        ReadAll(dir.file("i.wav")),
        (std::vector<float>{0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f, 32767.0f / 32768.0f, -0.25f}));
    // Float output keeps them, bit for bit, and still counts them.
    WriteFile(dir.file("f.wav"),
              ChooseOutputFormat("f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, 2, 44100), 2, 44100,
              samples, &clipped, &nonFinite);
    // Float output has no full-scale limit, so 1.5 is stored as it is and does not count as
    // clipped.
    EXPECT_EQ(clipped, 0u);
    EXPECT_EQ(nonFinite, 3u);
    std::vector<float> back = ReadAll(dir.file("f.wav"));
    ASSERT_EQ(back.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(Bits(back[i]), Bits(samples[i])) << i;
}

TEST(AudioFiles, VorbisWritesAndReadsBack) {
    TempDir dir;
    std::vector<float> samples(44100 * 2);
    // i / 2 is the frame number, so both channels carry the same 440 Hz sine.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(double(i / 2) * 2 * M_PI * 440.0 / 44100.0));
    WriteFile(dir.file("v.ogg"),
              ChooseOutputFormat("v.ogg", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, 2, 44100), 2, 44100,
              samples);
    AudioReader r(dir.file("v.ogg"));
    // Vorbis is lossy, so the test compares the length and the encoding, not the samples.
    EXPECT_EQ(r.frames(), 44100);
    EXPECT_EQ((r.sndfileFormat() & SF_FORMAT_SUBMASK), SF_FORMAT_VORBIS);
}

// Each message must start with the path and a colon and contain the words for its own cause.
TEST(AudioFiles, BadInputsAreFailuresNamingTheFile) {
    TempDir dir;
    hwtest::WriteBytes(dir.file("empty.wav"), "");
    hwtest::WriteBytes(dir.file("text.wav"), "this is not audio, just some text\n");
    std::filesystem::create_directory(dir.file("folder.wav"));
    // A pipe nobody writes to: refused at once, not waited on.
    ASSERT_EQ(::mkfifo(dir.file("pipe.wav").c_str(), 0644), 0);
    // A header that promises 1000 frames and has none: a header whose data is missing.
    {
        // 2000 samples in 2 channels are 1000 frames of 4 bytes, 4000 bytes of audio; cutting 4000
        // bytes off the end below leaves the header alone.
        std::vector<float> thousand(2000, 0.25f);
        WriteFile(dir.file("header-only.wav"),
                  ChooseOutputFormat("h.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, 2, 44100), 2,
                  44100, thousand);
        std::string bytes = hwtest::ReadBytes(dir.file("header-only.wav"));
        hwtest::WriteBytes(dir.file("header-only.wav"), bytes.substr(0, bytes.size() - 4000));
    }
    // A header with no frames is a valid, empty file.
    WriteFile(dir.file("none.wav"),
              ChooseOutputFormat("none.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, 2, 44100), 2,
              44100, {});
    struct Case {
        std::string file;
        const char* needle;
    } cases[] = {{"missing.wav", "cannot open"},
                 {"empty.wav", "empty"},
                 {"text.wav", "not a readable audio file"},
                 {"folder.wav", "is a folder"},
                 {"pipe.wav", "is a pipe, not a file; give -"},
                 {"/dev/zero", "not a regular file"},
                 {"header-only.wav", "truncated: 0 of 4000 bytes of audio present"}};
    EXPECT_EQ(FailureMessage(dir.file("none.wav")), "no error");
    EXPECT_EQ(AudioReader(dir.file("none.wav")).frames(), 0);
    for (const Case& c : cases) {
        // An absolute name such as /dev/zero is used as it stands; the others lie in the temporary
        // folder.
        const std::string path = c.file[0] == '/' ? c.file : dir.file(c.file);
        std::string m = FailureMessage(path);
        // Searching backwards from position 0 can match only at the very start, so the result 0
        // means that the message begins with the path.
        EXPECT_EQ(m.rfind(path + ": ", 0), 0u) << m;
        EXPECT_NE(m.find(c.needle), std::string::npos) << m;
    }
}

// Only the fact of a failure is checked, not its words, as they may differ between containers.
// FailureMessage covers opening and reading, so it does not matter which of them notices the loss.
TEST(AudioFiles, TruncatedFilesAreFailures) {
    TempDir dir;
    std::vector<float> samples(2000 * 2, 0.25f);
    for (const char* name :
         {"t.wav", "t.flac", "t.aiff", "t.ogg", "t.w64", "t.rf64", "t.caf", "t.au", "t.mp3"}) {
        WriteFile(dir.file(name),
                  ChooseOutputFormat(name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, 2, 44100), 2,
                  44100, samples);
        std::string bytes = hwtest::ReadBytes(dir.file(name));
        // Multiplying before dividing matters in integers: 8044 * 2 / 3 is 5362, whereas 2 / 3 on
        // its own would be 0.
        hwtest::WriteBytes(dir.file(name), bytes.substr(0, bytes.size() * 2 / 3));
        std::string m = FailureMessage(dir.file(name));
        EXPECT_NE(m, "no error") << name;
    }
}

namespace {

// Written through the library's own conversion (interleaved) or from separate channels, in
// pieces of `piece` frames.
// libsndfile stamps the PEAK chunk it writes into RF64 float output with the time of writing
// (it can leave the chunk out only of WAV and AIFF), so two writes that straddle a second
// differ there: the stamp is blanked before bytes are compared.
std::string WithoutPeakTime(std::string bytes) {
    // The time lies at offsets 12 to 15 from the id, so 16 bytes must be there. Bytes without such
    // a chunk come back unchanged.
    const std::size_t at = bytes.find("PEAK");
    // id, size and version, then the 32-bit time
    if (at != std::string::npos && at + 16 <= bytes.size()) bytes.replace(at + 12, 4, 4, '\0');
    return bytes;
}

// Returns the finished file's bytes and fills counts with the clipped samples first and the
// non-finite ones second. Apart from the write call, both modes run the same steps, so a
// difference in the result comes from that call.
std::string WrittenBytes(const std::string& path, const OutputFormat& format, int channels,
                         const std::vector<float>& interleaved, bool separate, std::size_t piece,
                         std::uint64_t counts[2]) {
    // EXPECT rather than ASSERT, because this function returns a value.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    AudioWriter w(fd, path, format, channels, 44100);
    const std::size_t frames = interleaved.size() / std::size_t(channels);
    std::vector<float> left(frames), right(frames);
    Deinterleave(interleaved.data(), frames, channels, left.data(), right.data());
    for (std::size_t at = 0; at < frames; at += piece) {
        // The last piece is what remains: 4099 frames in pieces of 1000 are four full pieces and
        // one of 99.
        const std::size_t n = std::min(piece, frames - at);
        if (separate)
            w.write(left.data() + at, right.data() + at, n);
        else
            w.write(interleaved.data() + at * std::size_t(channels), n);
    }
    // Must come before the file is read: the writer is still in scope here, so its destructor
    // cannot yet have completed anything.
    w.finish();
    counts[0] = w.clippedSamples();
    counts[1] = w.nonFiniteSamples();
    return WithoutPeakTime(hwtest::ReadBytes(path));
}

} // namespace

TEST(AudioFiles, SeparateChannelsWriteAndReadWhatTheLibrarysConversionDoes) {
    TempDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    // Edge values first: both zeros, full scale and beyond, non-finite samples, and exact halves
    // of a 16-bit and a 24-bit step, where two ways of rounding would be most likely to part.
    std::vector<float> samples = {0.0f,
                                  -0.0f,
                                  1.0f,
                                  -1.0f,
                                  1.5f,
                                  -3.0f,
                                  inf,
                                  -inf,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  0.5f / 32768.0f,
                                  1.5f / 32768.0f,
                                  0.5f / 8388608.0f};
    // Fills up to 8199 samples, enough for 4099 stereo frames (8198). Adding 0.2 to every seventh
    // value of a 0.9 sine can push it past 1.0, so clipping also occurs away from the start.
    for (std::size_t i = 0; samples.size() < 2 * 4099 + 1; ++i)
        samples.push_back(0.9f * float(std::sin(double(i) * 0.37)) + (i % 7 == 0 ? 0.2f : 0.0f));
    // "open.wav": a WAV of unknown length, begun as RF64 and turned back into WAV at the end.
    for (const char* name : {"a.wav", "a.rf64", "a.w64", "open.wav"})
        for (int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT})
            for (int channels : {1, 2})
                for (std::size_t frames : {std::size_t(1), std::size_t(4099)}) {
                    std::vector<float> in(samples.begin(),
                                          samples.begin() + long(frames) * channels);
                    // The extension, from the dot on, so that "open.wav" gives library.wav and
                    // separate.wav.
                    const std::string ext = std::string(name).substr(std::string(name).find('.'));
                    OutputFormat format =
                        ChooseOutputFormat(name, SF_FORMAT_WAV | subtype, {}, channels, 44100);
                    // Set outright for each name: with the length unknown, ChooseOutputFormat
                    // turns this on for a WAV by itself, and "a.wav" would then not test the plain
                    // WAV path.
                    format.rf64WhenLarge = std::string(name) == "open.wav";
                    const std::string what = std::string(name) + ", " + SampleFormatName(subtype) +
                                             ", " + std::to_string(channels) + " channel(s), " +
                                             std::to_string(frames) + " frames";
                    std::uint64_t library[2], separate[2];
                    const std::string expected = WrittenBytes(dir.file("library" + ext), format,
                                                              channels, in, false, 1000, library);
                    EXPECT_EQ(WrittenBytes(dir.file("separate" + ext), format, channels, in, true,
                                           1000, separate),
                              expected)
                        << what;
                    // The counts are compared apart from the bytes, since a wrong count would
                    // leave no trace in the file.
                    EXPECT_EQ(separate[0], library[0]) << what;
                    EXPECT_EQ(separate[1], library[1]) << what;
                    // Read back both ways, in pieces that cut frames into odd groups.
                    AudioReader a(dir.file("library" + ext)), b(dir.file("library" + ext));
                    // Room for a whole piece past the end: a read may be asked for more
                    // than is left.
                    std::vector<float> joined((frames + 777) * std::size_t(channels)),
                        left(frames + 777), right(frames + 777), expectLeft(frames),
                        expectRight(frames);
                    // Counts frames, so the interleaved buffer is offset by got * channels and the
                    // separate ones by got alone. 4099 frames come to five pieces of 777 and one
                    // of 214.
                    std::size_t got = 0;
                    while (std::size_t n = a.read(joined.data() + got * channels, 777))
                        got += n;
                    // Has to stop the test on a mismatch, because the code below takes the first
                    // `frames` frames as filled.
                    ASSERT_EQ(got, frames) << what;
                    Deinterleave(joined.data(), frames, channels, expectLeft.data(),
                                 expectRight.data());
                    got = 0;
                    while (std::size_t n = b.read(left.data() + got, right.data() + got, 777))
                        got += n;
                    ASSERT_EQ(got, frames) << what;
                    for (std::size_t i = 0; i < frames; ++i) {
                        // Compared as bits because the float files hold a NaN and a -0.0f. ASSERT
                        // ends the test at the first difference instead of reporting thousands.
                        ASSERT_EQ(Bits(left[i]), Bits(expectLeft[i])) << what << ", frame " << i;
                        ASSERT_EQ(Bits(right[i]), Bits(expectRight[i])) << what << ", frame " << i;
                    }
                }
}

TEST(AudioFiles, TruncationIsReportedAlikeReadingSeparateChannels) {
    // The header promises more than there is; each format stops at the same frame and names
    // the same shortfall, through the library's conversion or not.
    TempDir dir;
    // Sized for stereo; the mono cases take the first 3000 values.
    std::vector<float> samples(2 * 3000, 0.25f);
    for (int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_PCM_U8})
        for (int channels : {1, 2}) {
            const std::string path = dir.file("t.wav");
            WriteFile(path,
                      ChooseOutputFormat("t.wav", SF_FORMAT_WAV | subtype, {}, channels, 44100),
                      channels, 44100,
                      std::vector<float>(samples.begin(), samples.begin() + 3000 * channels));
            std::string bytes = hwtest::ReadBytes(path);
            // 1001 is not divisible by 2, 3, 4, 6 or 8, so a frame is split in each case but 8-bit
            // mono, whose frames are single bytes. A 16-bit stereo file loses 250 frames and one
            // byte more.
            hwtest::WriteBytes(path, bytes.substr(0, bytes.size() - 1001)); // mid-frame
            // Opens a new reader for each call, so both ways start at the first frame. They share
            // one path because the messages are compared whole.
            auto failure = [&](bool separate) {
                try {
                    AudioReader r(path);
                    std::vector<float> joined(512 * std::size_t(channels)), left(512), right(512);
                    // Both calls return the number of frames read, so one loop serves either way
                    // and ends on 0 or on the exception.
                    while (separate ? r.read(left.data(), right.data(), 512)
                                    : r.read(joined.data(), 512)) {
                    }
                } catch (const CommandError& e) {
                    return std::string(e.what());
                }
                return std::string("no error");
            };
            const std::string expected = failure(false);
            // Without this check, two runs that both gave "no error" would count as alike and
            // pass.
            EXPECT_NE(expected.find("truncated"), std::string::npos) << expected;
            EXPECT_EQ(failure(true), expected) << SampleFormatName(subtype) << ", " << channels;
        }
}
