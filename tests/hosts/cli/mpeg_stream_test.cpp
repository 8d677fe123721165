// MP3 input as encoders write it, with and without the Info frame that states the length, and
// files joined one after another: read to the real end of the stream, frame for frame as
// ffmpeg decodes it, and sample for sample as libsndfile did where it read a file whole.
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>

using namespace hwtest;

namespace {

class MpegInput : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        // Loud noise first, a quiet tone after: the first frames' bit rate is far above the
        // average, so a length guessed from it falls well short of a variable-rate stream.
        const int rate = 44100;
        Audio a{2, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Noise(2 * 3 * rate, 16, 7, 0.5f)};
        for (int i = 0; i < 5 * rate; ++i) {
            const float v = 0.2f * float(std::sin(2 * M_PI * 300.0 * i / rate));
            a.samples.insert(a.samples.end(), {v, v});
        }
        WriteAudio(dir.file("src.wav"), a);
    }
    // ffmpeg's encoding of src.wav with these options.
    std::string Encode(const std::string& name, std::vector<std::string> options) {
        options.insert(options.begin(), {"-i", dir.file("src.wav")});
        options.push_back(dir.file(name));
        RunResult r = RunFfmpeg(options);
        EXPECT_EQ(r.status, 0) << r.err;
        return dir.file(name);
    }
    std::string Join(const std::string& name, const std::vector<std::string>& parts) {
        std::string bytes;
        for (const std::string& p : parts)
            bytes += ReadBytes(p);
        WriteBytes(dir.file(name), bytes);
        return dir.file(name);
    }
    // What `process --bypass` reads from the file, as it comes out unchanged in float.
    Audio Read(const std::string& path) {
        const std::string out = dir.file("read.wav");
        RunResult r = RunHushwell({"process", "-q", "--bypass", path, out});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 ? ReadAudio(out) : Audio{};
    }
};

} // namespace

TEST_F(MpegInput, EveryFrameIsReadWithOrWithoutAnInfoFrame) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool infoFrame;
    } cases[] = {
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}, true},
        {"vbr-bare.mp3", {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}, false},
        {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, true},
        {"cbr-bare.mp3", {"-c:a", "libmp3lame", "-b:a", "192k", "-write_xing", "0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Encode(c.name, c.options);
        const std::int64_t frames = Read(path).frames();
        EXPECT_EQ(frames, FfmpegFrames(path, 2));
        // The Info frame gives the encoder's delay and padding, which are cut: the 8 s of
        // the source remain. Without one, every frame's 1152 samples are audio.
        EXPECT_EQ(frames % (c.infoFrame ? 44100 : 1152), 0);
        if (c.infoFrame) {
            EXPECT_EQ(frames, 8 * 44100);
        }
    }
}

TEST_F(MpegInput, FilesJoinedOneAfterAnotherAreReadWhole) {
    // Without Info frames every frame of every part is audio: the parts' frames, summed.
    const std::string a = Encode("a.mp3", {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"});
    const std::string b =
        Encode("b.mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-t", "2"});
    EXPECT_EQ(Read(Join("ab.mp3", {a, b})).frames(), FfmpegFrames(a, 2) + FfmpegFrames(b, 2));

    // With them (as `cat a.mp3 b.mp3 c.mp3` of an encoder's files), each part is all there;
    // the Info frames of the later parts and their delays come in between. ffmpeg skips those
    // Info frames and mpg123 decodes them as silence: the two stay within a frame a join.
    const std::string x = Encode("x.mp3", {"-c:a", "libmp3lame", "-q:a", "2"});
    const std::string y = Encode("y.mp3", {"-c:a", "libmp3lame", "-b:a", "160k", "-t", "3"});
    const std::string joined = Join("xyx.mp3", {x, y, x});
    const std::int64_t first = FfmpegFrames(x, 2), parts = 2 * first + FfmpegFrames(y, 2);
    RunResult r = RunHushwell({"process", "--bypass", joined, dir.file("xyx.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::int64_t frames = ReadAudio(dir.file("xyx.wav")).frames();
    EXPECT_GE(frames, parts);
    EXPECT_LE(std::abs(frames - FfmpegFrames(joined, 2)), 2 * 1152);
    // The header gave the first part's length: the rest is read, with a note.
    EXPECT_NE(r.err.find("more than the " + std::to_string(first) +
                         " its header gives (MP3 files joined one after another?)"),
              std::string::npos)
        << r.err;
}

TEST_F(MpegInput, SamplesAreTheOnesLibsndfileDecodedWhereItReadTheWholeFile) {
    // Files libsndfile read to their end: the samples may not change, nor may a tag after the
    // stream (ID3v1, APE) add any.
    const std::string files[] = {
        Encode("vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4", "-write_id3v1", "1"}),
        Encode("mono.mp3", {"-c:a", "libmp3lame", "-ac", "1", "-ar", "22050", "-q:a", "6"}),
        Encode("cbr.mp3",
               {"-c:a", "libmp3lame", "-b:a", "320k", "-ar", "48000", "-write_apetag", "1"}),
        Encode("layer2.mp2", {"-c:a", "mp2", "-b:a", "192k"}),
    };
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const Audio before = ReadAudio(path);
        ASSERT_GT(before.frames(), 44100);
        const Audio now = Read(path);
        EXPECT_EQ(now.channels, before.channels);
        EXPECT_EQ(now.rate, before.rate);
        EXPECT_EQ(FirstDifference(now.samples, before.samples), -1);
    }
}

TEST_F(MpegInput, AStreamShorterThanItsInfoFrameStatesIsRefused) {
    const std::string path = Encode("v.mp3", {"-c:a", "libmp3lame", "-q:a", "2"});
    const std::string bytes = ReadBytes(path);
    WriteBytes(path, bytes.substr(0, bytes.size() * 2 / 3));
    RunResult r = RunHushwell({"process", "-q", path, dir.file("out.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path + ": truncated"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

TEST_F(MpegInput, TheDecodersOwnMessagesAreSilentUnderQuiet) {
    // Damage in the middle, which the decoder skips with notes of its own on standard error,
    // and joined files, whose second Info frame it warns about.
    const std::string bare =
        Encode("bare.mp3", {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"});
    std::string bytes = ReadBytes(bare);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 400; ++i)
        bytes[i] = char(i * 131 % 251);
    WriteBytes(dir.file("damaged.mp3"), bytes);
    const std::string x = Encode("x.mp3", {"-c:a", "libmp3lame", "-q:a", "2"});
    const std::string joined = Join("xx.mp3", {x, x});
    for (const std::string& path : {dir.file("damaged.mp3"), joined}) {
        SCOPED_TRACE(path);
        RunResult r = RunHushwell({"process", "-q", path, dir.file("out.wav")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    RunResult batch = RunHushwell({"process", "-q", "-j", "2", "--output-dir", dir.path() + "/",
                                   "--type", "flac", dir.file("damaged.mp3"), joined});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.err, "");
}
