// hushwell-live, run by `hushwell live`: the component on PipeWire (or JACK) with the editor
// attached.
#include "Live.h"

#include <climits>
#include <string>
#include <unistd.h>

namespace {

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, std::size_t(n));
    return p.substr(0, p.find_last_of('/'));
}

} // namespace

int main(int argc, char** argv) {
    return hwlive::LiveMain(
        argc, argv,
        [](bool jack) { return jack ? hwlive::MakeJackServer() : hwlive::MakePipeWireServer(); },
        ExecutableDirectory() + "/" HW_LIVE_WINDOW_FROM_LIVE);
}
