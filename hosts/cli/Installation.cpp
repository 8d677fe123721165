/*
 * Builds paths from the running executable's folder, so the working directory doesn't matter.
 */
#include "Installation.h"

#include <climits>
#include <unistd.h>

namespace hwcli {

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    // readlink adds no terminator, so a byte is kept for it; on failure "." stands in.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    return p.substr(0, p.find_last_of('/'));
}

std::string DefaultBundlePath() {
    return ExecutableDirectory() + "/" HW_BUNDLE_FROM_BIN;
}

std::string DefaultGraphLibraryPath() {
    return ExecutableDirectory() + "/" HW_GRAPH_FROM_BIN;
}

std::string BundlePath(const std::string& component) {
    return component.empty() ? DefaultBundlePath() : component;
}

} // namespace hwcli
