#include "pm_RealFFT.h"

#include <dlfcn.h>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// The library is opened, not linked: a host may already hold another copy of KISS FFT under
// the same names (ffmpeg's libcodec2 carries one), and then a linked call, and the library's
// calls to itself, would go to that copy, whose build may differ. RTLD_DEEPBIND keeps the
// library's own calls inside it, and dlsym on its handle finds its entry points. The
// sanitizers' runtimes refuse RTLD_DEEPBIND, so their builds bind as a link would.
struct Library {
    decltype(&kiss_fftr_alloc) alloc = nullptr;
    decltype(&kiss_fftr) forward = nullptr;
    decltype(&kiss_fftri) inverse = nullptr;
    std::string why;
};

const Library& TheLibrary() {
    static const Library library = [] {
        Library l;
        int flags = RTLD_NOW | RTLD_LOCAL;
#ifndef HW_NO_DEEPBIND
        flags |= RTLD_DEEPBIND;
#endif
        void* handle = ::dlopen(HW_KISSFFT_SONAME, flags); // held for the process's life
        if (!handle) {
            const char* error = ::dlerror();
            l.why = error ? error : HW_KISSFFT_SONAME;
            return l;
        }
        l.alloc = reinterpret_cast<decltype(&kiss_fftr_alloc)>(::dlsym(handle, "kiss_fftr_alloc"));
        l.forward = reinterpret_cast<decltype(&kiss_fftr)>(::dlsym(handle, "kiss_fftr"));
        l.inverse = reinterpret_cast<decltype(&kiss_fftri)>(::dlsym(handle, "kiss_fftri"));
        if (!l.alloc || !l.forward || !l.inverse) {
            l.alloc = nullptr;
            l.why = std::string(HW_KISSFFT_SONAME) + ": not the real-input FFT library";
        }
        return l;
    }();
    return library;
}

} // namespace

pm_RealFFT::pm_RealFFT(std::uint32_t size, bool inverse) {
    const Library& library = TheLibrary();
    if (!library.alloc) throw std::runtime_error("cannot load the FFT library: " + library.why);
    // Asked for its size first, the plan is then laid in memory of ours, so that nothing of it
    // is the library's malloc to free.
    std::size_t bytes = 0;
    library.alloc(int(size), inverse, nullptr, &bytes);
    if (bytes == 0) throw std::bad_alloc();
    mMemory.resize((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    std::size_t room = mMemory.size() * sizeof(std::max_align_t);
    mConfig = library.alloc(int(size), inverse, mMemory.data(), &room);
    if (!mConfig) throw std::bad_alloc();
    mForward = library.forward;
    mInverse = library.inverse;
}
