// The effect base: channel check, bypass and in-place properties, and the render frame
// around ProcessBufferLists.
#include "kit/AUEffectBase.h"
#include <cstring>

// Provides the shared frame for effects with equal input and output channel counts. Initialize
// checks the channels and allocates two buffer lists, which Render later fills with views when
// scheduled events split a call into slices, so it must succeed before rendering. Render pulls the
// input, settles where the output lives, then copies for bypass or hands the audio to
// ProcessBufferLists. Property calls may come during a render, so leaving bypass only raises a
// flag, which the next Render turns into a Reset.
AUEffectBase::AUEffectBase(AudioComponentInstance inInstance, bool inProcessesInPlace)
    : AUBase(inInstance, 1, 1), mProcessesInPlace(inProcessesInPlace) {}

AUEffectBase::~AUEffectBase() {
    if (mSliceIn) HWDeleteBufferList(mSliceIn);
    if (mSliceOut) HWDeleteBufferList(mSliceOut);
}

// The default touches no samples. In place that passes the input through, since the output memory
// already holds it; otherwise an override has to fill the output.
OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList&,
                                          AudioBufferList&, UInt32) {
    return noErr;
}

OSStatus AUEffectBase::Initialize() {
    UInt32 in = Input(0)->NumberChannels(), out = Output(0)->NumberChannels();
    if (in == 0 || in != out) return kAudioUnitErr_FormatNotSupported;
    // Both lists are replaced together, so checking mSliceIn covers mSliceOut too. Initializing
    // again with the same channel count keeps them.
    if (!mSliceIn || mSliceIn->mNumberBuffers != in) {
        AudioBufferList* a = HWNewBufferList(in);
        AudioBufferList* b = nullptr;
        // Both new lists exist before the old ones are released, so a failed allocation leaves the
        // members as they were and leaks nothing.
        try {
            b = HWNewBufferList(in);
        } catch (...) {
            HWDeleteBufferList(a);
            throw;
        }
        if (mSliceIn) HWDeleteBufferList(mSliceIn);
        if (mSliceOut) HWDeleteBufferList(mSliceOut);
        mSliceIn = a;
        mSliceOut = b;
    }
    return noErr;
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                       AudioUnitElement inElement, UInt32& outDataSize,
                                       Boolean& outWritable) {
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        if (inElement != 0) return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, void* outData) {
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        // Widened to UInt32 so that the copy fills all four bytes that GetPropertyInfo announces.
        UInt32 v = inID == kAudioUnitProperty_BypassEffect ? IsBypassEffect() : ProcessesInPlace();
        std::memcpy(outData, &v, sizeof v);
        return noErr;
    }
    return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, const void* inData,
                                   UInt32 inDataSize) {
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        UInt32 v;
        std::memcpy(&v, inData, sizeof v);
        // Any non-zero value counts as on, so 7 works like 1.
        bool on = v != 0;
        if (inID == kAudioUnitProperty_InPlaceProcessing) {
            SetProcessesInPlace(on);
            return noErr;
        }
        // Writing the current value again must not request a reset, or a repeated "bypass off"
        // would cut the effect's running state.
        if (on == IsBypassEffect()) return noErr;
        // Leaving bypass resets the effect, on the render thread: a render may run right now.
        if (!on && IsInitialized()) mResetPending.store(true, std::memory_order_release);
        mBypassEffect.store(on, std::memory_order_relaxed);
        return noErr;
    }
    return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

// Assumes one channel per buffer, and at least as many buffers in from as in to. Channels that
// already share memory are skipped, since memcpy must not be given overlapping ranges.
static void Copy(const AudioBufferList& from, AudioBufferList& to, UInt32 frames) {
    for (UInt32 c = 0; c < to.mNumberBuffers; ++c)
        if (from.mBuffers[c].mData != to.mBuffers[c].mData)
            std::memcpy(to.mBuffers[c].mData, from.mBuffers[c].mData, frames * sizeof(float));
}

