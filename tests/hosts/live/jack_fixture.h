// A private JACK server per test (the dummy driver, a unique name, stopped by pid), small
// libjack clients that play a known signal and record what reaches them, and an effect
// simple enough to predict bit for bit.
#pragma once
#include "SoundServer.h"

#include <jack/jack.h>

#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hwtest {

// jackd -n NAME -r -S -d dummy -r RATE -p PERIOD, with this process's JACK_DEFAULT_SERVER
// set to NAME so that every client of the test finds it. Synchronous (-S): on a loaded
// machine a late client delays the cycle instead of letting the next one overlap it, which
// would mix two cycles' samples in what a recorder reads.
class Jackd {
public:
    Jackd();
    ~Jackd();
    // Starts the server and waits until a client can connect; false when none could.
    bool start(std::uint32_t period = 256, std::uint32_t rate = 48000);
    // Sends `signal` and reaps the process.
    void stop(int signal);
    const std::string& name() const { return mName; }
    pid_t pid() const { return mPid; }

private:
    std::string mName;
    pid_t mPid = -1;
};

// The ports connected to `port`, as `client` sees them.
std::vector<std::string> Connections(jack_client_t* client, const std::string& port);

// The known signal: every frame says which frame time it was played at.
float SourceSample(std::uint32_t frameTime, int channel);

// A libjack client of the test's own: `outputs` ports playing the known signal (or a clip),
// `inputs` ports recording (frame time, left, right) into storage allocated up front.
class TestClient {
public:
    TestClient(const std::string& name, int outputs, int inputs);
    ~TestClient();
    jack_client_t* client() const { return mClient; }
    std::string port(const std::string& shortName) const;
    bool connect(const std::string& from, const std::string& to);
    // Until the client has run `cycles` more cycles (false when it did not within 30 s).
    // JACK takes up new connections at the start of a cycle and may run the clients in the
    // old order for a cycle or two more: a recorder reads its inputs only after them.
    bool waitCycles(int cycles);

    struct Frame {
        std::uint32_t time;
        float left, right;
    };
    // Recording starts at the first frame that is not silence.
    void record(bool on) { mRecording.store(on); }
    std::vector<Frame> recorded() const;
    std::size_t recordedCount() const { return mCount.load(); }
    // The next process call sleeps this long (to be late on purpose).
    void stallOnce(int ms) { mStallMs.store(ms); }

    // A clip instead of the known signal: silence from load() on, so that load() before the
    // outputs are connected keeps anything else from reaching them; play() starts the clip at
    // the next cycle, once, then silence again.
    void load(std::vector<float> left, std::vector<float> right);
    void play() { mClip.store(kClipStarting); }
    bool playedAll() const { return mClip.load() == kClipDone; }
    // Once played: the frame time of the clip's first frame.
    std::uint32_t playedFrom() const { return mClipStart.load(); }

private:
    static int OnProcess(jack_nframes_t frames, void* self);

    jack_client_t* mClient = nullptr;
    std::vector<jack_port_t*> mOut, mIn;
    std::vector<Frame> mFrames;
    std::atomic<std::size_t> mCount{0};
    std::atomic<bool> mRecording{false};
    std::atomic<int> mStallMs{0};
    std::atomic<long> mCycles{0};

    enum { kNoClip, kClipLoaded, kClipStarting, kClipPlaying, kClipDone };
    std::atomic<int> mClip{kNoClip};
    std::vector<float> mClipSamples[2]; // written before mClip leaves kNoClip
    std::atomic<std::uint32_t> mClipStart{0};
};

// out = in * 0.5, watching how the server drives it.
class HalfProcessor : public hwlive::AudioProcessor {
public:
    bool formatChanged(const hwlive::StreamFormat& format, std::string& error) override;
    void process(const float* const in[2], float* const out[2],
                 std::uint32_t frames) noexcept override;
    std::uint32_t latencyFrames() const override { return latency; }

    std::vector<hwlive::StreamFormat> formats() const;
    std::uint32_t latency = 0;
    bool refuse = false;
    int formatMicroseconds = 0; // how long formatChanged() takes
    std::atomic<long> processCalls{0};
    std::atomic<long> tooLong{0};  // process() calls with more frames than the format allows
    std::atomic<long> overlaps{0}; // formatChanged() while process() ran, or the reverse
    std::atomic<long> formatsOnProcessThread{0};

private:
    mutable std::mutex mMutex;
    std::vector<hwlive::StreamFormat> mFormats;
    std::atomic<std::uint32_t> mMax{0};
    std::atomic<bool> mInProcess{false}, mInFormat{false};
    std::atomic<unsigned long> mProcessThread{0};
};

} // namespace hwtest
