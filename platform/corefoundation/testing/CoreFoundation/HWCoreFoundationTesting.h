// Test access to Core Foundation: a clock the test drives, so that run-loop timers and the
// listener service's interval can be stepped without waiting. Only the test build of the
// library (a program with HW_PLATFORM_TESTING) defines these; the shipped one has none.
#pragma once
#include "CoreFoundation/CFDate.h"

extern "C" {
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
