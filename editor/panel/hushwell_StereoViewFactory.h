// The stereo effect's editor factory, in the same editor bundle as the first effect's: it loads
// the stereo panel from its own interface resource and binds it to the instance the host names.
#pragma once
#include "hushwell_StereoView.h"
#include <AudioUnit/AUCocoaUIView.h>
#include <cstdint>
#include <memory>

class HWClassTable;

class hushwell_StereoViewFactory : public NSObject, public AUCocoaUIBase {
public:
    hushwell_StereoViewFactory() = default;

    std::uint32_t interfaceVersion() override { return 0; }
    std::string description() override { return "hushwell Stereo"; }
    // A new panel bound to inAU, or null when the interface resource cannot be loaded.
    std::unique_ptr<NSView> uiViewForAudioUnit(AudioUnit inAU, NSSize inPreferredSize) override;

    // Filled while the resource loads, empty otherwise.
    std::unique_ptr<hushwell_StereoView> uiFreshlyLoadedView;
};

// The stereo panel's classes, for the bundle's class table.
void HWRegisterStereoViewClasses(HWClassTable* table);
