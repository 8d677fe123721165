/*
 * Loads a library and looks up one function in it, returning its address, or null with a reason in
 * a new string the caller releases. On success the library stays open, because closing it could
 * unmap the returned function.
 */
#include "CoreFoundation/HWLibrary.h"

#include <dlfcn.h>

#include <string>

extern "C" void* HWLibraryGetFunction(const char* path, const char* symbol, CFStringRef* outError) {
    auto fail = [&](const std::string& why) -> void* {
        if (outError)
            *outError = CFStringCreateWithCString(nullptr, why.c_str(), kCFStringEncodingUTF8);
        return nullptr;
    };
    if (!path || !symbol) return fail("no library or no function named");
    // RTLD_NOW makes unresolved symbols fail here rather than at a first call; RTLD_LOCAL keeps
    // the library's symbols from satisfying later loads.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* e = dlerror();
        return fail(std::string("cannot load ") + path + ": " + (e ? e : "unknown error"));
    }
    dlerror();
    void* function = dlsym(library, symbol);
    if (!function) {
        dlclose(library); // the one reference this call took
        return fail(std::string(path) + " does not export " + symbol);
    }
    return function;
}
