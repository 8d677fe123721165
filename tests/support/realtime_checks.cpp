/*
 * Defines the allocation functions and pthread_mutex_lock in the executable itself, each raising a
 * counter before it passes the call on to glibc. The counters only grow, so callers subtract a
 * reading taken before the path. RunWithoutSystemCalls() works apart from them: it forks, puts the
 * child under a filter, runs the path there, and the parent turns the wait status into text.
 */
#include "realtime_checks.h"

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
std::atomic<long> gAllocations{0}, gLocks{0};
}

extern "C" {
void* malloc(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    *out = __libc_memalign(align, n);
    return *out ? 0 : 12;
}
void* aligned_alloc(std::size_t align, std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(align, n);
}
int pthread_mutex_lock(pthread_mutex_t* m) {
    using Lock = int (*)(pthread_mutex_t*);
    // RTLD_NEXT skips this definition and finds the next one in the search order. The lookup
    // happens at the first lock, so a path should run once before it is measured or filtered.
    static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    gLocks.fetch_add(1, std::memory_order_relaxed);
    return real(m);
}
}

namespace hwtest {

long MallocCount() {
    return gAllocations.load();
}

long MutexLockCount() {
    return gLocks.load();
}

std::string RunWithoutSystemCalls(const std::function<void()>& path) {
    pid_t child = fork();
    if (child < 0) return "cannot fork";
    if (child == 0) {
        // Loads the number of the system call; SYS_exit falls through to the allowing return, and
        // every other number jumps over it to the killing one.
        sock_filter allowExitOnly[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        sock_fprog prog{sizeof allowExitOnly / sizeof allowExitOnly[0], allowExitOnly};
        // An unprivileged process may install a filter only after giving up new privileges. If
        // either step fails, the path is not run and the parent reports "exit 3".
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            _exit(3);
        path();
        // The raw call, because _exit() uses exit_group, which the filter kills.
        syscall(SYS_exit, 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return "lost the child";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                               : "exit " + std::to_string(WEXITSTATUS(status));
}

} // namespace hwtest
