// Everything a component or a host includes for the Audio Unit API.
#pragma once
#include "AudioUnit/AUComponent.h"
#include "AudioUnit/AudioComponent.h"
#include "AudioUnit/AudioUnitProperties.h"
