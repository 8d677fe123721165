// The plug-in instance entries and the component-initialisation lock.
#include "kit/ComponentBase.h"
#include "kit/CAXException.h"
#include "AudioToolbox/AudioUnitHost.h"
#include <cstdlib>

// Opens and closes plug-in instances that live inside storage the host holds by pointer, turning
// C++ exceptions into status codes at that boundary. AP_Open builds the object under one
// process-wide lock, because the instance type reaches the constructor through a shared static;
// AP_Close destroys the object and frees the storage.
std::mutex& ComponentInitLocker::Mutex() {
    static std::mutex m;
    return m;
}

ComponentBase::ComponentBase(AudioComponentInstance inInstance)
    : mComponentInstance(inInstance), mInstanceType(sNewInstanceType) {}

AudioComponentDescription ComponentBase::GetComponentDescription() const {
    AudioComponentDescription d{};
    if (AudioComponent c = AudioComponentInstanceGetComponent(mComponentInstance))
        AudioComponentGetDescription(c, &d);
    return d;
}

OSStatus ComponentBase::AP_Open(void* self, AudioComponentInstance compInstance) {
    if (!self) return kAudio_ParamError;
    auto* acpi = static_cast<AudioComponentPlugInInstance*>(self);
    if (acpi->mObject) return kAudioUnitErr_Initialized;
    try {
        ComponentInitLocker lock;
        SetNewInstanceType(kAudioComponentInstance);
        acpi->mConstruct(acpi->Storage(), compInstance);
        // By now the object is fully constructed, so a failure in PostConstructor must run its
        // destructor, unlike a failure in the constructor itself.
        try {
            acpi->mObject->PostConstructor();
        } catch (...) {
            acpi->mDestruct(acpi->Storage());
            acpi->mObject = nullptr;
            throw;
        }
        return noErr;
    } catch (...) {
        acpi->mObject = nullptr; // a throwing constructor leaves nothing to destroy
        return HWStatusFromCurrentException();
    }
}

OSStatus ComponentBase::AP_Close(void* self) {
    if (!self) return kAudio_ParamError;
    auto* acpi = static_cast<AudioComponentPlugInInstance*>(self);
    OSStatus result = noErr;
    if (acpi->mObject) {
        try {
            // An exception here only changes the returned status; the object is still destroyed
            // and the memory still freed.
            acpi->mObject->PreDestructor();
        } catch (...) {
            result = HWStatusFromCurrentException();
        }
        acpi->mDestruct(acpi->Storage());
        acpi->mObject = nullptr;
    }
    // Releases the whole instance block even when no object was opened, so self must come from
    // malloc and is invalid after this call, whatever status is returned.
    std::free(self);
    return result;
}
