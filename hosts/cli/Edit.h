// `hushwell edit`: the component's editor in a window. The window lives in a program of its
// own, so that nothing of the display reaches the other commands.
#pragma once
#include "Options.h"

#include <string>
#include <vector>

namespace hwcli {

// Replaces this process with the editor program; returns only when it cannot be started
// (throws Failure naming the program).
int RunEdit(const EditOptions& options);

// Replaces this process with the program args[0] (`edit`'s and `live`'s companions) with the
// three ending signals unblocked; throws Failure naming the program and `what` it is.
[[noreturn]] void RunCompanion(std::vector<std::string> args, const std::string& what);

} // namespace hwcli
