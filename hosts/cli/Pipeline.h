// Reading, rendering and writing a file on three threads at once, over a fixed set of chunk
// buffers that circulate between them: chunks keep their order, memory stays fixed by the
// chunk size, and the render itself stays on the calling thread, one chunk after another.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace hwcli {

struct PipelineStages {
    // Reader thread: fills up to `frames` interleaved frames, returns how many; 0 ends it.
    std::function<std::size_t(float* chunk, std::size_t frames)> read;
    // Calling thread: turns the chunk's frames into the output, in place.
    std::function<void(float* chunk, std::size_t frames)> render;
    // Writer thread.
    std::function<void(const float* chunk, std::size_t frames)> write;
};

// Returns once every chunk read is written, or rethrows the error a serial loop (read,
// render, write, chunk after chunk) would have met first: a stage that fails lets the later
// stages finish the chunks before it, and stops the earlier ones. No thread outlives it.
// With one chunk (for a file that fits in it) the stages take turns on the calling thread.
void RunPipeline(const PipelineStages& stages, std::size_t chunkFrames, int channels,
                 int chunks = 4);

// How many frames each chunk takes when the stages overlap. Always whole blocks (but for
// what the file's end leaves), so that the render calls fall where they would in one loop.
// The first chunks grow from `smallest`, so that the render starts soon after the reader
// does instead of after a whole chunk; with the file's length known (`total` at least 0), the
// last ones shrink to half of what is left, down to `smallest`, so that little remains to
// be written once the render ends.
class ChunkPlan {
public:
    ChunkPlan(std::size_t block, std::size_t chunk, std::size_t smallest, std::int64_t total);
    std::size_t next();

private:
    std::size_t mBlock, mChunk, mSmallest, mGrowing;
    std::int64_t mLeft; // negative: not known
};

} // namespace hwcli
