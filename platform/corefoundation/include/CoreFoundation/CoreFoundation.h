// The Core Foundation stand-in: everything its clients include.
#pragma once
#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFString.h"
#include "CoreFoundation/CFArray.h"
