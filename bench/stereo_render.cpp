// Renders a stereo file through hushwell Stereo's signal path, for the stem measurements
// until a host carries the effect: the output is aligned with the input (the latency is
// flushed and dropped) and as long. With --key, the estimate comes from KEY and is applied
// to IN (the share of a stem in a mix's output). Prints the thread's CPU time per second of
// audio on standard error.
//
//   stereo_render [--set NAME=VALUE]... [--key KEY] [--block N] IN OUT
#include "pm_CentreExtractor.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Both channels must have the same length: Write takes the frame count from left and indexes right
// with it.
struct Audio {
    int rate = 0;
    std::vector<float> left, right;
};

// Loads the whole file into memory and splits it into two channels. The handle has no owner
// object, so it is closed by hand before each throw that follows a successful open.
Audio Read(const std::string& path) {
    // libsndfile wants the format field zero when opening for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    if (info.channels != 2) {
        sf_close(f);
        throw std::runtime_error(path + ": not a stereo file");
    }
    std::vector<float> frames(std::size_t(info.frames) * 2);
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    if (got != info.frames) throw std::runtime_error(path + ": short read");
    Audio a;
    a.rate = info.samplerate;
    a.left.resize(std::size_t(got));
    a.right.resize(std::size_t(got));
    // Samples are interleaved, left first: frame 3 sits at indices 6 and 7.
    for (std::size_t n = 0; n < std::size_t(got); ++n) {
        a.left[n] = frames[2 * n];
        a.right[n] = frames[2 * n + 1];
    }
    return a;
}

void Write(const std::string& path, const Audio& a) {
    // Written beside, then renamed: no half-written output under the name.
    const std::string partial = path + ".partial";
    SF_INFO info{};
    info.samplerate = a.rate;
    info.channels = 2;
    // Float samples keep values beyond full scale, which an integer format would clip. The format
    // is WAV whatever the output's extension.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    std::vector<float> frames(a.left.size() * 2);
    for (std::size_t n = 0; n < a.left.size(); ++n) {
        frames[2 * n] = a.left[n];
        frames[2 * n + 1] = a.right[n];
    }
    const sf_count_t put = sf_writef_float(f, frames.data(), sf_count_t(a.left.size()));
    // Closed before the rename, and its result kept, because closing can still flush data and
    // finish the header.
    const int closed = sf_close(f);
    // The order of the tests matters: rename runs only after a full write and a clean close. On
    // failure the partial file is removed, and a file already under the final name stays as it
    // was.
    if (put != sf_count_t(a.left.size()) || closed != 0 ||
        std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw std::runtime_error(path + ": could not write");
    }
}

