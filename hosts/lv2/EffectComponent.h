// Which component of the bundle a plug-in of hushwell.lv2 (or its UI) opens: shared by the two
// libraries so that they open the same one.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

namespace hwlv2 {

// The bundle's component for the effect: the first one registered, or the one of its subtype
// in this bundle (another bundle may register one of the same description).
inline AudioComponent EffectComponent(AudioComponent registered, OSType subtype) {
    if (subtype == 0) return registered;
    const AudioComponentDescription wanted{kAudioUnitType_Effect, subtype, 0, 0, 0};
    const CFBundleRef bundle = HWAudioComponentGetBundle(registered);
    for (AudioComponent c = AudioComponentFindNext(nullptr, &wanted); c;
         c = AudioComponentFindNext(c, &wanted))
        if (HWAudioComponentGetBundle(c) == bundle) return c;
    return nullptr;
}

} // namespace hwlv2