// The slice [start, start + frames) of list, as a view in slice.
static void View(const AudioBufferList& list, AudioBufferList& slice, UInt32 start, UInt32 frames) {
    // Only pointers and sizes are set, so writes through the slice land in list. With start 128
    // and frames 64, mData moves on by 128 floats and mDataByteSize becomes 256.
    for (UInt32 c = 0; c < slice.mNumberBuffers; ++c) {
        slice.mBuffers[c].mNumberChannels = list.mBuffers[c].mNumberChannels;
        slice.mBuffers[c].mData = static_cast<float*>(list.mBuffers[c].mData) + start;
        slice.mBuffers[c].mDataByteSize = frames * UInt32(sizeof(float));
    }
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags,
                              const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames,
                              AudioBufferList& ioData) {
    AUInputElement* in = Input(0);
    if (!in->HasInput()) return kAudioUnitErr_NoConnection;
    // The exchange reads and clears the request in one step, so each request is served once. It
    // follows the connection check, so a call without input leaves the request pending.
    if (mResetPending.exchange(false, std::memory_order_acquire)) Reset(kAudioUnitScope_Global, 0);
    HW_TRY(in->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames));
    AudioBufferList& input = in->GetBufferList();

    // Either setting may change during the call, and the choice of memory, the copy and the
    // processing branch below must all agree.
    const bool inPlace = ProcessesInPlace(), bypass = ShouldBypassEffect(); // once per call
    // The first buffer's pointer decides for the whole list.
    bool hostBuffers = ioData.mBuffers[0].mData != nullptr;
    if (!hostBuffers) {
        // The output element supplies the memory: in place that is the input itself.
        AudioBufferList& own = inPlace ? input : Output(0)->PrepareBuffer(inNumberFrames);
        for (UInt32 c = 0; c < ioData.mNumberBuffers; ++c)
            ioData.mBuffers[c].mData = own.mBuffers[c].mData;
    }
    for (UInt32 c = 0; c < ioData.mNumberBuffers; ++c)
        ioData.mBuffers[c].mDataByteSize = inNumberFrames * UInt32(sizeof(float));
    // In place, the render path reads and writes the output memory, which holds the input.
    if (inPlace) Copy(input, ioData, inNumberFrames);
    // In place, source and ioData are the same list, so ProcessBufferLists must cope with input
    // and output sharing memory.
    const AudioBufferList& source = inPlace ? ioData : input;

    OSStatus result = noErr;
    if (bypass) {
        if (!inPlace) Copy(input, ioData, inNumberFrames);
        // Scheduled values still arrive, so that the parameters end where the host put them.
        if (HasScheduledEvents())
            ProcessInSlices(inNumberFrames, [](UInt32, UInt32) { return OSStatus(noErr); });
    } else if (!HasScheduledEvents()) {
        result = ProcessBufferLists(ioActionFlags, source, ioData, inNumberFrames);
    } else {
        // Compares the lists themselves, so it is true exactly when rendering in place.
        bool same = &source == &ioData;
        result = ProcessInSlices(inNumberFrames, [&](UInt32 start, UInt32 frames) {
            View(ioData, *mSliceOut, start, frames);
            // One view serves as both arguments, so a slice sees the same sharing as an unsliced
            // call.
            if (same) return ProcessBufferLists(ioActionFlags, *mSliceOut, *mSliceOut, frames);
            View(source, *mSliceIn, start, frames);
            return ProcessBufferLists(ioActionFlags, *mSliceIn, *mSliceOut, frames);
        });
    }
    // Comes after processing because the flag may be set along the way; the output memory is then
    // cleared to match it.
    if ((ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) && !inPlace)
        for (UInt32 c = 0; c < ioData.mNumberBuffers; ++c)
            std::memset(ioData.mBuffers[c].mData, 0, inNumberFrames * sizeof(float));
    return result;
}
