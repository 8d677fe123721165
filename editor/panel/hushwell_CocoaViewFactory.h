// The editor factory the host makes from the bundle: it loads a panel from the interface
// resource and binds it to the instance the host names.
#pragma once
#include "hushwell_CocoaView.h"
#include <AudioUnit/AUCocoaUIView.h>
#include <cstdint>
#include <memory>

class hushwell_CocoaViewFactory : public NSObject, public AUCocoaUIBase {
public:
    hushwell_CocoaViewFactory() = default;

    std::uint32_t interfaceVersion() override { return 0; }
    std::string description() override { return "Hushwell Plug-In"; }
    // A new panel bound to inAU, or null when the interface resource cannot be loaded. The
    // preferred size is not used: the panel has the size its resource gives it.
    std::unique_ptr<NSView> uiViewForAudioUnit(AudioUnit inAU, NSSize inPreferredSize) override;

    // Filled while the resource loads, empty otherwise.
    std::unique_ptr<hushwell_CocoaView> uiFreshlyLoadedView;
};
