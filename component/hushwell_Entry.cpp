// The bundle's only exports: for each effect, the Audio Component factory and the older
// Component Manager entry. Everything else in the bundle stays hidden.
#include "hushwell.h"
#include "hushwell_Stereo.h"
#include "kit/APFactory.h"
#include "kit/AUBaseLookup.h"
#include "kit/ComponentEntryPoint.h"

#define HW_EXPORT extern "C" __attribute__((visibility("default")))

HW_EXPORT AudioComponentPlugInInterface* hushwellFactory(const AudioComponentDescription* inDesc) {
    return APFactory<AUBaseLookup, hushwell>::Factory(inDesc);
}

HW_EXPORT ComponentResult hushwellEntry(ComponentParameters* params, void* obj) {
    return ComponentEntryPoint<hushwell>::Dispatch(params, static_cast<hushwell*>(obj));
}

HW_EXPORT AudioComponentPlugInInterface*
hushwellStereoFactory(const AudioComponentDescription* inDesc) {
    return APFactory<AUBaseLookup, hushwell_Stereo>::Factory(inDesc);
}

HW_EXPORT ComponentResult hushwellStereoEntry(ComponentParameters* params, void* obj) {
    return ComponentEntryPoint<hushwell_Stereo>::Dispatch(params,
                                                          static_cast<hushwell_Stereo*>(obj));
}
