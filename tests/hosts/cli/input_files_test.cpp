// Inputs as other programs leave them: a FLAC damaged in the middle, a FLAC whose comment is
// its DESCRIPTION, and tags whose text is not UTF-8 (Latin-1, or bytes no encoding explains)
// in every container that holds tags, written to every such container.
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>

using namespace hwtest;

namespace {

class InputFiles : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    std::string TagOf(const std::string& path, int id) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        const char* text = f ? sf_get_string(f, id) : nullptr;
        std::string value = text ? text : "(none)";
        if (f) sf_close(f);
        return value;
    }
};

} // namespace

TEST_F(InputFiles, DamageInTheMiddleOfAFlacIsNamedWithWhereItBegins) {
    const int rate = 44100;
    WriteAudio(dir.file("src.flac"),
               Audio{2, rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Noise(2 * 10 * rate, 16, 3)});
    const std::string bytes = ReadBytes(dir.file("src.flac"));
    const std::size_t at = bytes.size() / 2;
    // Where the damage begins, the same file cut off: what comes before is what decodes.
    WriteBytes(dir.file("cut.flac"), bytes.substr(0, at));
    const std::int64_t before = FfmpegFrames(dir.file("cut.flac"), 2);
    ASSERT_GT(before, 0);
    std::string damaged = bytes;
    for (std::size_t i = at; i < at + 64; ++i)
        damaged[i] = char(i * 37 % 253);
    WriteBytes(dir.file("damaged.flac"), damaged);

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", double(before) / rate);
    const std::string where = std::to_string(before) + " of " + std::to_string(10 * rate);
    RunResult r = RunHushwell({"process", "-q", dir.file("damaged.flac"), dir.file("out.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged.flac: damaged at " + std::string(seconds) + " s (frame " + where +
                         "): the FLAC decoder "),
              std::string::npos)
        << r.err;
    // A file that ends early is still "truncated".
    r = RunHushwell({"process", "-q", dir.file("cut.flac"), dir.file("out.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cut.flac: truncated: " + where + " frames present"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));

    // Bytes after the last frame, which libFLAC complains of too, are no damage: an ID3v1 tag
    // as some taggers append it, or more than the decoder reads at once.
    ASSERT_EQ(
        RunHushwell({"process", "-q", "--bypass", dir.file("src.flac"), dir.file("a.wav")}).status,
        0);
    for (const std::string& after : {"TAG" + std::string(125, 'x'), std::string(200000, '\x5A')}) {
        WriteBytes(dir.file("tail.flac"), bytes + after);
        r = RunHushwell({"process", "-q", "--bypass", dir.file("tail.flac"), dir.file("b.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FirstDifference(ReadAudio(dir.file("b.wav")).samples,
                                  ReadAudio(dir.file("a.wav")).samples),
                  -1);
    }
}

TEST_F(InputFiles, AFlacDescriptionIsKeptAsTheCommentWhenThereIsNoComment) {
    const char* const metaflac = "/usr/bin/metaflac";
    if (!std::filesystem::exists(metaflac)) GTEST_SKIP() << "metaflac is not installed";
    auto flac = [&](const std::string& name, std::vector<std::string> tags) {
        const std::string path = dir.file(name);
        WriteAudio(path,
                   Audio{2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Noise(2 * 4410, 16, 5)});
        std::vector<std::string> argv{metaflac, "--remove-all-tags"};
        for (const std::string& t : tags)
            argv.push_back("--set-tag=" + t);
        argv.push_back(path);
        RunResult r = RunCommand(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    };
    const std::string described = flac("d.flac", {"TITLE=Rain", "DESCRIPTION=sung in the rain"});
    const std::string both = flac("b.flac", {"COMMENT=the comment", "DESCRIPTION=a description"});
    for (const char* out : {"out.flac", "out.wav", "out.ogg"}) {
        SCOPED_TRACE(out);
        ASSERT_EQ(RunHushwell({"process", "-q", described, dir.file(out)}).status, 0);
        EXPECT_EQ(TagOf(dir.file(out), SF_STR_COMMENT), "sung in the rain");
        EXPECT_EQ(TagOf(dir.file(out), SF_STR_TITLE), "Rain");
        ASSERT_EQ(RunHushwell({"process", "-q", both, dir.file(out)}).status, 0);
        EXPECT_EQ(TagOf(dir.file(out), SF_STR_COMMENT), "the comment");
    }
}

namespace {

// Latin-1, as a WAV's INFO list or an ID3v1 tag holds it, with Windows-1252's dash; and bytes
// that are no UTF-8 (a sequence cut short, a byte no sequence starts with).
const std::string kLatin1 = "Caf\xE9 M\xFCller \x96 Bj\xF6rk";
const std::string kBroken = "\xC3( cut \xFF";
// The same read as Latin-1, in UTF-8.
const std::string kLatin1InUtf8 = "Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x93 Bj\xC3\xB6rk";
const std::string kBrokenInUtf8 = "\xC3\x83( cut \xC3\xBF";

// ID3v1: "TAG", title, artist, album (30 bytes each), year (4), comment (30), genre.
std::string Id3v1(const std::string& title, const std::string& artist) {
    auto field = [](std::string text, std::size_t size) {
        text.resize(size, '\0');
        return text;
    };
    return "TAG" + field(title, 30) + field(artist, 30) + field("", 30) + field("", 4) +
           field("", 30) + "\xFF";
}

} // namespace

TEST_F(InputFiles, TagsThatAreNotUtf8AreConvertedWhereTheContainerHoldsOnlyUtf8) {
    // 48 kHz, so that Opus can take it.
    const Audio audio{2, 48000, 0, Noise(2 * 4800, 16, 9)};
    std::vector<std::string> inputs;
    const std::pair<const char*, int> written[] = {{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                                   {"in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
                                                   {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                                                   {"in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
                                                   {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}};
    for (const auto& [name, format] : written) {
        // libsndfile keeps tag bytes as they are given.
        const std::string path = dir.file(name);
        SF_INFO info{};
        info.format = format;
        info.channels = audio.channels;
        info.samplerate = audio.rate;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(sf_set_string(f, SF_STR_TITLE, kLatin1.c_str()), 0);
        ASSERT_EQ(sf_set_string(f, SF_STR_ARTIST, kBroken.c_str()), 0);
        sf_writef_float(f, audio.samples.data(), audio.frames());
        sf_close(f);
        inputs.push_back(path);
    }
    // FLAC, which libsndfile cannot write such tags into, from ffmpeg; MP3 with an ID3v1 tag.
    WriteAudio(dir.file("src.wav"),
               Audio{2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, audio.samples});
    ASSERT_EQ(RunFfmpeg({"-i", dir.file("src.wav"), "-metadata", "title=" + kLatin1, "-metadata",
                         "artist=" + kBroken, dir.file("in.flac")})
                  .status,
              0);
    inputs.push_back(dir.file("in.flac"));
    ASSERT_EQ(RunFfmpeg({"-i", dir.file("src.wav"), "-id3v2_version", "0", "-write_xing", "0",
                         dir.file("in.mp3")})
                  .status,
              0);
    WriteBytes(dir.file("in.mp3"), ReadBytes(dir.file("in.mp3")) + Id3v1(kLatin1, kBroken));
    inputs.push_back(dir.file("in.mp3"));
    for (const std::string& in : inputs) {
        ASSERT_EQ(TagOf(in, SF_STR_TITLE), kLatin1) << in;
        ASSERT_EQ(TagOf(in, SF_STR_ARTIST), kBroken) << in;
    }

    struct Output {
        const char* name;
        bool utf8; // the container's tags are UTF-8; the others keep the bytes
    } outputs[] = {{"o.flac", true}, {"o.ogg", true},   {"o.opus", true}, {"o.caf", true},
                   {"o.wav", false}, {"o.rf64", false}, {"o.aiff", false}};
    for (const std::string& in : inputs)
        for (const Output& o : outputs) {
            SCOPED_TRACE(in + " to " + o.name);
            RunResult r = RunHushwell({"process", in, dir.file(o.name)});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(TagOf(dir.file(o.name), SF_STR_TITLE), o.utf8 ? kLatin1InUtf8 : kLatin1);
            EXPECT_EQ(TagOf(dir.file(o.name), SF_STR_ARTIST), o.utf8 ? kBrokenInUtf8 : kBroken);
            EXPECT_EQ(r.err.find("tag(s) title and artist read as Latin-1 and written as UTF-8") !=
                          std::string::npos,
                      o.utf8)
                << r.err;
        }
    // MP3 keeps only ASCII text, as before: both left out, and named.
    RunResult r = RunHushwell({"process", inputs[0], dir.file("o.mp3")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TagOf(dir.file("o.mp3"), SF_STR_TITLE), "(none)");
    EXPECT_NE(r.err.find("tag(s) title, artist left out"), std::string::npos) << r.err;

    // One batch of them all into FLAC: every file comes out, with its tags converted.
    std::filesystem::create_directory(dir.file("done"));
    std::vector<std::string> batch{"process",        "-q",     "-j",  "3", "--output-dir",
                                   dir.file("done"), "--type", "flac"};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string named = dir.file("b" + std::to_string(i) +
                                           std::filesystem::path(inputs[i]).extension().string());
        std::filesystem::copy_file(inputs[i], named);
        batch.push_back(named);
    }
    r = RunHushwell(batch);
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(TagOf(dir.file("done/b" + std::to_string(i) + ".flac"), SF_STR_TITLE),
                  kLatin1InUtf8)
            << inputs[i];
}
