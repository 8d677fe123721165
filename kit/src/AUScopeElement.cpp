// Element storage, stream formats, sample buffers and input pulling.
#include "kit/AUScopeElement.h"
#include "AudioToolbox/AudioUnitHost.h"
#include <cmath>
#include <cstring>
#include <new>

// Holds the parameter values, stream format and audio samples of a unit's elements, and pulls
// input audio into those samples. AllocateBuffer sizes the storage for a maximum frame count,
// PrepareBuffer points the buffer list at it for one render, and PullInput then has the callback
// or the connected unit fill that list. AllocateBuffer must therefore run before the first
// PullInput, with a maximum no smaller than the frames later requested.
static constexpr UInt32 kMaxChannels = 64;
static constexpr Float64 kMaxSampleRate = 1536000.0;

// Four bytes per frame whatever the channel count means one 32-bit channel per buffer, not
// interleaved. The non-mixable flag is masked out, so a format passes with or without it; rate and
// channel count are left to SetStreamFormat.
bool HWIsCanonicalFormat(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kAudioFormatLinearPCM &&
           (f.mFormatFlags & ~AudioFormatFlags(kAudioFormatFlagIsNonMixable)) ==
               kAudioFormatFlagsAudioUnitCanonical &&
           f.mBytesPerPacket == 4 && f.mFramesPerPacket == 1 && f.mBytesPerFrame == 4 &&
           f.mBitsPerChannel == 32;
}

AudioBufferList* HWNewBufferList(UInt32 n) {
    void* p = ::operator new(AudioBufferListSize(n));
    std::memset(p, 0, AudioBufferListSize(n));
    auto* list = static_cast<AudioBufferList*>(p);
    list->mNumberBuffers = n;
    return list;
}

void HWDeleteBufferList(AudioBufferList* list) {
    ::operator delete(list);
}

void AUElement::UseIndexedParameters(UInt32 numberOfParameters) {
    // A failed allocation throws before the old array is replaced, leaving values and count as
    // they were.
    mParameters = std::make_unique<std::atomic<AudioUnitParameterValue>[]>(numberOfParameters);
    for (UInt32 i = 0; i < numberOfParameters; ++i)
        mParameters[i].store(0.0f);
    mNumberOfParameters = numberOfParameters;
}

AUIOElement::AUIOElement() : mStreamFormat(HWCanonicalFormat(44100.0, 2)) {}

AUIOElement::~AUIOElement() {
    DeallocateBuffer();
}

OSStatus AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format) {
    if (!HWIsCanonicalFormat(format) || format.mChannelsPerFrame == 0 ||
        format.mChannelsPerFrame > kMaxChannels || !std::isfinite(format.mSampleRate) ||
        !(format.mSampleRate > 0) || format.mSampleRate > kMaxSampleRate)
        return kAudioUnitErr_FormatNotSupported;
    // Only the description changes here; samples already allocated keep their layout until
    // AllocateBuffer runs again.
    mStreamFormat = format;
    return noErr;
}

void AUIOElement::AllocateBuffer(UInt32 maxFrames) {
    DeallocateBuffer();
    UInt32 channels = NumberChannels();
    size_t count = size_t(channels) * maxFrames;
    mSamples = new float[count]();
    try {
        mBufferList = HWNewBufferList(channels);
    } catch (...) {
        delete[] mSamples;
        mSamples = nullptr;
        throw;
    }
    mMaxFrames = maxFrames;
    PrepareBuffer(maxFrames);
}

void AUIOElement::DeallocateBuffer() {
    delete[] mSamples;
    mSamples = nullptr;
    if (mBufferList) HWDeleteBufferList(mBufferList);
    mBufferList = nullptr;
    mMaxFrames = 0;
}

AudioBufferList& AUIOElement::PrepareBuffer(UInt32 frames) {
    for (UInt32 c = 0; c < mBufferList->mNumberBuffers; ++c) {
        AudioBuffer& b = mBufferList->mBuffers[c];
        b.mNumberChannels = 1;
        b.mDataByteSize = frames * UInt32(sizeof(float));
        // Channels sit mMaxFrames apart even in a shorter render: with a maximum of 512 and 256
        // frames asked for, channel 1 starts at sample 512 and spans 1024 bytes. The pointers are
        // set on every call because a source may have put its own in the list.
        b.mData = mSamples + size_t(c) * mMaxFrames;
    }
    return *mBufferList;
}

void AUInputElement::SetInputCallback(const AURenderCallbackStruct& cb) {
    mCallback = cb;
    // A real callback drops the connection, and SetConnection does the reverse, so the latest
    // source wins; a null inputProc clears just the callback.
    if (cb.inputProc) mConnection = AudioUnitConnection{nullptr, 0, 0};
}

void AUInputElement::SetConnection(const AudioUnitConnection& c) {
    mConnection = c;
    if (c.sourceAudioUnit) mCallback = AURenderCallbackStruct{nullptr, nullptr};
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags,
                                   const AudioTimeStamp& inTimeStamp, AudioUnitElement inElement,
                                   UInt32 inNumberFrames) {
    AudioBufferList& list = PrepareBuffer(inNumberFrames);
    OSStatus err;
    if (mCallback.inputProc)
        err = mCallback.inputProc(mCallback.inputProcRefCon, &ioActionFlags, &inTimeStamp,
                                  inElement, inNumberFrames, &list);
    else if (mConnection.sourceAudioUnit)
        err = AudioUnitRender(mConnection.sourceAudioUnit, &ioActionFlags, &inTimeStamp,
                              mConnection.sourceOutputNumber, inNumberFrames, &list);
    else
        return kAudioUnitErr_NoConnection;
    if (err != noErr) return err;
    if (list.mNumberBuffers != NumberChannels()) return kAudio_ParamError;
    // The source may have changed pointers or sizes, so each channel must still have memory for
    // the whole request: 512 frames need at least 2048 bytes, and more is accepted.
    for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
        if (!list.mBuffers[c].mData ||
            list.mBuffers[c].mDataByteSize < inNumberFrames * sizeof(float))
            return kAudio_ParamError;
    return noErr;
}
