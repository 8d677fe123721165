// Element storage and stream formats.
#include "kit/AUScopeElement.h"

// Defines the single sample layout accepted here, 32-bit float linear PCM, and keeps each input or
// output element's stream format within it. Elements start at 44100 Hz stereo, and SetStreamFormat
// replaces that after checking the layout. Bytes per frame count one channel: 2 channels still
// give 4, not 8.
AudioStreamBasicDescription HWCanonicalFormat(Float64 sampleRate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsAudioUnitCanonical;
    f.mBytesPerPacket = sizeof(Float32);
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = sizeof(Float32);
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// Ignores the non-mixable flag, the rate and the channel count; SetStreamFormat checks the last
// two itself.
bool HWIsCanonicalFormat(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kAudioFormatLinearPCM &&
           (f.mFormatFlags & ~AudioFormatFlags(kAudioFormatFlagIsNonMixable)) ==
               kAudioFormatFlagsAudioUnitCanonical &&
           f.mBytesPerPacket == 4 && f.mFramesPerPacket == 1 && f.mBytesPerFrame == 4 &&
           f.mBitsPerChannel == 32;
}

// Calling this again discards the earlier values; each parameter restarts at 0.
void AUElement::UseIndexedParameters(UInt32 numberOfParameters) {
    mParameters = std::make_unique<std::atomic<AudioUnitParameterValue>[]>(numberOfParameters);
    for (UInt32 i = 0; i < numberOfParameters; ++i) mParameters[i].store(0.0f);
    mNumberOfParameters = numberOfParameters;
}

AUIOElement::AUIOElement(AUBase* audioUnit)
    : AUElement(audioUnit), mStreamFormat(HWCanonicalFormat(44100.0, 2)) {}

OSStatus AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format) {
    // Written as !(rate > 0) so that NaN is refused too; a refusal leaves the old format in place.
    if (!HWIsCanonicalFormat(format) || format.mChannelsPerFrame == 0 || !(format.mSampleRate > 0))
        return kAudioUnitErr_FormatNotSupported;
    mStreamFormat = format;
    return noErr;
}
