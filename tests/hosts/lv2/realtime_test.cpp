// run() on the render thread: no allocation and no lock (every malloc family call and mutex
// lock of this process is counted while it runs) and no system call (a child process runs it
// under a seccomp filter that kills on any call but exit), also while it asks a host with an
// inline display for redraws.
#include "PortLayout.h"
#include "lv2_harness.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libc_allocators.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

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
    static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    gLocks.fetch_add(1, std::memory_order_relaxed);
    return real(m);
}
}

using namespace hwlv2test;

namespace {

struct Prepared {
    Instance plugin;
    Stereo in = Noise(20000, 11);
    Stereo out = in;
    explicit Prepared(const LV2_Feature* const* features = nullptr) : plugin(44100, features) {
        plugin.connectControls();
        Descriptor()->activate(plugin.handle());
        plugin.connect(hwlv2::kInLeft, in.left.data());
        plugin.connect(hwlv2::kInRight, in.right.data());
        plugin.connect(hwlv2::kOutLeft, out.left.data());
        plugin.connect(hwlv2::kOutRight, out.right.data());
    }
    // Block sizes below, at and above the slice limit; every control changes on the way.
    void runMany() {
        const std::uint32_t blocks[] = {1, 64, 512, 1156, 1157, 4096, 9000};
        float v = 0;
        for (std::uint32_t n : blocks) {
            plugin.control(7) = 2000.0f + (v += 100.0f);
            plugin.control(0) = n % 2 ? 1.0f : 0.0f;
            plugin.control(1) = std::numeric_limits<float>::quiet_NaN();
            Descriptor()->run(plugin.handle(), n);
        }
    }
};

// A host with an inline display that has shown the picture once, as it does before the audio
// runs. runMany changes the target in every block, so every run asks for a redraw.
struct Displayed {
    DisplayHost host;
    const LV2_Feature* features[2] = {&host.feature, nullptr};
    Prepared p{features};
    Displayed() {
        Descriptor()->run(p.plugin.handle(), 16);
        EXPECT_NE(DisplayHost::Interface()->render(p.plugin.handle(), 160, 80), nullptr);
    }
};

// Runs the blocks in a child process under a filter that kills on any system call but exit.
void ExpectNoSystemCall(Prepared& p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sock_filter allowExitOnly[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        sock_fprog prog{sizeof allowExitOnly / sizeof allowExitOnly[0], allowExitOnly};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            _exit(3);
        p.runMany();
        syscall(SYS_exit, 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
}

} // namespace

TEST(Lv2RealTime, RunAllocatesNothingAndTakesNoLock) {
    Prepared p;
    Descriptor()->run(p.plugin.handle(), 16); // first use of lazily bound symbols
    long allocations = gAllocations.load(), locks = gLocks.load();
    p.runMany();
    EXPECT_EQ(gAllocations.load() - allocations, 0);
    EXPECT_EQ(gLocks.load() - locks, 0);
    // The counters do count: instantiating allocates.
    Instance other(44100);
    EXPECT_GT(gAllocations.load() - allocations, 0);
}

TEST(Lv2RealTime, RunAskingForRedrawsAllocatesNothingAndTakesNoLock) {
    Displayed d;
    const long requests = d.host.requests.load();
    long allocations = gAllocations.load(), locks = gLocks.load();
    d.p.runMany();
    EXPECT_EQ(gAllocations.load() - allocations, 0);
    EXPECT_EQ(gLocks.load() - locks, 0);
    EXPECT_EQ(d.host.requests.load() - requests, 7); // one for each of the seven blocks
}

TEST(Lv2RealTime, RunMakesNoSystemCall) {
    Prepared p;
    Descriptor()->run(p.plugin.handle(), 16);
    ExpectNoSystemCall(p);
}

TEST(Lv2RealTime, RunAskingForRedrawsMakesNoSystemCall) {
    Displayed d;
    ExpectNoSystemCall(d.p);
}
