// The stereo editor factory and its classes in the editor bundle's table.
#include "hushwell_StereoViewFactory.h"
#include "hushwell_CocoaViewFactory.h" // HWLoadPanel

// Builds a stereo panel when a host asks for one, and maps the names used in the interface
// resource to C++ members. Loading goes through HWLoadPanel, which gets the factory's own outlet
// and the instance to bind. That outlet is registered below under the same name, so the resource
// can fill it. The host's preferred size is ignored.
std::unique_ptr<NSView> hushwell_StereoViewFactory::uiViewForAudioUnit(AudioUnit inAU, NSSize) {
    return HWLoadPanel(*this, "StereoView", uiFreshlyLoadedView, inAU);
}

void HWRegisterStereoViewClasses(HWClassTable* table) {
    table->addClass<hushwell_StereoViewFactory>("hushwell_StereoViewFactory", "NSObject")
        .outlet("uiFreshlyLoadedView", &hushwell_StereoViewFactory::uiFreshlyLoadedView);
    table->addClass<stereoBandView>("stereoBandView", "NSView");
    using S = hushwell_StereoView;
    // The panel's handlers pass these same action strings to controlChanged, so change both
    // together; the compiler checks the member pointers but not the strings.
    table->addClass<S>("hushwell_StereoView", "NSView")
        .outlet("graphView", &S::graphView)
        .outlet("lowField", &S::lowField)
        .outlet("highField", &S::highField)
        .outlet("strengthSlider", &S::strengthSlider)
        .outlet("strengthField", &S::strengthField)
        .outlet("centreWidthSlider", &S::centreWidthSlider)
        .outlet("centreWidthField", &S::centreWidthField)
        .outlet("smoothingSlider", &S::smoothingSlider)
        .outlet("smoothingField", &S::smoothingField)
        .outlet("outputButton", &S::outputButton)
        .action("iaLowChanged:", &S::iaLowChanged)
        .action("iaHighChanged:", &S::iaHighChanged)
        .action("iaStrengthChanged:", &S::iaStrengthChanged)
        .action("iaCentreWidthChanged:", &S::iaCentreWidthChanged)
        .action("iaSmoothingChanged:", &S::iaSmoothingChanged)
        .action("iaOutputChanged:", &S::iaOutputChanged);
}
