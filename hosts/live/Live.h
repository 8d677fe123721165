// `hushwell live`: the component on a sound server, with the editor attached.
#pragma once
#include "SoundServer.h"

#include <functional>
#include <memory>
#include <string>

namespace hwlive {

// The server for --jack (true) or PipeWire (false).
using ServerFactory = std::function<std::unique_ptr<SoundServer>(bool jack)>;

// The live program: parses argv, runs until the window closes or a signal comes, and returns
// the exit status (128 + the signal for Ctrl-C, SIGTERM and SIGHUP). The editor window comes
// from the library at windowLibrary, loaded only when the editor is wanted.
int LiveMain(int argc, char** argv, const ServerFactory& servers, const std::string& windowLibrary);

} // namespace hwlive
