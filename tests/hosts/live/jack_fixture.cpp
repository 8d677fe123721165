/*
 * Runs a dummy-driver JACK server as a child process and gives tests clients that drive and
 * observe it. Constructing a Jackd sets the environment through which clients find the server, and
 * start() forks it and polls until one can connect. A TestClient works on two threads: the test's
 * thread sets atomics, and OnProcess acts on them in JACK's cycle, playing samples or storing what
 * arrives. HalfProcessor stands in for an effect and counts breaches of the calling rules while it
 * halves its input.
 */
#include "jack_fixture.h"

#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hwtest {

namespace {
// JACK keeps every server's registry, sockets and buffers in /dev/shm, shared by all the
// servers of the machine: beside other tests' servers (and what killed ones leave behind)
// clients were refused now and then. Where the process may have a mount namespace of its
// own, the test's jackd gets a /dev/shm of its own; elsewhere the tests share it.
void PrivateShm() {
    static const bool done = [] {
        // Only while the process has one thread (and not within an unprivileged sandbox).
        if (::unshare(CLONE_NEWNS) != 0) return false;
        // A new namespace's mounts can still propagate to the one it was copied from; marking them
        // all private keeps the tmpfs below from covering the machine's own /dev/shm.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        return ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
    }();
    (void)done;
}

// The pid separates test processes and the counter separates servers within one: pid 4242 gives
// hwjt4242_1, then hwjt4242_2.
std::string UniqueName() {
    static int count = 0;
    return "hwjt" + std::to_string(::getpid()) + "_" + std::to_string(++count);
}
} // namespace

