// Outputs past 4 GiB, from sparse inputs: a header that promises many frames of silence over
// a file with no blocks behind it, so that nothing big is ever stored.
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace hwtest;

namespace {

void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, std::uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

// A 16-bit stereo WAV of `frames` silent frames whose data is a hole.
void WriteSparseWav(const std::string& path, std::uint32_t frames, int rate) {
    const std::uint32_t data = frames * 4;
    std::string h = "RIFF";
    Put32(h, 36 + data);
    h += "WAVEfmt ";
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, 2);
    Put32(h, std::uint32_t(rate));
    Put32(h, std::uint32_t(rate) * 4);
    Put16(h, 4);
    Put16(h, 16);
    h += "data";
    Put32(h, data);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, h.data(), h.size()), ssize_t(h.size()));
    ASSERT_EQ(::ftruncate(fd, off_t(h.size()) + off_t(data)), 0);
    ::close(fd);
}

struct Header {
    int format = 0;
    std::int64_t frames = 0;
};
Header ReadHeader(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    sf_close(f);
    return {info.format, info.frames};
}

// 2^32 / 16 + 1 frames: as stereo doubles, 16 bytes past 4 GiB of audio.
constexpr std::uint32_t kFrames = (1u << 28) + 1;

} // namespace

TEST(LongFiles, AWavPastFourGibBecomesRf64AndAnAiffIsRefusedBeforeTheRender) {
    TempDir dir;
    WriteSparseWav(dir.file("long.wav"), kFrames, 44100);
    ASSERT_EQ(ReadHeader(dir.file("long.wav")).frames, kFrames);

    RunResult aiff = RunHushwell(
        {"process", "--bypass", "--format", "double", dir.file("long.wav"), dir.file("out.aiff")});
    EXPECT_EQ(aiff.status, 1);
    EXPECT_NE(aiff.err.find("out.aiff: AIFF cannot hold more than 4 GiB"), std::string::npos)
        << aiff.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.wav"});

    RunResult wav = RunHushwell({"process", "-q", "--bypass", "--format", "double",
                                 dir.file("long.wav"), dir.file("out.wav")});
    ASSERT_EQ(wav.status, 0) << wav.err;
    Header out = ReadHeader(dir.file("out.wav"));
    EXPECT_EQ(out.format, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE);
    EXPECT_EQ(out.frames, kFrames);
}

TEST(LongFiles, ARefusalPastFourGibNamesOnlyTheContainersThatHoldTheFormat) {
    // 2^30 - 16 stereo frames of 16 bits: 64 bytes short of 4 GiB in the WAV, past the room
    // an AIFF or AU leaves for audio. FLAC holds 16 bits, not 32 or doubles.
    TempDir dir;
    WriteSparseWav(dir.file("long.wav"), (1u << 30) - 16, 44100);
    struct Case {
        const char* out;
        const char* format; // nullptr: the input's 16 bits
        const char* use;
    } cases[] = {
        {"out.aiff", nullptr, "; use .flac, .w64, .rf64 or .caf\n"},
        {"out.aiff", "pcm32", "; use .w64, .rf64 or .caf\n"},
        {"out.au", "double", "; use .w64, .rf64 or .caf\n"},
        {"out.au", "pcm24", "; use .flac, .w64, .rf64 or .caf\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"process", "--bypass"};
        if (c.format) args.insert(args.end(), {"--format", c.format});
        args.insert(args.end(), {dir.file("long.wav"), dir.file(c.out)});
        RunResult r = RunHushwell(args);
        EXPECT_EQ(r.status, 1);
        const std::string use = c.use;
        ASSERT_GE(r.err.size(), use.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - use.size()), use) << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.wav"});
    }
}
