// Automation rendered at exactly its frames, through the session's renderer.
#pragma once
#include "Automation.h"

#include "session/Instance.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hwcli {

// Renders chunks of two separate channels in place, in calls of the block size,
// each automation event scheduled at exactly its frame. A block with more events than one
// call may schedule is rendered in several calls, cut where a frame's events begin. Chunks come in
// file order, and with one block size the calls are the same however the file is cut into chunks.
class ChunkRenderer {
public:
    ChunkRenderer(hwsession::Renderer& renderer, UInt32 blockSize,
                  const std::vector<AutomationEvent>& events);
    void render(float* left, float* right, std::size_t frames);
    // Events scheduled so far; the rest lie at or after the last frame rendered.
    std::size_t eventsScheduled() const { return mNextEvent; }

    // The platform schedules at most this many parameter events for one render call.
    static constexpr std::size_t kMaxEventsPerRender = 256;

private:
    // Fills mScheduled from mPosition on and returns where the call ends: `end`, or earlier
    // when the events would not fit in one call.
    std::int64_t scheduleUpTo(std::int64_t end);
    hwsession::Renderer& mRenderer;
    std::size_t mBlock;
    const std::vector<AutomationEvent>& mEvents;
    std::size_t mNextEvent = 0;
    std::int64_t mPosition = 0;
    std::vector<AudioUnitParameterEvent> mScheduled;
};

} // namespace hwcli
