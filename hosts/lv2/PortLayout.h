// The plug-ins of hushwell.lv2 and their port layout, shared by the plug-in and the Turtle
// generator so that the two cannot disagree. Each plug-in wraps one effect of the component
// bundle and has the same layout: four audio ports, then one control port per parameter in the
// order of the component's parameter list, then as many monitor ports (output controls: the value
// the component holds, read back after each run), then the latency port when the component reports
// latency.
#pragma once
#include "hushwell_Identity.h"
#include "hushwell_ParameterIds.h"

#include <MacTypes.h>

#include <cstdint>

namespace hwlv2 {

inline constexpr const char* kPluginURI = "urn:tarvo:hushwell";
inline constexpr const char* kUiURI = "urn:tarvo:hushwell#ui";
// A name of its own beside the first's rather than a fragment of it: the first's fragments
// name its presets, port groups, UI and state key.
inline constexpr const char* kStereoPluginURI = "urn:tarvo:hushwell-stereo";
inline constexpr const char* kStereoUiURI = "urn:tarvo:hushwell-stereo#ui";

struct Effect {
    const char* uri;
    OSType subtype; // 0: the bundle's first effect component
    // Parameter 0 is the pass-through switch, carried by an lv2:enabled port (below).
    bool hasSwitch;
    const char* uiUri; // its editor panel, the UI library's descriptor of that index
    const char* title; // the panel's window, when the UI shows one of its own
};
// In the order lv2_descriptor numbers them.
inline constexpr Effect kEffects[] = {
    {kPluginURI, 0, true, kUiURI, "hushwell"},
    {kStereoPluginURI, HWFourCC(HW_STEREO_SUBTYPE), false, kStereoUiURI, "hushwell Stereo"},
};
inline constexpr std::uint32_t kFirstEffect = 0, kStereoEffect = 1;
inline constexpr std::uint32_t kEffectCount = sizeof kEffects / sizeof kEffects[0];
// The component bundle the plug-in carries, inside its own LV2 bundle.
inline constexpr const char* kComponentFolder = "hushwell.component";

enum AudioPort : std::uint32_t { kInLeft = 0, kInRight = 1, kOutLeft = 2, kOutRight = 3 };
inline constexpr std::uint32_t kFirstControlPort = 4;
// More parameters than this and the plug-in refuses to instantiate (and the generator fails).
inline constexpr std::uint32_t kMaxParameters = 64;

inline constexpr std::uint32_t ControlPort(std::uint32_t position) {
    return kFirstControlPort + position;
}
inline constexpr std::uint32_t MonitorPort(std::uint32_t parameterCount, std::uint32_t position) {
    return kFirstControlPort + parameterCount + position;
}
inline constexpr std::uint32_t LatencyPort(std::uint32_t parameterCount) {
    return kFirstControlPort + 2 * parameterCount;
}

// Parameter 0 of the first effect is its pass-through switch: 0 processes, any other integer passes
// the input through. LV2 hosts drive an lv2:enabled port (1 = processing), so the port carries the
// opposite sense. Anything but a positive value (NaN too) means "not enabled".
inline constexpr std::uint32_t kSwitchParameter = kParam_VocalReduction;
inline constexpr float SwitchFromEnabled(float enabled) {
    return enabled > 0.0f ? 0.0f : 1.0f;
}
inline constexpr float EnabledFromSwitch(float passThrough) {
    // Truncated toward zero, as the render path reads it.
    return (passThrough > -1.0f && passThrough < 1.0f) ? 1.0f : 0.0f;
}

} // namespace hwlv2
