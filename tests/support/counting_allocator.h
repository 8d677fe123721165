// A replacement of every form of the global operator new that counts the calls, for tests
// showing that a path allocates nothing. Linking counting_allocator.cpp installs it for the
// whole executable, so such a test runs in an executable of its own.
#pragma once

namespace hwtest {

// Calls of operator new in this process so far, on any thread.
long AllocationCount();

// Whether the replacement is the operator new in use: a test asserts this first, so that a
// build that lost it cannot pass by counting nothing.
bool CountingAllocatorInstalled();

} // namespace hwtest
