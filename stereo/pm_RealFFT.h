// A real-input FFT of one size and direction, from KISS FFT, whose memory is the object's.
#pragma once
#include <kiss_fftr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class pm_RealFFT {
public:
    // Throws std::runtime_error when the FFT library cannot be loaded, std::bad_alloc when it
    // refuses the size.
    pm_RealFFT(std::uint32_t size, bool inverse);
    pm_RealFFT(const pm_RealFFT&) = delete;
    pm_RealFFT& operator=(const pm_RealFFT&) = delete;

    // size samples to size / 2 + 1 bins (forward), or back (inverse, unscaled).
    void forward(const float* time, kiss_fft_cpx* bins) const { mForward(mConfig, time, bins); }
    void inverse(const kiss_fft_cpx* bins, float* time) const { mInverse(mConfig, bins, time); }

private:
    std::vector<std::max_align_t> mMemory;
    kiss_fftr_cfg mConfig = nullptr;
    decltype(&kiss_fftr) mForward = nullptr;
    decltype(&kiss_fftri) mInverse = nullptr;
};
