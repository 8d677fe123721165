/*
 * Starts programs for the tests, collects what they leave, and makes and compares audio.
 * RunHushwell, RunShell and RunFfmpeg build an argument list and hand it to RunCommand, which
 * spawns the child, waits for it and reads its two output streams back from files in a temporary
 * folder. WriteAudio and ReadAudio carry interleaved floats through libsndfile, and Noise supplies
 * samples that are the same on each run, so that FirstDifference can compare results bit for bit.
 */
#include "cli_harness.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sndfile.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "temp_dir.h"

// POSIX leaves it to the program to declare this; it hands the child the tests' own environment.
extern char** environ;

namespace hwtest {

std::string HushwellPath() {
    return HW_TEST_HUSHWELL;
}
std::string BundlePath() {
    return HW_TEST_BUNDLE;
}

RunResult RunCommand(const std::vector<std::string>& argv) {
    // The streams go to files and not pipes: a child that fills a pipe would block while this side
    // sits in waitpid.
    TempDir dir;
    std::string outPath = dir.file("out"), errPath = dir.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads standard input gets the end of it at once instead of waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    // posix_spawn wants non-const pointers. They point into the strings of argv, which outlives
    // the call.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Takes args[0] as a path and does not search PATH, so callers pass a full path. An error
    // comes back as the return value.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    // As a shell reports it: a child ended by signal 11 gives 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadBytes(outPath);
    r.err = ReadBytes(errPath);
    return r;
}

RunResult RunShell(std::string line, const std::string& dir) {
    // Replaces the H alone and keeps the space as a separator. The search starts over each time,
    // so the program's path must not contain "H " itself.
    for (std::size_t at; (at = line.find("H ")) != std::string::npos;)
        line.replace(at, 1, "'" + HushwellPath() + "'");
    // The quotes close before the slash, so what follows D/ in the line is still read by the
    // shell. The folder must not contain "D/" itself.
    for (std::size_t at; (at = line.find("D/")) != std::string::npos;)
        line.replace(at, 2, "'" + dir + "'/");
    return RunCommand({"/bin/sh", "-c", line});
}

bool WaitUntilWritingInto(pid_t pid, const std::string& folder) {
    auto writing = [&] {
        std::error_code ec;
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
            std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
            // A descriptor can be closed between the listing and this read, so an error skips the
            // entry. The slash keeps a sibling such as /tmp/ab from matching the folder /tmp/a.
            if (ec || target.rfind(folder + "/", 0) != 0) continue;
            std::string name = target.substr(folder.size() + 1);
            if (name[0] == '#' || name.find(".hushwell-") != std::string::npos) return true;
        }
        return false;
    };
    for (int i = 0; i < 3000; ++i) {
        if (writing()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> Snapshot(const TempDir& dir) {
    std::vector<std::string> s;
    for (const std::string& name : dir.entries())
        s.push_back(name + ":" + ReadBytes(dir.file(name)));
    return s;
}

RunResult RunHushwell(const std::vector<std::string>& args) {
    std::vector<std::string> argv{HushwellPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

namespace {
const char* const kFfmpeg = "/usr/bin/ffmpeg";
}

bool HaveFfmpeg() {
    return ::access(kFfmpeg, X_OK) == 0;
}

RunResult RunFfmpeg(const std::vector<std::string>& args) {
    // "-y" overwrites without asking, which matters because standard input is empty.
    std::vector<std::string> argv{kFfmpeg, "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

std::int64_t FfmpegFrames(const std::string& path, int channels) {
    // Raw 32-bit floats on standard output: with 2 channels a frame is 8 bytes, so 352800 bytes
    // are 44100 frames. The caller's channel count must be the file's own.
    RunResult r = RunFfmpeg({"-i", path, "-f", "f32le", "-"});
    return std::int64_t(r.out.size()) / (4 * channels);
}

std::vector<float> Audio::channel(int c) const {
    std::vector<float> out;
    for (std::size_t i = std::size_t(c); i < samples.size(); i += std::size_t(channels))
        out.push_back(samples[i]);
    return out;
}

std::vector<float> Noise(std::size_t count, int bits, std::uint32_t seed, float level) {
    std::vector<float> out(count);
    // The added 1 keeps seed 0 from giving state 0, which the shifts below could never leave.
    std::uint32_t x = seed * 2654435761u + 1u;
    for (float& v : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        double u = (double(x) / 4294967296.0 * 2.0 - 1.0) * level;
        if (bits > 0) {
            // Rounds towards zero to a multiple of 1/scale. For 16 bits the scale is 32768: 0.3
            // becomes 9830/32768, which a file of that depth stores without loss.
            double scale = double(1u << (bits - 1));
            u = double(std::int64_t(u * scale)) / scale;
        }
        v = float(u);
    }
    return out;
}

void WriteAudio(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = audio.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // Samples beyond full scale are held at the limit in integer formats instead of wrapping
    // round.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(f, audio.samples.data(), audio.frames());
    sf_close(f);
}

Audio ReadAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    Audio a;
    a.channels = info.channels;
    a.rate = info.samplerate;
    a.format = info.format;
    a.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    sf_count_t got = sf_readf_float(f, a.samples.data(), info.frames);
    // The header's frame count only sizes the buffer; it is cut to what was really decoded.
    a.samples.resize(std::size_t(got) * std::size_t(info.channels));
    sf_close(f);
    return a;
}

// Compares bits and not values, so 0.0 and -0.0 differ while two NaNs with the same bits do not.
// If one block is the start of the other, the answer is the shorter length: sizes 3 and 5 give 3.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

} // namespace hwtest
