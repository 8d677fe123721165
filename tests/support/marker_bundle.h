// The component bundle as the editor finds it: its identifier and the marker picture in its
// resources, and nothing else.
#pragma once
#include <string>

namespace hwtest {

// Registers, once per process, a bundle with the component's identifier in a temporary folder,
// holding a copy of arrowGlass.png; returns the picture's path there. The folder goes when the
// process ends.
std::string RegisterComponentBundleWithMarker();

} // namespace hwtest
