// The older Component Manager entry: open builds the object on the heap under the init
// lock; every other selector goes to the kit's dispatch with the stored object.
#pragma once
#include "kit/AUBase.h"
#include "AudioToolbox/AudioUnitHost.h"

// Arguments travel in params->params in call order, one long each (a float in its low 32
// bits); paramSize is their count times sizeof(long). Open carries the instance record.
long HWComponentParam(const ComponentParameters* params, UInt32 index);

template <class Class> class ComponentEntryPoint {
public:
    static ComponentResult Dispatch(ComponentParameters* params, Class* obj) {
        if (!params) return kAudio_ParamError;
        try {
            if (params->what == kComponentOpenSelect) {
                if (params->paramSize < sizeof(long)) return kAudio_ParamError;
                auto ci = reinterpret_cast<AudioComponentInstance>(HWComponentParam(params, 0));
                ComponentInitLocker lock;
                ComponentBase::SetNewInstanceType(ComponentBase::kComponentMgrInstance);
                Class* created = nullptr;
                try {
                    created = new Class(ci);
                    created->PostConstructor();
                } catch (...) {
                    delete created;
                    ComponentBase::SetNewInstanceType(ComponentBase::kAudioComponentInstance);
                    throw;
                }
                ComponentBase::SetNewInstanceType(ComponentBase::kAudioComponentInstance);
                SetComponentInstanceStorage(ci, created);
                return noErr;
            }
            if (!obj) return badComponentInstance;
            return AUBase::ComponentEntryDispatch(params, obj);
        } catch (...) {
            return HWStatusFromCurrentException();
        }
    }
};
