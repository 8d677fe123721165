// The live program over a sound server of the test's own: a thread that calls process() in
// the quanta HW_FAKE_QUANTA lists (comma-separated; default 256) at the first rate
// HW_FAKE_RATES lists (default 48000), moving on to the next one every 50 calls, so that the
// program, its saved state and its signals are tested without PipeWire or JACK. What it
// hears back it tells as an xrun event (-v prints it) whenever that changes: "output is the
// input" or "output is processed". The window library is the build's (HW_TEST_LIVE_WINDOW).
#include "Live.h"

#include "session/CommandError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace hwlive;

// A comma-separated list of numbers from the environment.
std::vector<std::uint32_t> Numbers(const char* name, const char* fallback) {
    std::vector<std::uint32_t> numbers;
    const char* text = std::getenv(name);
    for (std::string rest = text && *text ? text : fallback; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        numbers.push_back(std::uint32_t(std::stoul(rest.substr(0, comma))));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    return numbers;
}

class FakeServer : public SoundServer {
public:
    FakeServer() {
        if (::pipe(mWake) != 0) std::abort();
    }
    ~FakeServer() override {
        stop();
        ::close(mWake[0]);
        ::close(mWake[1]);
    }
    void start(const ServerOptions& options, AudioProcessor& processor) override {
        const std::vector<std::uint32_t> quanta = Numbers("HW_FAKE_QUANTA", "256");
        const std::vector<std::uint32_t> rates = Numbers("HW_FAKE_RATES", "48000");
        std::uint32_t most = 0;
        for (std::uint32_t q : quanta)
            most = std::max(most, q);
        std::string error;
        if (!processor.formatChanged({double(rates[0]), most}, error))
            throw hwsession::Failure("fake: " + error);
        mRunning = true;
        mThread = std::thread([this, quanta, rates, most, &processor] {
            std::vector<float> left(most), right(most), dry(most);
            int heard = -1; // 1: the input came back
            for (std::size_t call = 0, frame = 0; mRunning; ++call) {
                if (const std::size_t r = call / 50; call % 50 == 0 && r > 0 && r < rates.size()) {
                    std::string why;
                    if (!processor.formatChanged({double(rates[r]), most}, why))
                        post({ServerEvent::Error, "fake: " + why});
                    post({ServerEvent::FormatChanged,
                          std::to_string(rates[r]) + " Hz, quantum " + std::to_string(most)});
                }
                const std::uint32_t n = quanta[call % quanta.size()];
                // A centre the effect takes out, and a side it keeps.
                for (std::uint32_t i = 0; i < n; ++i, ++frame) {
                    const float centre = 0.5f * float(std::sin(0.13 * double(frame % 4800)));
                    dry[i] = left[i] = centre + 0.1f * float(std::sin(0.05 * double(frame)));
                    right[i] = centre;
                }
                const float* in[2] = {left.data(), right.data()};
                float* out[2] = {left.data(), right.data()};
                processor.process(in, out, n);
                const int same = std::equal(dry.begin(), dry.begin() + n, left.begin()) ? 1 : 0;
                if (same != heard)
                    post({ServerEvent::Xrun, same ? "output is the input" : "output is processed"});
                heard = same;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const std::string target = options.target.empty() ? "fake-output" : options.target;
        post({ServerEvent::Connected, "sink '" + options.nodeName + "' -> " + target + ", " +
                                          std::to_string(rates[0]) + " Hz, quantum " +
                                          std::to_string(most)});
        // HW_FAKE_ERROR=1: the server fails at once after connecting.
        if (const char* fail = std::getenv("HW_FAKE_ERROR"); fail && std::string(fail) == "1")
            post({ServerEvent::Error, "fake: the server went away"});
    }
    void stop() override {
        // HW_FAKE_STUCK_STOP=1: a server that never lets go.
        if (const char* stuck = std::getenv("HW_FAKE_STUCK_STOP");
            stuck && std::string(stuck) == "1") {
            std::printf("fake: stuck in stop\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
        mRunning = false;
        if (mThread.joinable()) mThread.join();
    }
    std::vector<ServerEvent> events(int) override {
        std::lock_guard<std::mutex> lock(mMutex);
        char bytes[64];
        while (::read(mWake[0], bytes, sizeof bytes) == sizeof bytes) {
        }
        return std::exchange(mEvents, {});
    }
    // HW_FAKE_NO_DESCRIPTOR=1: none, so that live polls.
    int eventDescriptor() const override {
        const char* none = std::getenv("HW_FAKE_NO_DESCRIPTOR");
        return none && std::string(none) == "1" ? -1 : mWake[0];
    }
    std::vector<Target> targets() override {
        return {{"fake-output", "Fake output", true}, {"fake-other", "Another output", false}};
    }

private:
    void post(ServerEvent e) {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(std::move(e));
        [[maybe_unused]] ssize_t n = ::write(mWake[1], "e", 1);
    }
    int mWake[2] = {-1, -1};
    std::mutex mMutex;
    std::vector<ServerEvent> mEvents;
    std::atomic<bool> mRunning{false};
    std::thread mThread;
};

} // namespace

int main(int argc, char** argv) {
    return hwlive::LiveMain(
        argc, argv, [](bool) { return std::make_unique<FakeServer>(); }, HW_TEST_LIVE_WINDOW);
}
