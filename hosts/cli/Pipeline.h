// Reading, rendering and writing a file on three threads at once, over a fixed set of chunk
// buffers that circulate between them: chunks keep their order, memory stays fixed by the
// chunk size, and the render itself stays on the calling thread, one chunk after another.
#pragma once
#include <cstddef>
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

} // namespace hwcli
