// The render path: band cancellation of the left channel against the right, then the
// treble and bass correction stages, written to both output channels.
#include "hushwell.h"
#include "hushwell_Engine.h"
#include <cmath>
#include <cstring>

namespace {
// The one constant of the mix, 0x3E4CCCCD.
constexpr float kDelayedWeight = 0.2f;

bool allFinite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

template <typename Filter> bool filterFinite(const Filter& f) {
    return allFinite({f.a1, f.a2, f.a3, f.b1, f.b2, f.in1, f.in2, f.out1, f.out2});
}

// A filter that has gone non-finite would stay so forever; start it again from silence.
template <typename Filter> bool recoverFilter(Filter& f) {
    if (filterFinite(f)) return false;
    f.reset();
    return true;
}

// The buffer a channel index maps to: a mono list serves both channels.
float* channel(const AudioBufferList& list, UInt32 index) {
    // With one buffer, 1 % 1 is 0, so index 1 falls back to the left buffer; an empty list would
    // divide by zero, so usable() has to pass first.
    return static_cast<float*>(list.mBuffers[index % list.mNumberBuffers].mData);
}

bool usable(const AudioBufferList& list, UInt32 frames) {
    if (list.mNumberBuffers == 0) return false;
    const UInt32 buffers = list.mNumberBuffers < 2 ? list.mNumberBuffers : 2;
    for (UInt32 b = 0; b < buffers; ++b) {
        const AudioBuffer& buf = list.mBuffers[b];
        // Dividing the byte size avoids an overflow in frames times 4: 2048 bytes hold 512 frames,
        // and a request for 513 is refused.
        if (!buf.mData || buf.mDataByteSize / sizeof(float) < frames) return false;
    }
    return true;
}
}  // namespace

// Render thread, after the render call: clears whatever state a non-finite sample or
// parameter left behind so that the next call starts from sound values.
void hushwell::RecoverNonFiniteState() {
    bool recovered = false;
    pm_3Band_EQ::EQSTATE& e = eq3;
    if (!allFinite({e.lowPole0, e.lowPole1, e.lowPole2, e.lowPole3, e.highPole0, e.highPole1,
                    e.highPole2, e.highPole3, e.history1, e.history2, e.history3})) {
        e.lowPole0 = e.lowPole1 = e.lowPole2 = e.lowPole3 = 0.0;
        e.highPole0 = e.highPole1 = e.highPole2 = e.highPole3 = 0.0;
        e.history1 = e.history2 = e.history3 = 0.0;
        recovered = true;
    }
    // The |= evaluates its right side even when recovered is already true; || would leave the
    // later filters unchecked.
    recovered |= recoverFilter(Lpf_left_bassCorrect);
    recovered |= recoverFilter(Hpf_left_bassCorrect);
    recovered |= recoverFilter(Lpf_right_bassCorrect);
    recovered |= recoverFilter(Hpf_right_bassCorrect);
    recovered |= recoverFilter(Lpf_left_trebCorrect);
    recovered |= recoverFilter(Hpf_left_trebCorrect);
    recovered |= recoverFilter(Lpf_right_trebCorrect);
    recovered |= recoverFilter(Hpf_right_trebCorrect);
    // A bad left sample enters the delay line and the EQ in the same frame, so the full scan below
    // can wait until something was found.
    if (!recovered) return;

    ResetFilter();
    float* delay = mDelayBuffer();
    for (SInt32 i = 0; i < mMaxDelayFrames; ++i)
        if (!std::isfinite(delay[i])) delay[i] = 0.0f;
}

OSStatus hushwell::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer,
                                      AudioBufferList& outBuffer, UInt32 inFramesToProcess) {
    if (inFramesToProcess == 0) return noErr;
    if (!usable(inBuffer, inFramesToProcess) || !usable(outBuffer, inFramesToProcess))
        return kAudio_ParamError;

    const float* inL = channel(inBuffer, 0);
    const float* inR = channel(inBuffer, 1);
    float* outL = channel(outBuffer, 0);
    float* outR = channel(outBuffer, 1);

    AudioUnitParameterValue p[kNumberOfParameters];
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id) p[id] = GetParameter(id);
    const double sr = GetSampleRate();
    const RenderSettings s = DeriveRenderSettings(p, sr, mMaxDelayFrames);
    // The read position trails the write position and wraps: write index 100 and delay 1763 in a
    // line of 5000 samples give 3337.
    SInt32 readIndex = NormalizeIndex(mWriteIndex - s.delayFrames);
    float* delay = mDelayBuffer();

    for (UInt32 i = 0; i < inFramesToProcess; ++i) {
        if (s.passThrough != 0) {
            // Marks the coefficient cache stale for the next processed call. The delay line and
            // both indexes stand still meanwhile, so processing resumes with samples from before
            // the switch.
            ResetFilter();
            outL[i] = inL[i];
            outR[i] = inR[i];
            continue;
        }
        // Both inputs are read before either output is written, so a frame can be processed in
        // place.
        const float xL = inL[i];
        const float xR = inR[i];
        delay[mWriteIndex] = xL;
        mWriteIndex = NormalizeIndex(mWriteIndex + 1);
        const float d = delay[readIndex];
        readIndex = NormalizeIndex(readIndex + 1);

        // At Intensity 95, wx is about 0.975 and wd about 0.224, so the delayed sample counts for
        // about 0.045; at 100 only the direct one is left.
        const float direct = s.wx * xL;
        const float delayed = (d * kDelayedWeight) * s.wd;
        const float sum = direct + delayed;
        const float negated = -1.0f * sum;

        tbEQ.setFreq(&eq3, s.lowerEdge, s.upperEdge);
        eq3.lowGain = dB2linear(-25);
        eq3.midGain = dB2linear(0);
        eq3.highGain = dB2linear(-25);
        const float band = float(tbEQ.do_3band(&eq3, double(negated)));
        // The left signal was negated, so this addition subtracts it from the right between the
        // edges; outside them it is turned down by 25 dB, a factor of about 0.056.
        const float m = band + xR;

        const float left = bassCorrectionL(trebleCorrectionL(m, p[5], p[6]), p[3], p[4]);
        // Has to follow the left-hand calls, which compute the coefficients for both sides when
        // the corner or Cut / Boost changes.
        const float right = bassCorrectionR(trebleCorrectionR(m, p[5], p[6]), p[3], p[4]);
        outL[i] = left;
        outR[i] = right;
    }

    RecoverNonFiniteState();
    return noErr;
}
