// `hushwell graph`: the editor's picture of the cancelled band, for given settings, as PNG.
#pragma once
#include "Options.h"

namespace hwcli {

int RunGraph(const GraphOptions& options);

} // namespace hwcli
