// same_samples [--delay N] A B: exit 0 when two audio files hold 32-bit float samples with the
// same bits, the same channel count, rate and length; otherwise names the first difference.
// Headers and chunk layout play no part (hosts write their own). With --delay, A is B late by
// N frames, as a host that does not compensate latency gives it: A's frame N + i is B's frame
// i. A's first N frames (where a transform's window may show the signal ahead of its time) and
// B's last N have no counterpart.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct File {
    SF_INFO info{};
    std::vector<float> samples;
};

bool Read(const char* path, File& f) {
    SNDFILE* s = sf_open(path, SFM_READ, &f.info);
    if (!s) {
        std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    bool ok = (f.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    if (!ok) std::fprintf(stderr, "%s: not 32-bit float samples\n", path);
    f.samples.resize(std::size_t(f.info.frames) * std::size_t(f.info.channels));
    if (ok && sf_readf_float(s, f.samples.data(), f.info.frames) != f.info.frames) {
        std::fprintf(stderr, "%s: short read\n", path);
        ok = false;
    }
    sf_close(s);
    return ok;
}

std::uint32_t Bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    long delay = 0;
    if (argc == 5 && std::strcmp(argv[1], "--delay") == 0) {
        char* end = nullptr;
        delay = std::strtol(argv[2], &end, 10);
        if (!*argv[2] || *end || delay < 0) delay = -1;
        argv += 2;
        argc -= 2;
    }
    if (argc != 3 || delay < 0) {
        std::fprintf(stderr, "usage: %s [--delay FRAMES] A B\n", argv[0]);
        return 2;
    }
    File a, b;
    if (!Read(argv[1], a) || !Read(argv[2], b)) return 1;
    if (a.info.channels != b.info.channels || a.info.samplerate != b.info.samplerate ||
        a.info.frames != b.info.frames) {
        std::fprintf(stderr, "%s: %d ch, %d Hz, %lld frames; %s: %d ch, %d Hz, %lld frames\n",
                     argv[1], a.info.channels, a.info.samplerate, (long long)a.info.frames, argv[2],
                     b.info.channels, b.info.samplerate, (long long)b.info.frames);
        return 1;
    }
    const std::size_t shift = std::size_t(delay) * std::size_t(a.info.channels);
    if (shift > a.samples.size()) {
        std::fprintf(stderr, "%s: shorter than the delay\n", argv[1]);
        return 1;
    }
    for (std::size_t i = 0; i + shift < a.samples.size(); ++i)
        if (Bits(a.samples[i + shift]) != Bits(b.samples[i])) {
            // Frames counted in A.
            const std::size_t at = i + shift, ch = std::size_t(a.info.channels);
            std::fprintf(stderr, "frame %zu channel %zu: %.9g (0x%08X) against %.9g (0x%08X)\n",
                         at / ch, at % ch, double(a.samples[at]), unsigned(Bits(a.samples[at])),
                         double(b.samples[i]), unsigned(Bits(b.samples[i])));
            return 1;
        }
    return 0;
}
