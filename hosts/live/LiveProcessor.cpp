#include "LiveProcessor.h"

#include "session/CommandError.h"

#include <AudioToolbox/AudioToolbox.h>

#include <cmath>
#include <cstring>
#include <exception>

namespace hwlive {

namespace {

// As the engine reads the switch: a value that truncates to nonzero passes the input through.
bool Processing(AudioUnitParameterValue v) {
    return !(v >= 1.0f || v <= -1.0f);
}

std::uint32_t BitsOf(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

LiveProcessor::LiveProcessor(AudioComponent component, const hwsession::Instance& user,
                             std::optional<AudioUnitParameterID> processingSwitch)
    : mComponent(component), mUser(user), mSwitch(processingSwitch) {
    for (const hwsession::ParameterRow& row : user.parameters())
        mIds.push_back(row.id);
    mPassed.assign(mIds.size(), 0);
}

LiveProcessor::~LiveProcessor() = default;

// Whether the user has the effect on: neither bypassed (the editor of an effect without a
// switch parameter may do that) nor switched off; `otherwise` when the switch cannot be read.
// The bypass property is a flag the kit reads out as it reads a parameter.
bool LiveProcessor::userProcessing(bool otherwise) const noexcept {
    UInt32 bypass = 0, size = sizeof bypass;
    if (AudioUnitGetProperty(mUser.unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global,
                             0, &bypass, &size) == noErr &&
        bypass != 0)
        return false;
    if (!mSwitch) return true;
    AudioUnitParameterValue v = 0;
    if (AudioUnitGetParameter(mUser.unit(), *mSwitch, kAudioUnitScope_Global, 0, &v) != noErr)
        return otherwise;
    return Processing(v);
}

bool LiveProcessor::formatChanged(const StreamFormat& format, std::string& error) {
    if (!(format.sampleRate > 0) || format.maxQuantum == 0) {
        error = "the server gave no rate or no quantum";
        return false;
    }
    mInitialised = false;
    mRender.reset();
    try {
        // A fresh instance at each format, as an offline render starts: the component keeps
        // what it has rendered (its delay line, sized at construction) across a
        // re-initialisation.
        auto render = std::make_unique<hwsession::Instance>(mComponent);
        const AudioUnit unit = render->unit();
        render->setSampleRate(format.sampleRate);
        render->setMaximumFramesPerSlice(format.maxQuantum);
        // The component may take fewer; process() then splits the server's calls.
        UInt32 slice = 0, size = sizeof slice;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                 kAudioUnitScope_Global, 0, &slice, &size) != noErr ||
            slice == 0)
            slice = format.maxQuantum;
        mSlice = slice < format.maxQuantum ? slice : format.maxQuantum;
        for (std::vector<float>& d : mDry)
            d.assign(mSlice, 0.0f);
        AURenderCallbackStruct cb{&Input, this};
        if (OSStatus st = AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                               kAudioUnitScope_Input, 0, &cb, sizeof cb);
            st != noErr)
            throw hwsession::Failure("connecting the input: " + hwsession::StatusText(st));
        render->initialize();
        const double latency =
            render->float64Property(kAudioUnitProperty_Latency, nullptr).value_or(0.0);
        const std::uint32_t frames = std::uint32_t(std::lround(latency * format.sampleRate));
        for (int c = 0; c < 2; ++c) {
            mDelayLine[c].assign(frames, 0.0f);
            mDelayed[c].assign(frames ? mSlice : 0, 0.0f);
        }
        mDelayPos = 0;
        mLatency.store(frames);
        mRender = std::move(render);
        mInitialised = true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    const long fade = std::lround(kCrossfadeSeconds * format.sampleRate);
    mFadeFrames = fade < 1 ? 1 : std::uint32_t(fade);
    mPassAll = true;
    mSampleTime = 0;
    // A new format starts where the switch points, with no fade.
    mMix = userProcessing(true) ? 1.0 : 0.0;
    mRate.store(format.sampleRate);
    if (mTold) mTold();
    return true;
}

OSStatus LiveProcessor::Input(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                              UInt32, UInt32 frames, AudioBufferList* data) {
    auto* p = static_cast<LiveProcessor*>(self);
    if (!data || frames > p->mSliceFrames) return kAudio_ParamError;
    for (UInt32 c = 0; c < data->mNumberBuffers && c < 2; ++c) {
        AudioBuffer& b = data->mBuffers[c];
        if (!b.mData)
            b.mData = const_cast<float*>(p->mSliceIn[c]); // read only: the output list is ours
        else if (b.mData != p->mSliceIn[c])
            std::memcpy(b.mData, p->mSliceIn[c], frames * sizeof(float));
        b.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

// The user's values onto the rendering instance, the switch held on processing while the
// mix still has some of the processed signal in it.
void LiveProcessor::passParameters(bool holdProcessing) noexcept {
    for (std::size_t i = 0; i < mIds.size(); ++i) {
        AudioUnitParameterValue v = 0;
        if (AudioUnitGetParameter(mUser.unit(), mIds[i], kAudioUnitScope_Global, 0, &v) != noErr)
            continue;
        if (mSwitch && mIds[i] == *mSwitch && holdProcessing && !Processing(v)) v = 0.0f;
        const std::uint32_t bits = BitsOf(v);
        if (!mPassAll && bits == mPassed[i]) continue;
        // A value the component refuses leaves its parameter as it was.
        AudioUnitSetParameter(mRender->unit(), mIds[i], kAudioUnitScope_Global, 0, v, 0);
        mPassed[i] = bits;
    }
    mPassAll = false;
}

void LiveProcessor::renderSlice(const float* in[2], float* out[2], UInt32 frames) noexcept {
    mSliceIn[0] = in[0];
    mSliceIn[1] = in[1];
    mSliceFrames = frames;
    AudioBufferList* list = mOutList.point(out[0], out[1], frames);
    AudioTimeStamp stamp{};
    stamp.mSampleTime = mSampleTime;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    mSampleTime += frames;
    if (AudioUnitRender(mRender->unit(), &flags, &stamp, 0, frames, list) != noErr) {
        for (int c = 0; c < 2; ++c)
            std::memset(out[c], 0, frames * sizeof(float));
        return;
    }
    // The component may answer with buffers of its own.
    for (int c = 0; c < 2; ++c)
        if (list->mBuffers[c].mData != out[c])
            std::memcpy(out[c], list->mBuffers[c].mData, frames * sizeof(float));
}

// The slice's input into the delay line, and the dry side of the slice out of it.
void LiveProcessor::delayDry(UInt32 frames) noexcept {
    const std::size_t delay = mDelayLine[0].size();
    std::size_t pos = mDelayPos;
    for (int c = 0; c < 2; ++c) {
        if (delay == 0) {
            mDrySide[c] = mDry[c].data();
            continue;
        }
        float* line = mDelayLine[c].data();
        float* out = mDelayed[c].data();
        pos = mDelayPos;
        for (UInt32 i = 0; i < frames; ++i) {
            out[i] = line[pos];
            line[pos] = mDry[c][i];
            if (++pos == delay) pos = 0;
        }
        mDrySide[c] = out;
    }
    mDelayPos = std::uint32_t(pos);
}

void LiveProcessor::process(const float* const in[2], float* const out[2],
                            std::uint32_t frames) noexcept {
    if (!mInitialised) {
        for (int c = 0; c < 2; ++c)
            if (out[c] != in[c]) std::memmove(out[c], in[c], frames * sizeof(float));
        return;
    }
    // Once a call, so that one call is faded one way only.
    const bool processing = userProcessing(mMix > 0.5);
    const double target = processing ? 1.0 : 0.0;
    const double step = 1.0 / mFadeFrames;
    passParameters(mMix > 0);
    for (std::uint32_t done = 0; done < frames;) {
        const UInt32 n = frames - done < mSlice ? UInt32(frames - done) : UInt32(mSlice);
        const bool steady = mMix == target;
        for (int c = 0; c < 2; ++c)
            std::memcpy(mDry[c].data(), in[c] + done, n * sizeof(float));
        const float* sliceIn[2] = {mDry[0].data(), mDry[1].data()};
        float* sliceOut[2] = {out[0] + done, out[1] + done};
        delayDry(n);
        renderSlice(sliceIn, sliceOut, n);
        if (steady && mMix == 0) {
            // Off: the dry side alone (what the first effect's own switch makes of it too).
            for (int c = 0; c < 2; ++c)
                std::memcpy(sliceOut[c], mDrySide[c], n * sizeof(float));
        } else if (!steady) {
            for (UInt32 i = 0; i < n; ++i) {
                mMix =
                    mMix < target ? std::fmin(target, mMix + step) : std::fmax(target, mMix - step);
                for (int c = 0; c < 2; ++c)
                    sliceOut[c][i] = float(double(mDrySide[c][i]) * (1.0 - mMix) +
                                           double(sliceOut[c][i]) * mMix);
            }
            // The fade to dry has ended: the component may pass through from now on.
            if (mMix == 0) passParameters(false);
        }
        done += n;
    }
}

} // namespace hwlive
