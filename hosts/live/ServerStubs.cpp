// The servers this build has no code for: live says so when one is asked for.
#include "SoundServer.h"

#include "session/CommandError.h"

namespace hwlive {

#ifndef HW_LIVE_HAVE_PIPEWIRE
std::unique_ptr<SoundServer> MakePipeWireServer() {
    throw hwsession::Failure("PipeWire: this build of hushwell live has no PipeWire support");
}
#endif

#ifndef HW_LIVE_HAVE_JACK
std::unique_ptr<SoundServer> MakeJackServer() {
    throw hwsession::Failure("JACK: this build of hushwell live has no JACK support");
}
#endif

} // namespace hwlive
