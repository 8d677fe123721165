// Stand-in extension: a shared library loaded on demand, so that a program links at start
// only what every one of its commands needs (a drawing stack, say, only for the ones that
// draw).
#pragma once
#include "CoreFoundation/CFString.h"

extern "C" {
// The address of `symbol` in the shared library at `path`, which is loaded now if it is not
// yet, and stays loaded. Null when the library cannot be loaded or lacks the symbol; then
// *outError (when given) says why in one line, and the caller releases it.
void* HWLibraryGetFunction(const char* path, const char* symbol, CFStringRef* outError);
}
