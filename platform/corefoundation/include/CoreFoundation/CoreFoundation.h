// The Core Foundation stand-in: everything its clients include.
#pragma once
#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFString.h"
#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CFData.h"
#include "CoreFoundation/CFError.h"
#include "CoreFoundation/CFURL.h"
#include "CoreFoundation/CFBundle.h"
#include "CoreFoundation/CFPropertyList.h"
