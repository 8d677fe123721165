// Absolute time (seconds since 1 January 2001).
#pragma once
#include "CoreFoundation/CFBase.h"

using CFTimeInterval = double;
using CFAbsoluteTime = CFTimeInterval;

extern "C" {
// Any thread. The system's wall clock (in the test build, a test's manual clock while one is
// set: testing/CoreFoundation/HWCoreFoundationTesting.h).
CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);
}
