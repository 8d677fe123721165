// `hushwell live`: the component on the sound server, with the editor attached. It runs in a
// program of its own, which loads the display only when it shows the editor.
#pragma once
#include "LiveOptions.h"

namespace hwcli {

// Replaces this process with the live program; returns only when it cannot be started
// (throws Failure naming the program).
int RunLive(const hwlive::LiveOptions& options);

} // namespace hwcli
