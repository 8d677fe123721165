// The seam between `hushwell live` and a sound server: everything the live host needs of
// PipeWire or JACK, and everything either server may ask of the live host. A server
// implementation knows nothing of the component; the live host knows nothing of the server.
//
// Threads: start(), stop(), targets() and events() on the main thread; process() on the
// server's real-time thread only; formatChanged() on a server thread that is NOT real-time
// (never beside a process() call: a server calls neither while the other runs).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hwlive {

struct StreamFormat {
    double sampleRate = 0;        // frames per second of both inputs and outputs
    std::uint32_t maxQuantum = 0; // the most frames one process() call may carry
};

// What the live host gives the server: the effect, real-time safe.
class AudioProcessor {
public:
    virtual ~AudioProcessor() = default;
    // Off the real-time thread, before the first process() and whenever the rate or the
    // largest quantum changes. May allocate and take its time; process() is not called until
    // it returns. Returns false (and says why in `error`) when the processor cannot run at it.
    virtual bool formatChanged(const StreamFormat& format, std::string& error) = 0;
    // Real-time thread. Allocates nothing, locks nothing, makes no system call. in[c] and
    // out[c] hold `frames` samples (frames <= the format's maxQuantum); in and out may be
    // the same memory.
    virtual void process(const float* const in[2], float* const out[2],
                         std::uint32_t frames) noexcept = 0;
    // Frames the processor delays its output by, reported to the graph.
    virtual std::uint32_t latencyFrames() const = 0;
};

// What the server tells the live host, on the main thread (a server queues what happens on
// its own threads and hands it over there).
struct ServerEvent {
    enum Kind {
        Connected,     // text: "sink 'hushwell' -> <target>, 48000 Hz, quantum 1024"
        Disconnected,  // text: why (the server went away, ...)
        Reconnected,   // text: as Connected
        TargetChanged, // text: the new target's name
        FormatChanged, // text: "44100 Hz, quantum 512", when either changes after Connected
        Xrun,          // text: what the server says of it
        Error,         // text: a failure that ends the run
    } kind;
    std::string text;
};

struct ServerOptions {
    std::string nodeName = "hushwell";                    // the sink's (or client's) name
    std::string description = "hushwell vocal reduction"; // what a volume control shows
    std::string target;       // where processed audio goes; empty: the default output
    bool makeDefault = false; // PipeWire: make our sink the default while we run
    bool connect = true;      // JACK: connect to the system ports
};

// An output the server could forward to.
struct Target {
    std::string name;        // what --target takes
    std::string description; // what a user reads
    bool isDefault = false;
};

class SoundServer {
public:
    virtual ~SoundServer() = default;
    // Connects and starts calling `processor` (which outlives the server). Throws
    // hwsession::CommandError (status 1) with a message naming the server when it cannot.
    virtual void start(const ServerOptions& options, AudioProcessor& processor) = 0;
    // Disconnects; gives back what start() changed (the default output). Safe to call twice.
    virtual void stop() = 0;
    // Waits at most timeoutMs for events and returns them (none on time-out). The live host
    // calls it from its run loop, through the descriptor below when there is one.
    virtual std::vector<ServerEvent> events(int timeoutMs) = 0;
    // A descriptor that becomes readable when events() has something; -1 when the server
    // cannot give one (the host then polls).
    virtual int eventDescriptor() const = 0;
    // The outputs the server could forward to (for --list); connects on its own if needed.
    virtual std::vector<Target> targets() = 0;
};

std::unique_ptr<SoundServer> MakePipeWireServer();
std::unique_ptr<SoundServer> MakeJackServer();

} // namespace hwlive
