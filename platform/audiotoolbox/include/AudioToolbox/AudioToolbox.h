// What a host includes: the Audio Unit records and the host-side API.
#pragma once
#include "AudioUnit/AudioUnit.h"
#include "AudioToolbox/AudioUnitHost.h"
