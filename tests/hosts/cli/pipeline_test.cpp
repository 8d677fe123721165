// The three-thread read, render, write loop against the same stages run one after another.
#include "Pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace hwcli;

namespace {

constexpr int kChannels = 2;

// A source of `total` frames handed out in uneven reads, a render whose output depends on
// everything before it (as the engine's does), and a sink; each stage can fail at a chunk.
struct Stages {
    std::size_t total = 0;
    long failRead = -1, failRender = -1, failWrite = -1; // chunk numbers, -1: never
    std::size_t produced = 0;
    long reads = 0, renders = 0, writes = 0;
    float running = 0;
    std::vector<float> written;
    std::atomic<long> inFlight{0}, mostInFlight{0};
    std::thread::id renderThread;

    PipelineStages make() {
        return {[this](float* chunk, std::size_t frames) {
                    if (reads == failRead)
                        throw std::runtime_error("read " + std::to_string(reads));
                    // Every third read comes up short, as a decoder's may.
                    std::size_t n =
                        std::min(total - produced, reads % 3 == 2 ? frames / 3 : frames);
                    for (std::size_t i = 0; i < n * kChannels; ++i)
                        chunk[i] = float(produced * kChannels + i);
                    produced += n;
                    if (n) {
                        ++reads;
                        long now = ++inFlight;
                        if (now > mostInFlight) mostInFlight = now;
                    }
                    return n;
                },
                [this](float* chunk, std::size_t frames) {
                    renderThread = std::this_thread::get_id();
                    if (renders == failRender)
                        throw std::runtime_error("render " + std::to_string(renders));
                    ++renders;
                    for (std::size_t i = 0; i < frames * kChannels; ++i) {
                        running = running * 0.5f + chunk[i];
                        chunk[i] = running;
                    }
                },
                [this](const float* chunk, std::size_t frames) {
                    if (writes == failWrite)
                        throw std::runtime_error("write " + std::to_string(writes));
                    ++writes;
                    written.insert(written.end(), chunk, chunk + frames * kChannels);
                    --inFlight;
                }};
    }
};

// The same stages in one loop: what the pipeline must match, error included.
std::string RunSerially(Stages& s, std::size_t chunkFrames) {
    PipelineStages st = s.make();
    std::vector<float> chunk(chunkFrames * kChannels);
    try {
        while (std::size_t n = st.read(chunk.data(), chunkFrames)) {
            st.render(chunk.data(), n);
            st.write(chunk.data(), n);
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string RunPipelined(Stages& s, std::size_t chunkFrames, int chunks) {
    try {
        RunPipeline(s.make(), chunkFrames, kChannels, chunks);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(Pipeline, OutputMatchesOneLoopForEveryLengthAndDepth) {
    for (std::size_t total : {0u, 1u, 99u, 100u, 101u, 1237u, 20000u})
        for (int chunks : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE("frames " + std::to_string(total) + ", chunks " + std::to_string(chunks));
            Stages serial, piped;
            serial.total = piped.total = total;
            ASSERT_EQ(RunSerially(serial, 100), "");
            ASSERT_EQ(RunPipelined(piped, 100, chunks), "");
            ASSERT_EQ(piped.written.size(), total * kChannels);
            EXPECT_TRUE(piped.written == serial.written);
            // Memory stays bounded: the reader never runs more than the chunks ahead.
            EXPECT_LE(piped.mostInFlight, chunks);
            if (total) {
                EXPECT_EQ(piped.renderThread, std::this_thread::get_id());
            }
        }
}

TEST(Pipeline, AFailingStageEndsEveryThreadWithTheErrorOneLoopWouldMeetFirst) {
    struct Case {
        long failRead, failRender, failWrite;
    };
    const Case cases[] = {
        {5, -1, -1}, {-1, 5, -1},  {-1, -1, 5}, {0, -1, -1},
        {-1, 0, -1}, {-1, -1, 0},  {7, 3, -1}, // the render's error comes first in the file
        {9, -1, 2},                            // a write error long before the reader's
        {4, 4, 4},                             // one chunk: the read fails before the others could
        {-1, 6, 6},  {-1, 60, -1},             // past the end: no error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.failRead) + " " + std::to_string(c.failRender) + " " +
                     std::to_string(c.failWrite));
        Stages serial, piped;
        for (Stages* s : {&serial, &piped}) {
            s->total = 5000;
            s->failRead = c.failRead;
            s->failRender = c.failRender;
            s->failWrite = c.failWrite;
        }
        const std::string expected = RunSerially(serial, 100);
        EXPECT_EQ(RunPipelined(piped, 100, 3), expected);
        // Whatever was written before the error is all there, and no more.
        EXPECT_TRUE(piped.written == serial.written)
            << piped.written.size() << " against " << serial.written.size();
    }
}