Jackd::Jackd() : mName(UniqueName()) {
    PrivateShm();
    ::setenv("JACK_DEFAULT_SERVER", mName.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
}

Jackd::~Jackd() {
    stop(SIGTERM);
}

bool Jackd::start(std::uint32_t frames, std::uint32_t rate) {
    const std::string period = std::to_string(frames), hz = std::to_string(rate);
    // Taken before the fork so that the child can tell whether its parent died before prctl took
    // effect; in that case no death signal would ever come.
    const pid_t test = ::getpid();
    mPid = ::fork();
    if (mPid == 0) {
        // A test that ends without its destructors (a sanitizer's halt, a crash, ctest's
        // time-out) takes its server along instead of leaving it to run on the machine.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != test) ::_exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("jackd", "jackd", "-n", mName.c_str(), "-r", "-S", "-d", "dummy", "-r", hz.c_str(),
                 "-p", period.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (mPid < 0) return false;
    // Up to 100 tries with 100 ms between them, so about ten seconds at least. On failure mPid
    // stays set, and stop() or the destructor still reaps the child.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, nullptr)) {
            jack_client_close(probe);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void Jackd::stop(int signal) {
    // Makes a second stop harmless, such as the destructor's after a test's own SIGKILL. It also
    // keeps -1 from reaching kill(), where it would address every process this one may signal.
    if (mPid <= 0) return;
    ::kill(mPid, signal);
    int status;
    ::waitpid(mPid, &status, 0);
    mPid = -1;
}

std::vector<std::string> Connections(jack_client_t* client, const std::string& port) {
    std::vector<std::string> names;
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    // A missing port gives a one-entry list, so a test expecting no connections fails instead of
    // passing on an absent port.
    if (!p) return {"(no port " + port + ")"};
    if (const char** all = jack_port_get_all_connections(client, p)) {
        for (const char** c = all; *c; ++c)
            names.emplace_back(*c);
        jack_free(all);
    }
    return names;
}

// Times 0 to 4092 give 1/8192 to 4093/8192, and 4093 starts again at 1/8192. No value is zero, so
// a recorder never takes the signal for silence; the opposite sign on the other channels shows up
// swapped sides.
float SourceSample(std::uint32_t frameTime, int channel) {
    // Exact in a float, and halved exactly.
    const float v = float(frameTime % 4093 + 1) / 8192.0f;
    return channel == 0 ? v : -v;
}

TestClient::TestClient(const std::string& name, int outputs, int inputs) {
    jack_status_t status{};
    mClient = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!mClient)
        throw std::runtime_error("test client " + name + " cannot connect, status " +
                                 std::to_string(int(status)));
    for (int c = 0; c < outputs; ++c)
        mOut.push_back(jack_port_register(mClient, ("out_" + std::to_string(c + 1)).c_str(),
                                          JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    for (int c = 0; c < inputs; ++c)
        mIn.push_back(jack_port_register(mClient, ("in_" + std::to_string(c + 1)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    // Room for 384000 frames, eight seconds at 48 kHz; OnProcess drops what comes after. Sized
    // before activation, because the callback may run from then on and must not allocate.
    mFrames.resize(48000 * 8);
    jack_set_process_callback(mClient, OnProcess, this);
    if (jack_activate(mClient) != 0)
        throw std::runtime_error("test client " + name + " cannot activate");
}

TestClient::~TestClient() {
    jack_deactivate(mClient);
    jack_client_close(mClient);
}

std::string TestClient::port(const std::string& shortName) const {
    return std::string(jack_get_client_name(mClient)) + ":" + shortName;
}

bool TestClient::connect(const std::string& from, const std::string& to) {
    return jack_connect(mClient, from.c_str(), to.c_str()) == 0;
}

void TestClient::load(std::vector<float> left, std::vector<float> right) {
    // No state leads back to kNoClip, so a client takes one clip in its lifetime and the callback
    // never reads samples being replaced.
    if (mClip.load() != kNoClip) throw std::logic_error("a clip is loaded already");
    mClipSamples[0] = std::move(left);
    mClipSamples[1] = std::move(right);
    mClip.store(kClipLoaded);
}

bool TestClient::waitCycles(int cycles) {
    // OnProcess counts a cycle at its end, so one already under way counts as the first: from 100,
    // waiting for 8 returns at 108.
    const long until = mCycles.load() + cycles;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mCycles.load() < until) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<TestClient::Frame> TestClient::recorded() const {
    return {mFrames.begin(), mFrames.begin() + mCount.load()};
}

int TestClient::OnProcess(jack_nframes_t frames, void* self) {
    auto* t = static_cast<TestClient*>(self);
    if (int ms = t->mStallMs.exchange(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // The cycle's start time is common to the server's clients, which lets a recorder's frame
    // times be compared with a player's.
    const jack_nframes_t start = jack_last_frame_time(t->mClient);
    int clip = t->mClip.load();
    if (clip == kClipStarting) {
        // The start is stored before the state moves on, so whoever sees kClipDone reads a valid
        // playedFrom().
        t->mClipStart.store(start);
        t->mClip.store(clip = kClipPlaying);
    }
    for (std::size_t c = 0; c < t->mOut.size(); ++c) {
        auto* out = static_cast<float*>(jack_port_get_buffer(t->mOut[c], frames));
        if (clip == kNoClip) {
            for (jack_nframes_t i = 0; i < frames; ++i)
                out[i] = SourceSample(start + i, int(c));
            continue;
        }
        std::memset(out, 0, frames * sizeof(float));
        if (clip != kClipPlaying || c >= 2) continue;
        const std::vector<float>& samples = t->mClipSamples[c];
        // Offset into the clip: started at 5120, a cycle at 5376 copies from sample 256. The
        // unsigned difference stays right when frame time wraps.
        const std::size_t from = start - t->mClipStart.load();
        for (jack_nframes_t i = 0; i < frames && from + i < samples.size(); ++i)
            out[i] = samples[from + i];
    }
    // The left side's length decides the end: with 4096 samples and a period of 256, the sixteenth
    // cycle reaches 3840 + 256 and finishes.
    if (clip == kClipPlaying && start + frames - t->mClipStart.load() >= t->mClipSamples[0].size())
        t->mClip.store(kClipDone);
    if (t->mIn.size() == 2 && t->mRecording.load()) {
        auto* l = static_cast<const float*>(jack_port_get_buffer(t->mIn[0], frames));
        auto* r = static_cast<const float*>(jack_port_get_buffer(t->mIn[1], frames));
        std::size_t n = t->mCount.load();
        for (jack_nframes_t i = 0; i < frames && n < t->mFrames.size(); ++i) {
            // Only leading silence is skipped; later zeros are stored, so frame times stay
            // consecutive unless a cycle is missed.
            if (n == 0 && l[i] == 0 && r[i] == 0) continue;
            t->mFrames[n++] = {start + i, l[i], r[i]};
        }
        t->mCount.store(n);
    }
    ++t->mCycles;
    return 0;
}

bool HalfProcessor::formatChanged(const hwlive::StreamFormat& format, std::string& error) {
    // Each method raises its own flag before reading the other's, so of two overlapping calls at
    // least one notices; both may, and then the overlap counts twice.
    mInFormat.store(true);
    if (mInProcess.load()) ++overlaps;
    if (pthread_self() == mProcessThread.load()) ++formatsOnProcessThread;
    {
        std::lock_guard lock(mMutex);
        mFormats.push_back(format);
    }
    mMax.store(format.maxQuantum);
    if (formatMicroseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(formatMicroseconds));
    mInFormat.store(false);
    // A refused format has already been listed in formats() and has set mMax.
    if (refuse) {
        error = "refused";
        return false;
    }
    return true;
}

void HalfProcessor::process(const float* const in[2], float* const out[2],
                            std::uint32_t frames) noexcept {
    mInProcess.store(true);
    if (mInFormat.load()) ++overlaps;
    mProcessThread.store(pthread_self());
    // mMax is 0 until the first formatChanged(), so a non-empty call before it counts as too long.
    if (frames > mMax.load()) ++tooLong;
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            out[c][i] = in[c][i] * 0.5f;
    ++processCalls;
    mInProcess.store(false);
}

std::vector<hwlive::StreamFormat> HalfProcessor::formats() const {
    std::lock_guard lock(mMutex);
    return mFormats;
}

} // namespace hwtest
