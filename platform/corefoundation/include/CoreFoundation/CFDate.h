// Absolute time (seconds since 1 January 2001) and a clock that tests can drive.
#pragma once
#include "CoreFoundation/CFBase.h"

using CFTimeInterval = double;
using CFAbsoluteTime = CFTimeInterval;

extern "C" {
// Any thread. The system's wall clock, or the manual clock while one is set.
CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

// ---- Additions of this platform ----

// Any thread. From now on CFAbsoluteTimeGetCurrent answers now, until advanced or released.
// While the clock is manual, a run loop never sleeps on time: where it would wait for a
// timer or for the end of its run, it polls its descriptors without waiting and the run
// ends as timed out (kCFRunLoopRunTimedOut). Timers fire once the clock passes their date.
void HWClockSetManual(CFAbsoluteTime now);
// Any thread. Moves the manual clock forward by seconds (a negative or non-finite value is
// ignored) and wakes every run loop so that waiting ones look at their timers again. No
// effect while the system clock is in use.
void HWClockAdvance(CFTimeInterval seconds);
// Any thread. Back to the system clock.
void HWClockUseSystem(void);
// Any thread.
Boolean HWClockIsManual(void);
}
