/*
 * Renders a stereo buffer offline through one Audio Unit instance, calling Audio Toolbox directly.
 * RenderReference runs the instance's whole life: formats and callback first, then configure,
 * initialise, a loop of render calls and teardown. The feed's position is the single clock: Pull
 * reads the input there, the time stamp is made from it and the output is written at it. The loop
 * moves it only after a render call has returned. Setup and render calls go through Ok, which
 * turns a failing status into an exception.
 */
#include "reference_host.h"

#include "cli_harness.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hwtest {
namespace {

void Ok(OSStatus s, const char* what) {
    if (s != noErr) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(s));
}

struct Feed {
    // Borrowed. Pull does not advance the position, so a second pull within one render call gets
    // the same samples again.
    const Stereo* in;
    std::int64_t position;
};

OSStatus Pull(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
              AudioBufferList* data) {
    Feed* feed = static_cast<Feed*>(ref);
    // No end check is made here: the render loop cuts its last block at the input's end, so a pull
    // of no more than that block stays inside both channels.
    const float* src[2] = {feed->in->left.data() + feed->position,
                           feed->in->right.data() + feed->position};
    for (UInt32 c = 0; c < data->mNumberBuffers && c < 2; ++c) {
        if (!data->mBuffers[c].mData) return kAudio_ParamError; // the kit brings its buffers
        std::memcpy(data->mBuffers[c].mData, src[c], frames * sizeof(float));
        data->mBuffers[c].mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

} // namespace

AudioComponent ReferenceComponent() {
    // The first call registers the bundle and later calls reuse the result. If registering throws,
    // the static stays unset and the next call tries again.
    static AudioComponent component = [] {
        AudioComponent c = nullptr;
        Ok(AudioComponentRegisterBundle(BundlePath().c_str(), &c, nullptr), "registering");
        return c;
    }();
    return component;
}

void SetParam(AudioUnit unit, AudioUnitParameterID id, float value) {
    Ok(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0), "set parameter");
}

void SetPreset(AudioUnit unit, SInt32 number) {
    AUPreset p{number, nullptr};
    Ok(AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &p,
                            sizeof p),
       "set preset");
}

Stereo RenderReference(const Stereo& in, double rate, UInt32 block,
                       const std::function<void(AudioUnit)>& configure,
                       const std::map<std::int64_t, std::function<void(AudioUnit)>>& changes) {
    AudioUnit unit = nullptr;
    Ok(AudioComponentInstanceNew(ReferenceComponent(), &unit), "new instance");
    const AudioStreamBasicDescription f = HWCanonicalFormat(rate, 2);
    Ok(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f,
                            sizeof f),
       "input format");
    Ok(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f,
                            sizeof f),
       "output format");
    Ok(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global,
                            0, &block, sizeof block),
       "max frames");
    Feed feed{&in, 0};
    // The unit keeps this pointer to feed, so feed has to outlive the instance.
    AURenderCallbackStruct cb{&Pull, &feed};
    Ok(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                            &cb, sizeof cb),
       "callback");
    if (configure) configure(unit);
    Ok(AudioUnitInitialize(unit), "initialize");

    const std::int64_t total = std::int64_t(in.left.size());
    Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    std::vector<float> l(block), r(block);
    HWStereoBufferList buffers;
    auto change = changes.begin();
    while (feed.position < total) {
        while (change != changes.end() && change->first <= feed.position) {
            change->second(unit);
            ++change;
        }
        std::int64_t end = std::min<std::int64_t>(total, feed.position + block);
        // With a block of 512 and a change at 700, the calls cover 0 to 512 and 512 to 700, then
        // the action runs and the next call starts at 700.
        if (change != changes.end()) end = std::min(end, change->first);
        UInt32 n = UInt32(end - feed.position);
        AudioBufferList* list = buffers.point(l.data(), r.data(), n);
        AudioTimeStamp ts{};
        ts.mSampleTime = double(feed.position);
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        Ok(AudioUnitRender(unit, &flags, &ts, 0, n, list), "render");
        // Read through the list because a unit may point mData at its own memory instead of l and
        // r.
        std::memcpy(out.left.data() + feed.position, list->mBuffers[0].mData, n * 4);
        std::memcpy(out.right.data() + feed.position, list->mBuffers[1].mData, n * 4);
        feed.position = end;
    }
    AudioUnitUninitialize(unit);
    AudioComponentInstanceDispose(unit);
    return out;
}

} // namespace hwtest
