// Audio stream records shared by hosts and components: buffers, formats, time stamps.
#pragma once
#include "MacTypes.h"
#include <cstddef>
#include <new>

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// Variable length: mNumberBuffers entries follow; allocate with AudioBufferListSize.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

constexpr std::size_t AudioBufferListSize(UInt32 numberBuffers) {
    return offsetof(AudioBufferList, mBuffers) +
           sizeof(AudioBuffer) * (numberBuffers ? numberBuffers : 1);
}

using AudioFormatID = UInt32;
using AudioFormatFlags = UInt32;

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

enum : AudioFormatID { kAudioFormatLinearPCM = HWFourCC("lpcm") };

enum : AudioFormatFlags {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsAlignedHigh = 1u << 4,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    kAudioFormatFlagIsNonMixable = 1u << 6,
    kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
    kAudioFormatFlagsAudioUnitCanonical =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
};

// The canonical stream of an Audio Unit effect: 32-bit float, packed, non-interleaved, one
// buffer per channel. What the kit's elements start with and what a host asks for.
constexpr AudioStreamBasicDescription HWCanonicalFormat(Float64 sampleRate, UInt32 channels) {
    return AudioStreamBasicDescription{sampleRate,
                                       kAudioFormatLinearPCM,
                                       kAudioFormatFlagsAudioUnitCanonical,
                                       sizeof(Float32),
                                       1,
                                       sizeof(Float32),
                                       channels,
                                       32,
                                       0};
}

// A list of two one-channel buffers: the stereo block a host renders into. It holds the list
// only; the samples are the caller's. Default constructed, both buffers are empty (no memory,
// no bytes), which asks the unit for its own memory.
class HWStereoBufferList {
public:
    HWStereoBufferList() {
        new (mBytes) AudioBufferList{2, {AudioBuffer{1, 0, nullptr}}};
        get()->mBuffers[1] = AudioBuffer{1, 0, nullptr};
    }
    HWStereoBufferList(float* left, float* right, UInt32 frames) : HWStereoBufferList() {
        point(left, right, frames);
    }
    // Both buffers at the given samples, frames long.
    AudioBufferList* point(float* left, float* right, UInt32 frames) {
        AudioBufferList* list = get();
        list->mNumberBuffers = 2;
        list->mBuffers[0] = AudioBuffer{1, frames * UInt32(sizeof(Float32)), left};
        list->mBuffers[1] = AudioBuffer{1, frames * UInt32(sizeof(Float32)), right};
        return list;
    }
    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(mBytes); }
    const AudioBufferList* get() const { return reinterpret_cast<const AudioBufferList*>(mBytes); }
    AudioBufferList* operator->() { return get(); }

private:
    alignas(AudioBufferList) unsigned char mBytes[AudioBufferListSize(2)];
};

struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};

using AudioTimeStampFlags = UInt32;
enum : AudioTimeStampFlags {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
    kAudioTimeStampRateScalarValid = 1u << 2,
    kAudioTimeStampWordClockTimeValid = 1u << 3,
    kAudioTimeStampSMPTETimeValid = 1u << 4,
};

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    AudioTimeStampFlags mFlags;
    UInt32 mReserved;
};
