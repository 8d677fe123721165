// The editor factory the host makes from the bundle: it loads a panel from the interface
// resource and binds it to the instance the host names.
#pragma once
#include "hushwell_CocoaView.h"
#include <AudioUnit/AUCocoaUIView.h>
#include <cstdint>
#include <memory>

// The panel the interface resource `nib` of owner's bundle makes into `loaded`, bound to inAU;
// null, with the log's line, when the resource cannot be loaded or makes no panel.
template <class Panel>
std::unique_ptr<NSView> HWLoadPanel(NSObject& owner, const char* nib,
                                    std::unique_ptr<Panel>& loaded, AudioUnit inAU) {
    NSBundle* bundle = NSBundle::bundleForClass(owner.getClass());
    if (!bundle || !bundle->loadNibNamed(nib, &owner, nullptr)) {
        loaded.reset();
        NSLog("Unable to load nib for view.");
        return nullptr;
    }
    std::unique_ptr<Panel> panel = std::move(loaded);
    if (!panel) {
        NSLog("Unable to load nib for view.");
        return nullptr;
    }
    panel->setAU(inAU);
    return panel;
}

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
