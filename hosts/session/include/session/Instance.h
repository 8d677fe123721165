// A session on one instance of the component: find the component, open an instance, read and
// set its parameters, presets and state, render through it, close it. Everything goes
// through the platform's host API, as any plug-in host's would.
#pragma once
#include "session/Parameters.h"

#include <AudioToolbox/AudioToolbox.h>

#include <optional>
#include <string>
#include <vector>

namespace hwsession {

// Registers the bundle and returns its effect component of that subtype (0: the bundle's
// first component); throws Failure naming the path.
AudioComponent LoadComponent(const std::string& bundlePath, OSType subtype = 0);

std::string StatusText(OSStatus status);

struct ParameterRow {
    AudioUnitParameterID id;
    AudioUnitParameterInfo info;
    std::string name;
    std::vector<std::string> valueStrings; // empty when the parameter has none
};

// The rows' ids and names, as ResolveParameter takes them.
std::vector<ParameterName> NamesOf(const std::vector<ParameterRow>& rows);

// A parameter's unit as a user reads it after a number ("Hz", "dB"; "generic").
std::string UnitName(AudioUnitParameterUnit unit);

struct PresetRow {
    SInt32 number;
    std::string name;
};

class Instance {
public:
    explicit Instance(AudioComponent component);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    AudioUnit unit() const { return mUnit; }

    std::vector<ParameterRow> parameters() const;
    std::vector<ParameterName> parameterNames() const;
    std::vector<PresetRow> factoryPresets() const;
    std::optional<PresetRow> currentPreset() const;

    // NAME (case-insensitive) or NUMBER of a factory preset, through PresentPreset.
    void applyPreset(const std::string& token);
    void setParameter(AudioUnitParameterID id, float value);
    float parameter(AudioUnitParameterID id) const;

    // Uninitialised only: both stream formats become stereo canonical float at this rate.
    void setSampleRate(double rate);
    void setMaximumFramesPerSlice(UInt32 frames);
    void setBypass(bool on);
    void initialize();

    // The saved instance state as an XML property list.
    std::string saveState() const;
    // Throws Failure naming `source` when the bytes are not a state the component takes.
    void restoreState(const std::string& bytes, const std::string& source);

    // A scalar property; nullopt when the component does not report it.
    std::optional<Float64> float64Property(AudioUnitPropertyID id, OSStatus* status) const;

private:
    AudioUnit mUnit = nullptr;
};

// Feeds one block at a time through AudioUnitRender from a render callback on input 0.
class Renderer {
public:
    Renderer(Instance& instance, UInt32 maxFrames);
    // Installs the input callback; call before Instance::initialize().
    void attach();
    // Renders `frames` of left/right (which the component may overwrite, in place) after
    // scheduling the given immediate events. Returns the output channels.
    void render(float* left, float* right, UInt32 frames, const AudioUnitParameterEvent* events,
                UInt32 eventCount, const float*& outLeft, const float*& outRight);
    // The same, with the output written over left and right.
    void renderInPlace(float* left, float* right, UInt32 frames,
                       const AudioUnitParameterEvent* events, UInt32 eventCount);

private:
    void run(float* left, float* right, float* intoLeft, float* intoRight, UInt32 frames,
             const AudioUnitParameterEvent* events, UInt32 eventCount, const float*& outLeft,
             const float*& outRight);
    static OSStatus Input(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                          UInt32 frames, AudioBufferList* data);
    Instance& mInstance;
    UInt32 mMaxFrames;
    float* mInput[2] = {nullptr, nullptr};
    UInt32 mInputFrames = 0;
    std::vector<float> mOut[2];
    HWStereoBufferList mOutList;
    Float64 mSampleTime = 0;
};

} // namespace hwsession
