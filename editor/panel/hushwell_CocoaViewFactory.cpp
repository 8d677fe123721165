// The editor factory and the class table of the editor bundle, both effects' panels.
#include "hushwell_CocoaViewFactory.h"
#include "hushwell_StereoViewFactory.h"

// Builds the editor panel for a host and fills the table that ties the interface resource's names
// to C++ members. The factory passes itself as the resource's owner, so loading fills its
// uiFreshlyLoadedView; HWLoadPanel then moves the panel out, binds it with setAU and hands
// ownership to the caller. The outlet is therefore empty again before the next request.
std::unique_ptr<NSView> hushwell_CocoaViewFactory::uiViewForAudioUnit(AudioUnit inAU, NSSize) {
    return HWLoadPanel(*this, "CocoaView", uiFreshlyLoadedView, inAU);
}

// C linkage keeps the name unmangled and default visibility keeps it exported, so the function can
// be looked up by name in the built bundle.
extern "C" __attribute__((visibility("default"))) void
HWRegisterBundleClasses(HWClassTable* table) {
    // HWLoadPanel returns null if this outlet is still empty after loading.
    table->addClass<hushwell_CocoaViewFactory>("hushwell_CocoaViewFactory", "NSObject")
        .outlet("uiFreshlyLoadedView", &hushwell_CocoaViewFactory::uiFreshlyLoadedView);
    table->addClass<waveformControlView>("waveformControlView", "NSView");
    using P = hushwell_CocoaView;
    // The action texts also appear in the panel's inline methods, which pass them to
    // controlChanged as selectors, so a renamed action must change in both places.
    table->addClass<P>("hushwell_CocoaView", "NSView")
        .outlet("graphView", &P::graphView)
        .outlet("frequencyField", &P::frequencyField)
        .outlet("intensityField", &P::intensityField)
        .outlet("widthField", &P::widthField)
        .outlet("phaseAdjustField", &P::phaseAdjustField)
        .outlet("freqCorrectField", &P::freqCorrectField)
        .outlet("uiBypassButton", &P::uiBypassButton)
        .outlet("uiParam0TextField", &P::uiParam0TextField)
        .outlet("uiParam1Slider", &P::uiParam1Slider)
        .outlet("uiParam2Slider", &P::uiParam2Slider)
        .outlet("uiParam3Slider", &P::uiParam3Slider)
        .outlet("uiParam4Slider", &P::uiParam4Slider)
        .outlet("uiParam5Slider", &P::uiParam5Slider)
        .outlet("uiParam6Slider", &P::uiParam6Slider)
        .outlet("uiParam7Slider", &P::uiParam7Slider)
        .outlet("uiParam8Slider", &P::uiParam8Slider)
        .outlet("uiParam9Slider", &P::uiParam9Slider)
        .outlet("theBox", &P::theBox)
        .outlet("imgView", &P::imgView)
        .outlet("uiProductLink", &P::uiProductLink)
        .action("iaOnStatus:", &P::iaOnStatus)
        .action("iaParam1Changed:", &P::iaParam1Changed)
        .action("iaParam2Changed:", &P::iaParam2Changed)
        .action("iaParam3Changed:", &P::iaParam3Changed)
        .action("iaParam4Changed:", &P::iaParam4Changed)
        .action("iaParam5Changed:", &P::iaParam5Changed)
        .action("iaParam6Changed:", &P::iaParam6Changed)
        .action("iaParam7Changed:", &P::iaParam7Changed)
        .action("iaParam8Changed:", &P::iaParam8Changed)
        .action("iaParam9widthChanged:", &P::iaParam9widthChanged)
        .action("frequencyChanged:", &P::frequencyChanged)
        .action("intensityChanged:", &P::intensityChanged)
        .action("widthChanged:", &P::widthChanged)
        .action("openOlvaneSite:", &P::openOlvaneSite);
    // The stereo panel's classes go into the same table.
    HWRegisterStereoViewClasses(table);
}
