// How the reader takes a WAV whose header leaves the size of its audio open: the size a
// streaming writer leaves there (0, sox's 0x7FFFF000, all ones) is no promise, and the audio
// runs to the end of the file.
#include "AudioFile.h"
#include "temp_dir.h"

#include "session/CommandError.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace hwcli;
using namespace hwsession;
using hwtest::TempDir;

namespace {

std::vector<float> ReadAll(AudioReader& r) {
    std::vector<float> all, block(100 * std::size_t(r.channels()));
    while (std::size_t n = r.read(block.data(), 100))
        all.insert(all.end(), block.begin(), block.begin() + long(n) * r.channels());
    return all;
}

void WriteWav(const std::string& path, int format, int channels, std::size_t frames) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = 44100;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(frames * std::size_t(channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(int(i * 7919 % 200) - 100) / 128.0f;
    sf_writef_float(f, samples.data(), sf_count_t(frames));
    sf_close(f);
}

// The file with its data chunk's size set to `size`, in the header's byte order.
void SetDataSize(const std::string& path, std::uint32_t size) {
    std::string bytes = hwtest::ReadBytes(path);
    const std::size_t at = bytes.find("data", 12);
    ASSERT_NE(at, std::string::npos);
    const bool big = bytes.compare(0, 4, "RIFX") == 0;
    for (int i = 0; i < 4; ++i)
        bytes[at + 4 + std::size_t(i)] = char(size >> (8 * (big ? 3 - i : i)));
    hwtest::WriteBytes(path, bytes);
}

} // namespace

TEST(ReadingWav, AudioPastAPlaceholderSizeIsReadToTheEndOfTheFile) {
    TempDir dir;
    struct Case {
        int format;
        int channels;
    } formats[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 2}, // RIFX
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
        {SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE, 1},
    };
    const std::size_t frames = 1000;
    for (const Case& c : formats)
        for (std::uint32_t size : {0u, 0x7FFFF000u, 0xFFFFFFFFu}) {
            const std::string what = "format " + std::to_string(c.format) + ", " +
                                     std::to_string(c.channels) + " channel(s), size " +
                                     std::to_string(size);
            const std::string path = dir.file("p.wav");
            WriteWav(path, c.format, c.channels, frames);
            AudioReader whole(path);
            const std::vector<float> expected = ReadAll(whole);
            ASSERT_EQ(expected.size(), frames * std::size_t(c.channels)) << what;
            SetDataSize(path, size);
            AudioReader r(path);
            EXPECT_EQ(r.frames(), std::int64_t(frames)) << what;
            EXPECT_EQ(r.sndfileFormat() & SF_FORMAT_SUBMASK, c.format & SF_FORMAT_SUBMASK) << what;
            std::vector<float> left(frames + 100), right(frames + 100);
            EXPECT_EQ(ReadAll(r), expected) << what;
            // Straight into separate channels too, where the samples are moved without the
            // library.
            AudioReader apart(path);
            std::size_t got = 0;
            while (std::size_t n = apart.read(left.data() + got, right.data() + got, 100))
                got += n;
            ASSERT_EQ(got, frames) << what;
            EXPECT_EQ(left[frames - 1], expected[(frames - 1) * std::size_t(c.channels)]) << what;
            // A size of 0 says there is no audio, and is noted; the other two are known to
            // stand for "not known".
            ASSERT_EQ(r.notes().size(), size == 0 ? 1u : 0u) << what;
            if (size == 0) {
                EXPECT_NE(r.notes()[0].find(path + ": the header gives the audio's size as 0"),
                          std::string::npos)
                    << r.notes()[0];
            }
        }
}

TEST(ReadingWav, AnEmptyDataChunkFollowedByAnotherChunkStaysEmpty) {
    TempDir dir;
    const std::string path = dir.file("e.wav");
    WriteWav(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0);
    std::string bytes = hwtest::ReadBytes(path);
    ASSERT_EQ(bytes.substr(bytes.size() - 8, 4), "data");
    const std::string list("LIST\x0c\0\0\0INFOINAM\0\0\0\0", 20);
    bytes += list;
    const std::uint32_t riff = std::uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + std::size_t(i)] = char(riff >> (8 * i));
    hwtest::WriteBytes(path, bytes);
    AudioReader r(path);
    EXPECT_EQ(r.frames(), 0);
    EXPECT_TRUE(ReadAll(r).empty());
    EXPECT_TRUE(r.notes().empty());
}

TEST(ReadingWav, APlaceholderSizeTheAudioOutgrowsIsNoLimit) {
    // Streamed WAVs past 2 GiB (sox) and 4 GiB (all ones), their audio a hole in the file.
    TempDir dir;
    for (std::uint32_t size : {0x7FFFF000u, 0xFFFFFFFFu}) {
        const std::string path = dir.file("long.wav");
        WriteWav(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0);
        SetDataSize(path, size);
        const off_t header = off_t(hwtest::ReadBytes(path).size());
        const std::int64_t frames = std::int64_t(size) / 4 + 1000;
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, header + off_t(frames * 4)), 0);
        ::close(fd);
        AudioReader r(path);
        EXPECT_EQ(r.frames(), frames) << size;
        std::vector<float> block(2 * 64, 1.0f);
        EXPECT_EQ(r.read(block.data(), 64), 64u);
        EXPECT_EQ(block, std::vector<float>(2 * 64, 0.0f));
    }
}
