// `hushwell live`: hands the options to the live program.
#include "Live.h"

#include "Edit.h"
#include "Installation.h"

#include "session/Configuration.h"

namespace hwcli {

int RunLive(const hwlive::LiveOptions& o) {
    hwsession::EffectSubtype(o.common.effect); // a name neither effect has is a usage error here
    std::vector<std::string> args{ExecutableDirectory() + "/" HW_LIVE_FROM_BIN};
    args.insert(args.end(), {"--component", BundlePath(o.common.component)});
    for (std::string& a : hwlive::LiveArguments(o))
        args.push_back(std::move(a));
    RunCompanion(args, "the live host");
}

} // namespace hwcli
