// Where the program's parts lie, found from the executable's own location: the build tree is
// laid out as the installation is, so one relative path serves both.
#pragma once
#include <string>

namespace hwcli {

// The folder of the running executable.
std::string ExecutableDirectory();
// The bundle installed with the program.
std::string DefaultBundlePath();
// The library that draws, for `graph`, installed beside the bundle.
std::string DefaultGraphLibraryPath();
// The bundle --component names, or the installed one.
std::string BundlePath(const std::string& component);

} // namespace hwcli
