// The preset name in hushwell.lv2's saved state. An LV2 host loads a preset by writing the
// preset's values to the control ports, so the component never hears of it and its current
// preset says nothing: the saved state is named instead after the values it holds.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

namespace hwlv2 {

// The name a saved state gets: the first factory preset (in the component's order) whose
// every value equals, bit for bit, the state's value for that parameter; parameters the
// preset does not set play no part. "Untitled" when no preset's values are all held.
inline constexpr const char* kNoPresetName = "Untitled";

// A copy of `state` (the component's class-info dictionary) under that name; everything else
// in it stays as it is, so that it reads as every earlier state does. Null when the
// component refuses the state or no instance of it can be opened to ask. Not real-time:
// opens an instance of `component` for the question.
CFPropertyListRef NamedAfterItsValues(AudioComponent component, CFPropertyListRef state);

} // namespace hwlv2
