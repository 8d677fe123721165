// What a real-time path may not do, counted or caught: every malloc-family call and mutex lock
// of the process is counted (linking realtime_checks.cpp replaces them for the whole
// executable, so such a test runs in an executable of its own), and a child process runs the
// path under a seccomp filter that kills on any system call but exit.
#pragma once
#include <functional>
#include <string>

namespace hwtest {

// malloc, calloc, realloc, posix_memalign and aligned_alloc calls so far, on any thread.
long MallocCount();
// pthread_mutex_lock calls so far, on any thread.
long MutexLockCount();

// Runs `path` in a forked child that may make no system call but exit; empty when it ran
// through, else what became of the child ("killed by signal 31").
std::string RunWithoutSystemCalls(const std::function<void()>& path);

} // namespace hwtest
