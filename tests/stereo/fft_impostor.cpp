// Another library's KISS FFT under the same names, as a host may hold one (ffmpeg's libcodec2
// does): exported from the test program, so first in the process's lookup order. A call that
// reaches it ends the test.
#include <kiss_fftr.h>

#include <cstdlib>

extern "C" {
kiss_fft_cfg kiss_fft_alloc(int, int, void*, size_t*) {
    std::abort();
}
void kiss_fft(kiss_fft_cfg, const kiss_fft_cpx*, kiss_fft_cpx*) {
    std::abort();
}
void kiss_fft_stride(kiss_fft_cfg, const kiss_fft_cpx*, kiss_fft_cpx*, int) {
    std::abort();
}
kiss_fftr_cfg kiss_fftr_alloc(int, int, void*, size_t*) {
    std::abort();
}
void kiss_fftr(kiss_fftr_cfg, const kiss_fft_scalar*, kiss_fft_cpx*) {
    std::abort();
}
void kiss_fftri(kiss_fftr_cfg, const kiss_fft_cpx*, kiss_fft_scalar*) {
    std::abort();
}
}
