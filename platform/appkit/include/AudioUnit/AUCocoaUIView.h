// The editor-factory protocol: a host makes the factory class that an effect names in its
// editor location (by name from the editor bundle) and asks it for a view of one instance.
#pragma once
#include <AppKit/NSView.h>
#include <AudioUnit/AUComponent.h>
#include <cstdint>
#include <memory>
#include <string>

class AUCocoaUIBase {
public:
    virtual ~AUCocoaUIBase();
    // The version of this protocol the factory speaks: 0.
    virtual std::uint32_t interfaceVersion() = 0;
    // A view for inAU, of about preferredSize (the factory may ignore it); null when none
    // can be made. The caller owns the view; the instance must outlive it.
    virtual std::unique_ptr<NSView> uiViewForAudioUnit(AudioUnit inAU, NSSize preferredSize) = 0;
    // The editor's name.
    virtual std::string description() = 0;
};
