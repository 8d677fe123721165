#include "Pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hwcli {
namespace {

struct Chunk {
    // Not cleared when made: the pages of a chunk get memory only as the reader fills them.
    std::unique_ptr<float[]> samples;
    std::size_t frames = 0;
    std::uint64_t sequence = 0; // position in the file, in chunks
};

// A queue that can never hold more than the chunks that exist, so it never grows.
class ChunkQueue {
public:
    explicit ChunkQueue(std::size_t capacity) : mRing(capacity) {}

    void push(Chunk* c) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mRing[(mHead + mCount) % mRing.size()] = c;
            ++mCount;
        }
        mReady.notify_one();
    }
    // Waits for a chunk; nullptr once closed and empty, or at once when aborted.
    Chunk* pop() {
        std::unique_lock<std::mutex> lock(mLock);
        mReady.wait(lock, [&] { return mAborted || mCount > 0 || mClosed; });
        if (mAborted || mCount == 0) return nullptr;
        Chunk* c = mRing[mHead];
        mHead = (mHead + 1) % mRing.size();
        --mCount;
        return c;
    }
    // No more chunks come; those queued are still handed out.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mClosed = true;
        }
        mReady.notify_all();
    }
    // Whoever waits gives up now.
    void abort() {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mAborted = true;
        }
        mReady.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mReady;
    std::vector<Chunk*> mRing;
    std::size_t mHead = 0, mCount = 0;
    bool mClosed = false, mAborted = false;
};

// The error a serial loop would have met first: the earliest chunk, and in one chunk the
// earliest stage.
class FirstError {
public:
    void record(std::uint64_t sequence, int stage, std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(mLock);
        if (mError && (mSequence < sequence || (mSequence == sequence && mStage < stage))) return;
        mError = error;
        mSequence = sequence;
        mStage = stage;
    }
    void rethrow() {
        if (mError) std::rethrow_exception(mError);
    }

private:
    std::mutex mLock;
    std::exception_ptr mError;
    std::uint64_t mSequence = 0;
    int mStage = 0;
};

} // namespace

ChunkPlan::ChunkPlan(std::size_t block, std::size_t chunk, std::size_t smallest, std::int64_t total)
    : mBlock(block), mChunk(chunk), mLeft(total) {
    auto wholeBlocks = [&](std::size_t frames) {
        return std::max<std::size_t>(1, (frames + block - 1) / block) * block;
    };
    mSmallest = std::min(mChunk, wholeBlocks(smallest));
    mGrowing = mSmallest;
}

std::size_t ChunkPlan::next() {
    std::size_t frames = mGrowing;
    mGrowing = std::min(mChunk, 2 * mGrowing);
    if (mLeft > 0) {
        const std::size_t left = std::size_t(mLeft);
        const std::size_t half = ((left + 1) / 2 + mBlock - 1) / mBlock * mBlock;
        if (half >= mSmallest) frames = std::min(frames, half);
        mLeft -= std::int64_t(std::min(frames, left));
    }
    return frames;
}

void RunPipeline(const PipelineStages& stages, std::size_t chunkFrames, int channels, int chunks) {
    if (chunks <= 1) {
        std::vector<float> samples(chunkFrames * std::size_t(channels));
        while (std::size_t frames = stages.read(samples.data(), chunkFrames)) {
            stages.render(samples.data(), frames);
            stages.write(samples.data(), frames);
        }
        return;
    }
    std::vector<Chunk> pool(static_cast<std::size_t>(chunks));
    ChunkQueue free(pool.size()), read(pool.size()), rendered(pool.size());
    // A chunk gets its memory when first used, so that a short file touches only one.
    for (Chunk& c : pool)
        free.push(&c);
    FirstError error;

    // Should the second thread fail to start, the first is stopped and joined before the
    // error leaves.
    auto stopAll = [&] {
        free.abort();
        read.abort();
        rendered.abort();
    };
    std::thread reader([&] {
        std::uint64_t sequence = 0;
        try {
            while (Chunk* c = free.pop()) {
                c->sequence = sequence;
                if (!c->samples) c->samples.reset(new float[chunkFrames * std::size_t(channels)]);
                c->frames = stages.read(c->samples.get(), chunkFrames);
                if (c->frames == 0) break;
                read.push(c);
                ++sequence;
            }
        } catch (...) {
            error.record(sequence, 0, std::current_exception());
        }
        read.close(); // what was read still goes through, as it would have in one loop
    });
    std::thread writer;
    try {
        writer = std::thread([&] {
            Chunk* c = nullptr;
            try {
                while ((c = rendered.pop())) {
                    stages.write(c->samples.get(), c->frames);
                    free.push(c);
                }
            } catch (...) {
                error.record(c->sequence, 2, std::current_exception());
                free.abort();
                read.abort();
            }
        });
    } catch (...) {
        stopAll();
        reader.join();
        throw;
    }
    Chunk* c = nullptr;
    try {
        while ((c = read.pop())) {
            stages.render(c->samples.get(), c->frames);
            rendered.push(c);
        }
    } catch (...) {
        error.record(c->sequence, 1, std::current_exception());
        free.abort();
        read.abort();
    }
    rendered.close();
    writer.join();
    reader.join();
    error.rethrow();
}

} // namespace hwcli
