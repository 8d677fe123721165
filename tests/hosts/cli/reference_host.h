// The same render done straight through the host API, without the program: what the
// command line's output is compared against.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace hwtest {

AudioComponent ReferenceComponent();

struct Stereo {
    std::vector<float> left, right;
};

// Opens an instance at `rate`, calls configure before initialising, then renders the input
// in calls of at most `block` frames. At each frame in `changes` the render call ends,
// and the action runs (a parameter set through the API) before the next call.
Stereo RenderReference(const Stereo& in, double rate, UInt32 block,
                       const std::function<void(AudioUnit)>& configure,
                       const std::map<std::int64_t, std::function<void(AudioUnit)>>& changes = {});

void SetParam(AudioUnit unit, AudioUnitParameterID id, float value);
void SetPreset(AudioUnit unit, SInt32 number);

} // namespace hwtest
