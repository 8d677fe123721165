// One file through the component: read, configure an instance, render in blocks, write.
#pragma once
#include "Automation.h"
#include "Progress.h"
#include "Session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hwcli {

struct ProcessSettings {
    AudioComponent component = nullptr;
    std::optional<std::string> preset;
    std::vector<Assignment> sets;
    std::string automationFile; // empty: none
    std::vector<AutomationLine> automation;
    UInt32 blockSize = 512;
    bool bypass = false;
    std::string stateFile; // empty: none
    std::string stateBytes;
    std::string saveStateFile; // empty: none
    std::optional<std::string> format;
};

struct ProcessResult {
    std::uint64_t clippedSamples = 0;
    std::string outputFormat;
    int automationIgnored = 0; // events at or after the end of the file
};

// Brings a fresh instance to the configuration the settings describe, in order: saved
// state, preset, single parameters, bypass. The stream format is set first.
void Configure(Instance& instance, const ProcessSettings& settings, double sampleRate);

// Throws CliError; on any error nothing is left at `out` that was not there before.
ProcessResult ProcessFile(const ProcessSettings& settings, const std::string& in,
                          const std::string& out, Progress& progress);

} // namespace hwcli
