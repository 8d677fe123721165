// What a host includes: the Audio Unit records, the host-side API and the listener service.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include "AudioToolbox/AudioUnitHost.h"
#include "AudioToolbox/AudioUnitUtilities.h"
