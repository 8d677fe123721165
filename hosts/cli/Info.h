// `hushwell info`: what a host learns about the component.
#pragma once
#include "Options.h"

#include <AudioToolbox/AudioToolbox.h>

#include <cstdio>
#include <string>

namespace hwcli {

// Every set bit by name, unknown bits in hex.
std::string FlagNames(AudioUnitParameterOptions flags);
std::string FourCC(OSType code);

void PrintInfo(std::FILE* out, AudioComponent component, const std::string& bundlePath,
               double sampleRate);

// `hushwell info`: the listing on standard output; a listing that did not arrive is a failure.
int RunInfo(const InfoOptions& options);

} // namespace hwcli