// Compares without regard to case. The arguments are copies, so lowering them leaves the caller's
// strings alone.
bool SameName(std::string a, std::string b) {
    auto lower = [](std::string& s) {
        // The cast is needed because tolower is undefined for negative values other than EOF,
        // which a plain char can hold.
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(a);
    lower(b);
    return a == b;
}

// Applies one NAME=VALUE, split at the first equals sign, so any later one belongs to the value.
// Throws on an unknown name, an unreadable value, or a value the extractor refuses.
void Set(pm_CentreExtractor& x, const std::string& assignment) {
    const auto eq = assignment.find('=');
    if (eq == std::string::npos) throw std::runtime_error("--set wants NAME=VALUE");
    const std::string name = assignment.substr(0, eq), text = assignment.substr(eq + 1);
    // The count is one past the last valid id, so it marks a name not found.
    std::uint32_t id = kStereoParameterCount;
    for (std::uint32_t i = 0; i < kStereoParameterCount; ++i)
        if (SameName(name, kStereoParameterDisplayNames[i])) id = i;
    if (id == kStereoParameterCount) throw std::runtime_error("no parameter \"" + name + "\"");
    float value = 0;
    // Only the output parameter takes words. A number given for it goes through the numeric branch
    // like the rest.
    if (id == kStereoParam_Output && (SameName(text, "Remove") || SameName(text, "Isolate"))) {
        value = SameName(text, "Isolate") ? kStereoOutput_Isolate : kStereoOutput_Remove;
    } else {
        char* end = nullptr;
        // strtof sets errno on a range error but never clears it, so an old value would look like
        // a failure. The end pointer catches trailing text: "3dB" stops at the d and is refused,
        // and "1e99" fails on range.
        errno = 0;
        value = std::strtof(text.c_str(), &end);
        if (text.empty() || *end != '\0' || errno != 0)
            throw std::runtime_error("\"" + text + "\" is not a number");
    }
    if (!x.setParameter(id, value)) throw std::runtime_error("refused: " + assignment);
}

// CPU time of the calling thread, so time spent waiting or preempted does not count.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Arguments are gathered first and settings applied once the extractor is prepared, so options and
// files may come in any order. Repeated --set options apply in the order given.
int Run(int argc, char** argv) {
    std::vector<std::string> sets, files;
    std::string keyPath;
    std::uint32_t block = 512;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option in last place has no value to take, so it falls to the next branch and is
        // reported as unknown.
        if ((arg == "--set" || arg == "--key" || arg == "--block") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--set") sets.push_back(value);
            if (arg == "--key") keyPath = value;
            if (arg == "--block") {
                // Text that is not a number converts to 0, which the range check below refuses.
                block = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
                if (block == 0 || block > 65536) throw std::runtime_error("--block: 1 to 65536");
            }
        } else if (arg.rfind("--", 0) == 0) {
            throw std::runtime_error("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2)
        throw std::runtime_error("usage: stereo_render [--set NAME=VALUE]... "
                                 "[--key KEY] [--block N] IN OUT");
    const Audio in = Read(files[0]);
    Audio key;
    // The key is walked with the same offsets as the input, so a different length would misalign
    // it or run past its end.
    if (!keyPath.empty()) {
        key = Read(keyPath);
        if (key.rate != in.rate || key.left.size() != in.left.size())
            throw std::runtime_error(keyPath + ": not the input's rate and length");
    }
    pm_CentreExtractor x;
    // The block size given here is the largest the loop below passes in one call.
    x.prepare(in.rate, block);
    for (const std::string& s : sets)
        Set(x, s);

    // The input and then the latency's worth of silence, so the tail comes out too.
    const std::size_t latency = x.latencyFrames(), frames = in.left.size();
    auto padded = [&](const std::vector<float>& v) {
        std::vector<float> p(v);
        p.resize(frames + latency, 0.0f);
        return p;
    };
    const std::vector<float> l = padded(in.left), r = padded(in.right);
    const std::vector<float> kl = keyPath.empty() ? l : padded(key.left);
    const std::vector<float> kr = keyPath.empty() ? r : padded(key.right);
    std::vector<float> ol(l.size()), orr(l.size());
    const double start = ThreadSeconds();
    for (std::size_t done = 0; done < l.size(); done += block) {
        // The last call takes what is left: 1300 padded frames in blocks of 512 go as 512, 512 and
        // 276.
        const std::uint32_t n = std::uint32_t(std::min<std::size_t>(block, l.size() - done));
        if (keyPath.empty())
            x.process(l.data() + done, r.data() + done, ol.data() + done, orr.data() + done, n);
        else
            x.processKeyed(kl.data() + done, kr.data() + done, l.data() + done, r.data() + done,
                           ol.data() + done, orr.data() + done, n);
    }
    const double seconds = ThreadSeconds() - start;
    Audio out;
    out.rate = in.rate;
    // Dropping the first latency frames lines the output up with the input. With 1000 input frames
    // and a latency of 300, 1300 are rendered and the last 1000 kept.
    out.left.assign(ol.begin() + std::ptrdiff_t(latency), ol.end());
    out.right.assign(orr.begin() + std::ptrdiff_t(latency), orr.end());
    Write(files[1], out);
    // Counts the input's own frames, not the silence added to flush the latency.
    const double audio = double(frames) / in.rate;
    std::fprintf(stderr, "cpu %.6f s for %.3f s of audio: %.1fx realtime, latency %zu\n", seconds,
                 audio, audio / seconds, latency);
    return 0;
}

} // namespace

// Every failure in Run arrives here as an exception, giving one message on standard error and exit
// status 2.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stereo_render: %s\n", e.what());
        return 2;
    }
}
