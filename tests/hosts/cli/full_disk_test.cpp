// A disk that fills while an output is written: the run fails naming the cause, and nothing
// is named, in every container and at every point of the writing, the encoders' last writes
// at the close included. A file-size limit (prlimit) makes the writes past it fail, as a
// full disk would; /dev/full fails every write with the full disk's own error.
#include "cli_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

using namespace hwtest;

namespace {

const char* const kTypes[] = {"wav", "flac", "aiff", "caf",  "au",
                              "w64", "rf64", "ogg",  "opus", "mp3"};

class FullDisk : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        // Not a whole number of FLAC's 4096-frame blocks: its last frame is encoded only when
        // the file is closed. 48 kHz, which Opus takes.
        WriteAudio(dir.file("in.wav"),
                   Audio{2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Noise(2 * 62400, 16, 31)});
    }
    RunResult Limited(std::uint64_t bytes, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/prlimit", "--fsize=" + std::to_string(bytes),
                                      HushwellPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv);
    }
    std::vector<std::string> Snapshot(const std::string& folder) const {
        std::vector<std::string> s;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            s.push_back(entry.path().filename().string() + ":" + ReadBytes(entry.path()));
        std::sort(s.begin(), s.end());
        return s;
    }
};

} // namespace

TEST_F(FullDisk, EveryContainerFailsAtEveryPointAndKeepsTheOldOutput) {
    std::filesystem::create_directory(dir.file("out"));
    for (const char* type : kTypes) {
        const std::string whole = dir.file(std::string("whole.") + type);
        ASSERT_EQ(RunHushwell({"process", "-q", dir.file("in.wav"), whole}).status, 0) << type;
        const std::uint64_t size = std::filesystem::file_size(whole);
        const std::string out = dir.file(std::string("out/song.") + type);
        WriteBytes(out, "previous output");
        const std::vector<std::string> before = Snapshot(dir.file("out"));
        const std::string message = "hushwell: " + out + ": write failed: File too large\n";
        // One byte short of the whole file is its last write: for FLAC, Vorbis, Opus and MP3
        // the encoder's, made while the file is closed. Half way, and at the start (as soon
        // as the message fits: standard error, a file here, has the same limit).
        for (std::uint64_t limit : {size - 1, size / 2, std::uint64_t(message.size())}) {
            SCOPED_TRACE(std::string(type) + ", writes past " + std::to_string(limit) +
                         " bytes of " + std::to_string(size) + " fail");
            RunResult r = Limited(limit, {"process", "-q", dir.file("in.wav"), out});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, message);
            EXPECT_EQ(Snapshot(dir.file("out")), before);
        }
    }
}

TEST_F(FullDisk, ABatchCountsAnOutputWhoseEncoderCouldNotFinishAsFailed) {
    WriteAudio(dir.file("short.wav"),
               Audio{2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Noise(2 * 4800, 16, 32)});
    ASSERT_EQ(RunHushwell({"process", "-q", dir.file("in.wav"), dir.file("whole.flac")}).status, 0);
    std::filesystem::create_directory(dir.file("out"));
    RunResult r = Limited(std::filesystem::file_size(dir.file("whole.flac")) - 1,
                          {"process", "-q", "--type", "flac", "--output-dir", dir.file("out"),
                           dir.file("in.wav"), dir.file("short.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("processed 1 of 2 file(s)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir.file("out/in.flac") + ": write failed: File too large\n"),
              std::string::npos)
        << r.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("out")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"short.flac"});
}

TEST_F(FullDisk, AFullDiskIsReportedAsFullInEveryContainer) {
    for (const char* type : kTypes) {
        RunResult r =
            RunHushwell({"process", "-q", "--type", type, dir.file("in.wav"), "/dev/full"});
        EXPECT_EQ(r.status, 1) << type;
        EXPECT_EQ(r.err, "hushwell: /dev/full: write failed: the disk is full\n") << type;
    }
}

TEST_F(FullDisk, AFullScratchFolderIsNamedAsSuchNotAsStandardOutput) {
    // Into a pipe, a container whose header is completed at the end is made whole in a
    // scratch file first, in TMPDIR.
    std::filesystem::create_directory(dir.file("scratch"));
    for (const char* type : {"flac", "aiff", "ogg"}) {
        RunResult r =
            RunCommand({"/bin/sh", "-c",
                        "TMPDIR='" + dir.file("scratch") + "' /usr/bin/prlimit --fsize=4096 '" +
                            HushwellPath() + "' process -q --type " + type + " '" +
                            dir.file("in.wav") + "' - | cat > '" + dir.file("piped") + "'"});
        EXPECT_EQ(r.err, "hushwell: standard output: write failed in the scratch folder " +
                             dir.file("scratch") + ": File too large\n")
            << type;
        EXPECT_EQ(ReadBytes(dir.file("piped")), "") << type;
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("scratch"))) << type;
    }
}
