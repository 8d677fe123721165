#include "ChunkRenderer.h"

#include <algorithm>

namespace hwcli {

ChunkRenderer::ChunkRenderer(hwsession::Renderer& renderer, UInt32 blockSize,
                             const std::vector<AutomationEvent>& events)
    : mRenderer(renderer), mBlock(blockSize), mEvents(events) {
    mScheduled.reserve(events.size() < 64 ? events.size() : 64);
}

std::int64_t ChunkRenderer::scheduleUpTo(std::int64_t end) {
    mScheduled.clear();
    std::size_t frameFirst = 0;      // where in mScheduled the current frame's events start
    std::size_t frameFirstEvent = 0; // and where in mEvents
    std::int64_t frame = -1;
    for (; mNextEvent < mEvents.size() && mEvents[mNextEvent].frame < end; ++mNextEvent) {
        const AutomationEvent& ev = mEvents[mNextEvent];
        if (ev.frame != frame) {
            frame = ev.frame;
            frameFirst = mScheduled.size();
            frameFirstEvent = mNextEvent;
        }
        // Changes of one parameter at one frame: the last one is the value it takes.
        bool merged = false;
        for (std::size_t i = frameFirst; i < mScheduled.size() && !merged; ++i) {
            if (mScheduled[i].parameter != ev.parameter) continue;
            mScheduled[i].eventValues.immediate.value = ev.value;
            merged = true;
        }
        if (merged) continue;
        // One call takes only so many events: the call ends where this frame's begin, and
        // the next call starts with them, as a smaller block would.
        if (mScheduled.size() == kMaxEventsPerRender && frameFirst > 0) {
            mScheduled.resize(frameFirst);
            mNextEvent = frameFirstEvent;
            return frame;
        }
        AudioUnitParameterEvent e{};
        e.scope = kAudioUnitScope_Global;
        e.element = 0;
        e.parameter = ev.parameter;
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate.bufferOffset = UInt32(ev.frame - mPosition);
        e.eventValues.immediate.value = ev.value;
        mScheduled.push_back(e);
    }
    return end;
}

void ChunkRenderer::render(float* left, float* right, std::size_t frames) {
    for (std::size_t offset = 0; offset < frames; offset += mBlock) {
        const std::size_t n = std::min(mBlock, frames - offset);
        const std::int64_t blockEnd = mPosition + std::int64_t(n);
        for (std::size_t done = offset; done < offset + n;) {
            const std::size_t slice = std::size_t(scheduleUpTo(blockEnd) - mPosition);
            mRenderer.renderInPlace(left + done, right + done, UInt32(slice), mScheduled.data(),
                                    UInt32(mScheduled.size()));
            mPosition += std::int64_t(slice);
            done += slice;
        }
    }
}

} // namespace hwcli
