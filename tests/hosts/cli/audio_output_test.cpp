// Outputs as chosen and written: what each container takes.
#include "AudioFile.h"
#include "temp_dir.h"

#include "session/CommandError.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace hwcli;
using namespace hwsession;
using hwtest::ReadBytes;
using hwtest::TempDir;

namespace {

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

int NewFile(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Frames a reader gets to the end of the file, or -1 when it cannot open it.
std::int64_t FramesReadBack(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    std::vector<float> block(64 * std::size_t(info.channels));
    std::int64_t frames = 0;
    while (sf_count_t got = sf_readf_float(f, block.data(), 64))
        frames += got;
    sf_close(f);
    return frames;
}

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The sizes of an AIFF's SSND chunks, walking its chunks from the FORM header to the end (an
// odd size is followed by a pad byte); {} when the chunks do not end with the file.
std::vector<std::uint32_t> SoundChunkSizes(const std::string& bytes) {
    std::vector<std::uint32_t> sizes;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = BigEndian32(bytes, at + 4);
        if (bytes.compare(at, 4, "SSND") == 0) sizes.push_back(size);
        at += 8 + std::size_t(size) + (size & 1);
    }
    if (at != bytes.size() || BigEndian32(bytes, 4) + 8 != bytes.size()) return {};
    return sizes;
}

} // namespace

TEST(AudioOutput, ShortOutputsHoldExactlyTheirFramesInEveryContainerAndFormat) {
    // Left to the library, a float or double AIFF shorter than the PEAK chunk it drops comes
    // out as long as that chunk (4 stereo floats), with a second, empty SSND chunk behind, and
    // 8-bit (and 24-bit) mono of an odd length counts its pad byte as audio.
    struct Kind {
        const char* type;
        std::vector<const char*> formats; // nullptr: the container's own (lossy) encoding
        int rate;
    };
    const std::vector<const char*> plain{"pcm8", "pcm16", "pcm24", "pcm32", "float", "double"};
    const Kind kinds[] = {
        {"wav", plain, 44100},
        {"aiff", plain, 44100},
        {"caf", plain, 44100},
        {"au", plain, 44100},
        {"w64", plain, 44100},
        {"rf64", plain, 44100},
        {"flac", {"pcm8", "pcm16", "pcm24"}, 44100},
        {"ogg", {nullptr}, 44100},
        {"mp3", {nullptr}, 44100},
        {"opus", {nullptr}, 48000},
    };
    TempDir dir;
    const float left[3] = {0.25f, -0.5f, 0.125f}, right[3] = {-0.25f, 0.5f, 0.75f};
    for (const Kind& kind : kinds)
        for (const char* name : kind.formats)
            for (int channels : {1, 2})
                for (std::int64_t frames = 0; frames <= 3; ++frames) {
                    const std::string path = dir.file(std::string("out.") + kind.type);
                    SCOPED_TRACE(path + " " + (name ? name : "") + " " + std::to_string(channels) +
                                 " channel(s), " + std::to_string(frames) + " frame(s)");
                    std::optional<std::string> option;
                    if (name) option = name;
                    if (frames == 0 && std::string(kind.type) == "opus") {
                        // Refused before anything is written: no Opus stream is empty.
                        EXPECT_THROW(
                            ChooseOutputFormat(path, kWav16, option, channels, kind.rate, frames),
                            CommandError);
                        continue;
                    }
                    OutputFormat format =
                        ChooseOutputFormat(path, kWav16, option, channels, kind.rate, frames);
                    {
                        AudioWriter writer(NewFile(path), path, format, channels, kind.rate);
                        writer.write(left, right, std::size_t(frames));
                        writer.finish(false);
                    }
                    EXPECT_EQ(FramesReadBack(path), frames);
                    if (std::string(kind.type) == "aiff") {
                        EXPECT_EQ(SoundChunkSizes(ReadBytes(path)),
                                  std::vector<std::uint32_t>{std::uint32_t(
                                      8 + frames * channels * format.bytesPerSample)});
                    }
                }
}

TEST(AudioOutput, AudioOfUnknownLengthStopsBeforeItWouldPassTheContainersSizes) {
    // A FLAC stream through a pipe tells no length: the refusal made before the render for
    // a known one comes once the audio written would pass what 32-bit sizes hold. The limit
    // is made small here, so that nothing big is written.
    // FLAC holds 8 to 24 bits only.
    const std::string withFlac = "; use .flac, .w64, .rf64 or .caf";
    const std::string withoutFlac = "; use .w64, .rf64 or .caf";
    struct Case {
        const char* out;
        const char* format;
        const char* container;
        const std::string& use;
    } cases[] = {
        {"a.aiff", "pcm16", "AIFF", withFlac},
        {"a.aiff", "pcm24", "AIFF", withFlac},
        {"a.aiff", "double", "AIFF", withoutFlac},
        {"a.au", "pcm32", "AU", withoutFlac},
    };
    TempDir dir;
    std::vector<float> left(100, 0.1f), right(100, -0.1f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " " + c.format);
        const std::string path = dir.file(c.out);
        OutputFormat format = ChooseOutputFormat(path, kWav16, c.format, 2, 44100);
        EXPECT_GT(format.audioLimit, 0u);
        EXPECT_LT(format.audioLimit, std::uint64_t(1) << 32);
        format.audioLimit = 100 * 2 * std::uint64_t(format.bytesPerSample);
        AudioWriter writer(NewFile(path), path, format, 2, 44100);
        writer.write(left.data(), right.data(), 60);
        writer.write(left.data(), right.data(), 40); // up to the limit, not past it
        try {
            writer.write(left.data(), right.data(), 1);
            ADD_FAILURE() << "no refusal";
        } catch (const CommandError& e) {
            EXPECT_EQ(e.status(), kExitFailure);
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(path + ": " + c.container + " cannot hold more than 4 GiB", 0), 0u)
                << what;
            ASSERT_GE(what.size(), c.use.size()) << what;
            EXPECT_EQ(what.substr(what.size() - c.use.size()), c.use) << what;
        }
    }
    // Without 32-bit sizes, or growing into RF64 as WAV does: no limit.
    for (const char* out : {"a.wav", "a.flac", "a.w64", "a.caf", "a.rf64"})
        EXPECT_EQ(ChooseOutputFormat(out, kWav16, std::nullopt, 2, 44100).audioLimit, 0u) << out;
}

TEST(AudioOutput, OpusNamesTheRatesItTakes) {
    for (int rate : {44100, 96000, 22050}) {
        try {
            ChooseOutputFormat("a.opus", kWav16, std::nullopt, 2, rate);
            ADD_FAILURE() << rate;
        } catch (const CommandError& e) {
            EXPECT_EQ(e.status(), kExitUsage);
            EXPECT_EQ(std::string(e.what()), "a.opus: Opus takes 8000, 12000, 16000, 24000 or "
                                             "48000 Hz, not " +
                                                 std::to_string(rate) + " Hz");
        }
    }
}
