// The selector table of an Audio Unit: every entry finds the AUBase in the plug-in block,
// calls it and turns any exception into a status.
#pragma once
#include "kit/AUBase.h"

class AUBaseLookup {
public:
    // Null for a selector the kit does not answer.
    static AudioComponentMethod Lookup(SInt16 selector);
};
