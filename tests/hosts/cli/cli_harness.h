// Running the hushwell program and making and reading the files it works on.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hwtest {

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

// Runs the program with these arguments (no shell) and waits for it.
RunResult RunHushwell(const std::vector<std::string>& args);
// Runs argv[0] with the rest, as given.
RunResult RunCommand(const std::vector<std::string>& argv);
// Runs a shell line, with H standing for the program and D/ for the folder `dir`.
RunResult RunShell(std::string line, const std::string& dir);
// Waits (up to 30 s) until the process has a file open for writing in the folder: the
// pending output, named or not (an unnamed one shows as "DIR/#INODE (deleted)").
bool WaitUntilWritingInto(pid_t pid, const std::string& folder);
class TempDir;
// Each entry of the folder with its contents, to compare it before and after a run.
std::vector<std::string> Snapshot(const TempDir& dir);
std::string HushwellPath();
std::string BundlePath();

// ffmpeg, as another program that writes and reads the files the tests give the program.
bool HaveFfmpeg();
// ffmpeg with these arguments after "-v error -y".
RunResult RunFfmpeg(const std::vector<std::string>& args);
// The frames ffmpeg decodes from the file.
std::int64_t FfmpegFrames(const std::string& path, int channels);

struct Audio {
    int channels = 2;
    int rate = 44100;
    int format = 0;             // libsndfile's
    std::vector<float> samples; // interleaved
    std::int64_t frames() const { return std::int64_t(samples.size()) / channels; }
    std::vector<float> channel(int c) const;
};

// Deterministic noise at a level that never clips, exactly representable in `bits`
// (0: any float).
std::vector<float> Noise(std::size_t count, int bits, std::uint32_t seed, float level = 0.4f);
void WriteAudio(const std::string& path, const Audio& audio);
Audio ReadAudio(const std::string& path);

// The first index where two float blocks differ in their bits, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b);

} // namespace hwtest
