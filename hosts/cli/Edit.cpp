// `hushwell edit`: hands the options to the editor program, which opens the window.
#include "Edit.h"

#include "Installation.h"

#include "session/CommandError.h"
#include "session/Configuration.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace hwcli {
using namespace hwsession;

int RunEdit(const EditOptions& o) {
    EffectSubtype(o.common.effect); // a name it does not know is refused here
    // Refused here, before the display is opened.
    if (o.scale && !ParseScale(*o.scale)) throw UsageError(ScaleRefused(*o.scale));
    std::string program = ExecutableDirectory() + "/" HW_EDITOR_FROM_BIN;
    std::vector<std::string> args{program, "--component", BundlePath(o.common.component),
                                  "--effect", o.common.effect};
    if (o.common.preset) args.insert(args.end(), {"--preset", *o.common.preset});
    for (const std::string& s : o.common.sets)
        args.insert(args.end(), {"--set", s});
    if (!o.state.empty()) args.insert(args.end(), {"--state", o.state});
    if (!o.saveState.empty()) args.insert(args.end(), {"--save-state", o.saveState});
    if (o.scale) args.insert(args.end(), {"--scale", *o.scale});
    if (o.force) args.push_back("--force");
    if (o.verbose) args.push_back("-v");
    RunCompanion(args, "the editor");
}

void RunCompanion(std::vector<std::string> args, const std::string& what) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program answers Ctrl-C and SIGTERM itself (it saves the state first), whatever mask
    // this process was started with; a signal it was told to ignore stays ignored across the
    // exec.
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, s);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::execv(args[0].c_str(), argv.data());
    throw Failure(args[0] + ": cannot run " + what + ": " + std::strerror(errno));
}

} // namespace hwcli
