// The effect as the live host runs it on a sound server's real-time thread: the component
// through the host API, in slices of at most its maximum frames per slice, with a short
// crossfade whenever the effect is switched off or on: by its switch parameter (the first
// effect's Vocal Reduction) or by the bypass property of the user's instance (the second
// effect has no switch of its own).
//
// Two instances: the user's (the one the editor, --set and the saved state work on) and the
// one this processor renders. Each process() call passes the user's parameters on to the
// rendering instance, but holds its switch on processing while a crossfade to the dry
// signal runs, so that both sides of the fade exist; the user's instance never changes here.
// The rendering instance is never bypassed: the processor makes the dry side itself, delayed
// by the effect's latency, so that a fade crosses two signals that are in time.
#pragma once
#include "SoundServer.h"

#include "hushwell_ParameterIds.h"

#include "session/Instance.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hwlive {

// How long the dry and the processed signal cross when the switch changes.
constexpr double kCrossfadeSeconds = 0.005;

class LiveProcessor : public AudioProcessor {
public:
    // `user` outlives the processor; its parameter list is read now, on the main thread.
    // `processingSwitch` is the parameter that passes the input through when it truncates to
    // nonzero (the first effect's); none for an effect without one.
    LiveProcessor(AudioComponent component, const hwsession::Instance& user,
                  std::optional<AudioUnitParameterID> processingSwitch = kParam_VocalReduction);
    ~LiveProcessor() override;

    bool formatChanged(const StreamFormat& format, std::string& error) override;
    void process(const float* const in[2], float* const out[2],
                 std::uint32_t frames) noexcept override;
    std::uint32_t latencyFrames() const override { return mLatency.load(); }

    // The largest slice the component takes at the current format (0 before the first format).
    std::uint32_t sliceFrames() const { return mSlice; }
    // Frames a crossfade takes at the current format.
    std::uint32_t crossfadeFrames() const { return mFadeFrames; }
    // The rate of the current format (0 before the first); any thread.
    double sampleRate() const { return mRate.load(); }
    // Called at the end of each format change the processor took, on the server's thread that
    // changed it: so that the main thread can bring the user's instance to the new rate.
    void onFormatChanged(std::function<void()> told) { mTold = std::move(told); }

private:
    bool userProcessing(bool otherwise) const noexcept;
    static OSStatus Input(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                          UInt32 frames, AudioBufferList* data);
    void passParameters(bool processing) noexcept;
    void renderSlice(const float* in[2], float* out[2], UInt32 frames) noexcept;
    void delayDry(UInt32 frames) noexcept;

    AudioComponent mComponent;
    const hwsession::Instance& mUser;
    std::unique_ptr<hwsession::Instance> mRender; // made at each format
    std::vector<AudioUnitParameterID> mIds;       // sized on the main thread, read on the audio one
    std::vector<std::uint32_t> mPassed;           // the bits last passed on, per id
    bool mPassAll = true;                         // after a format change: pass every value on

    std::optional<AudioUnitParameterID> mSwitch;
    std::vector<float> mDry[2]; // the slice's input, kept: out may be in
    // The input delayed by the latency, for the dry side of a fade: a ring of the latency's
    // frames and the slice read out of it (the slice's input itself when there is none).
    std::vector<float> mDelayLine[2], mDelayed[2];
    std::uint32_t mDelayPos = 0;
    const float* mDrySide[2] = {nullptr, nullptr};
    const float* mSliceIn[2] = {nullptr, nullptr};
    UInt32 mSliceFrames = 0;
    HWStereoBufferList mOutList;
    Float64 mSampleTime = 0;
    std::uint32_t mSlice = 0;
    std::uint32_t mFadeFrames = 1;
    // 1 = processed, 0 = dry; moves by 1/mFadeFrames a frame towards where the switch points.
    double mMix = 1;
    bool mInitialised = false;
    std::atomic<std::uint32_t> mLatency{0};
    std::atomic<double> mRate{0};
    std::function<void()> mTold;
};

} // namespace hwlive
