// The Audio Component factory: one block holding the plug-in interface header and the
// storage for one object, which AP_Open builds later through mConstruct.
#pragma once
#include "kit/ComponentBase.h"
#include <cstdlib>
#include <new>

template <class Lookup, class Implementor> class APFactory {
public:
    static void* Construct(void* memory, AudioComponentInstance compInstance) {
        if (!memory) return nullptr;
        Implementor* obj = new (memory) Implementor(compInstance);
        AudioComponentPlugInInstance::FromStorage(memory)->mObject = obj;
        return memory;
    }
    static void Destruct(void* memory) {
        std::launder(static_cast<Implementor*>(memory))->~Implementor();
    }

    // Ignores the description. Null when memory runs out.
    static AudioComponentPlugInInterface* Factory(const AudioComponentDescription*) {
        void* block =
            std::malloc(AudioComponentPlugInInstance::kStorageOffset + sizeof(Implementor));
        if (!block) return nullptr;
        auto* acpi = static_cast<AudioComponentPlugInInstance*>(block);
        acpi->mPlugInInterface.Open = ComponentBase::AP_Open;
        acpi->mPlugInInterface.Close = ComponentBase::AP_Close;
        acpi->mPlugInInterface.Lookup = Lookup::Lookup;
        acpi->mPlugInInterface.reserved = nullptr;
        acpi->mConstruct = Construct;
        acpi->mDestruct = Destruct;
        acpi->mPad[0] = nullptr;
        acpi->mPad[1] = nullptr;
        acpi->mObject = nullptr;
        return &acpi->mPlugInInterface;
    }
};
