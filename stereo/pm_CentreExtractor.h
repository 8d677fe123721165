// hushwell Stereo's signal path: per-frequency centre extraction in a short-time Fourier
// domain. Each bin's centre-panned part is estimated and subtracted from both channels alike,
// so what is panned keeps its place; Isolate gives the subtracted part instead. Plain DSP:
// no platform, no kit.
#pragma once
#include "pm_StereoParameters.h"

#include <cstdint>
#include <memory>
#include <vector>

class pm_CentreExtractor {
public:
    pm_CentreExtractor();
    ~pm_CentreExtractor();
    pm_CentreExtractor(const pm_CentreExtractor&) = delete;
    pm_CentreExtractor& operator=(const pm_CentreExtractor&) = delete;

    // Not on the render thread: allocates every buffer and the transforms, then resets.
    // The frame size follows the rate (2048 points up to 64 kHz, 4096 up to 128 kHz, 8192
    // above) so the resolution in time and frequency stays the same. Throws
    // std::invalid_argument for a rate that is not finite and positive, or so low that a bin
    // of the transform has no width, or a maxFrames of 0.
    void prepare(double sampleRate, std::uint32_t maxFrames);
    // Render thread (or with the render stopped): forgets all input, as if silence had
    // been playing since prepare.
    void reset();

    // Render thread, between process calls. Clamps to the range; an unknown id or a value
    // that is not a number is refused (false) and changes nothing. Takes effect from the
    // next frame of the transform; a change of Output is crossed over that frame's hop.
    bool setParameter(std::uint32_t id, float value);
    float parameter(std::uint32_t id) const;

    // Render thread. Allocates nothing, locks nothing, makes no system call. Any frame
    // count (maxFrames bounds nothing: the path streams); output may be the input's memory.
    // The output is the input's, latencyFrames() later.
    void process(const float* inL, const float* inR, float* outL, float* outR,
                 std::uint32_t frames);
    // As process, but the estimate is made from the key pair and applied to the input pair.
    // Both are fed alike, so the output is linear in the input for a given key: the bench
    // runs each stem of a mix keyed by the mix, and the shares add up to the mix's output.
    void processKeyed(const float* keyL, const float* keyR, const float* inL, const float* inR,
                      float* outL, float* outR, std::uint32_t frames);

    // Exactly how many frames later the output carries its input.
    std::uint32_t latencyFrames() const { return mSize - 1; }
    std::uint32_t frameSize() const { return mSize; }
    std::uint32_t maxFrames() const { return mMaxFrames; }
    double sampleRate() const { return mSampleRate; }

private:
    struct Transforms;
    void run(const float* keyL, const float* keyR, const float* inL, const float* inR, float* outL,
             float* outR, std::uint32_t frames, bool keyed);
    void processFrame(bool keyed);
    void updateSettings();

    double mSampleRate = 0;
    std::uint32_t mMaxFrames = 0;
    std::uint32_t mSize = 0, mHop = 0, mBins = 0;
    float mValues[kStereoParameterCount];
    bool mSettingsChanged = true;

    // Derived from the parameters at a frame boundary.
    std::uint32_t mLowBin = 0, mEndBin = 0;   // the band: bins [mLowBin, mEndBin)
    std::uint32_t mRadius = 0;                // frequency smoothing, bins either side
    float mKeep = 0;                          // weight of the previous frame's statistics
    float mFullPan = 0, mZeroPan = 0;         // Centre Width: full weight up to, none from
    float mNowFullPan = 0, mNowZeroPan = 0;   // the same for one frame's pan
    float mFullSideMid = 0, mZeroSideMid = 0; // those two as |D|^2 / |M|^2
    float mFitLimit = 0;                      // the steepest fit of the mid on the side kept
    float mGain = 0;                          // Strength with the transform's scale
    bool mIsolate = false;
    float mIsolateShown = 0; // the share of Isolate at the last hop's end
    bool mStarted = false;   // a frame has been processed since the reset

    std::unique_ptr<Transforms> mTransforms;
    std::uint32_t mPos = 0; // where the next input frame goes in the frame buffers
    std::vector<float> mWindow;
    std::vector<float> mFrame[2], mKeyFrame[2]; // the last mSize frames of input and key
    std::vector<float> mWindowed, mCentre, mAccum;
    std::vector<float> mOutHop[2]; // the finished output of the current hop
    // Per bin, averaged over time: the mid-side cross term, the side's power and each
    // channel's power.
    std::vector<float> mStatMD, mStatDD, mStatLL, mStatRR;
};
