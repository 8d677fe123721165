// glibc's own allocators, for a test that replaces malloc and friends to count their calls
// and still has to allocate.
#pragma once
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}
