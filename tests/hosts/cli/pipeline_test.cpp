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

TEST(ChunkPlan, GrowsFromTheSmallestAndShrinksToHalfOfWhatIsLeftInWholeBlocks) {
    // 512-frame blocks, 65536-frame chunks, 2048 at the least, 200000 frames: doubling up to
    // a chunk, then half of what is left (rounded up to blocks) while that is 2048 or more;
    // the rest, 1856 frames, comes as the end of a read asked for more.
    ChunkPlan plan(512, 65536, 2048, 200000);
    const std::size_t expected[] = {2048,  4096,  8192, 16384, 32768, 65536,
                                    35840, 17920, 8704, 4608,  2048,  65536};
    for (std::size_t want : expected)
        EXPECT_EQ(plan.next(), want);
    // Without a known length the chunks grow and stay whole; a smallest size between blocks
    // is rounded up to one.
    ChunkPlan open(1000, 65000, 2048, -1);
    for (std::size_t want : {3000, 6000, 12000, 24000, 48000, 65000, 65000})
        EXPECT_EQ(open.next(), want);
    ChunkPlan tiny(8191, 65528, 2048, -1); // a block longer than the smallest size
    EXPECT_EQ(tiny.next(), 8191u);
    EXPECT_EQ(tiny.next(), 16382u);
}

TEST(ChunkPlan, EveryChunkIsWholeBlocksAndTheyAddUpToTheFile) {
    struct Case {
        std::size_t block, chunk, smallest;
        std::int64_t total;
    } cases[] = {{512, 65536, 2048, 7938000}, {1, 65536, 2048, 140000},  {37, 65527, 2048, 99999},
                 {8191, 65528, 2048, 200000}, {333, 65601, 2048, 65602}, {512, 65536, 2048, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + "-frame blocks, " + std::to_string(c.total));
        ChunkPlan plan(c.block, c.chunk, c.smallest, c.total);
        std::int64_t read = 0;
        while (read < c.total) {
            const std::size_t asked = plan.next();
            ASSERT_GT(asked, 0u);
            ASSERT_LE(asked, c.chunk);
            const std::size_t got = std::min<std::size_t>(asked, std::size_t(c.total - read));
            read += std::int64_t(got);
            if (read < c.total) {
                EXPECT_EQ(got % c.block, 0u) << "at " << read;
            }
        }
        EXPECT_EQ(read, c.total);
    }
}
