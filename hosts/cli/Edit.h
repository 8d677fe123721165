// `hushwell edit`: the component's editor in a window. The window lives in a program of its
// own, so that nothing of the display reaches the other commands.
#pragma once
#include "Options.h"

namespace hwcli {

// Replaces this process with the editor program; returns only when it cannot be started
// (throws Failure naming the program).
int RunEdit(const EditOptions& options);

} // namespace hwcli
