// One file through the component: read, configure an instance, render in blocks, write.
#pragma once
#include "Automation.h"
#include "Options.h"
#include "Progress.h"

#include "session/Configuration.h"
#include "session/Instance.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hwcli {

// The session's configuration (preset, --set, state, block size, bypass) and what only a
// render of files adds to it.
struct ProcessSettings : hwsession::Configuration {
    std::string automationFile; // empty: none
    std::vector<AutomationLine> automation;
    std::string saveStateFile; // empty: none
    std::optional<std::string> format;
    std::optional<std::string> type;
    bool force = false;
    bool sync = true; // false: scratch output, not synced to the disk before its rename
};

struct ProcessResult {
    std::uint64_t clippedSamples = 0;   // finite, beyond full scale of integer output
    std::uint64_t nonFiniteSamples = 0; // NaN or infinite output of the render
    std::string outputFormat;
    bool integerOutput = false;
    int automationIgnored = 0; // events at or after the end of the file
    int sampleRate = 0;
    // "--set Target=1e+30 is outside its range 500 to 10000 Hz", one for each value typed
    // outside the range the component reports at this file's rate.
    std::vector<std::string> outOfRange;
    // Tags of the input whose text the output's container cannot hold ("artist").
    std::vector<std::string> tagsLeftOut;
    // Tags whose text was not UTF-8, converted for a container that holds only UTF-8.
    std::vector<std::string> tagsConverted;
    // What reading the input found ("in.wav: the header gives the audio's size as 0, ...").
    std::vector<std::string> inputNotes;
};

// `hushwell process`: checks the options, then renders IN to OUT or runs the batch. Returns
// the exit status; throws CommandError for what stops the whole command.
int RunProcess(const ProcessOptions& options);

// The notes on one finished output: how its input was read, tags left out or converted,
// clipped and non-finite samples.
void NoteSamples(const std::string& out, const ProcessResult& result);
// Automation events that lay at or after the end of the input.
void NoteEventsAfterTheEnd(const std::string& automation, const std::string& in,
                           const ProcessResult& result);
// Each value outside its range once, whatever the number of files. A range that differs
// with the rate names the rates of the files it applies to.
void NoteOutOfRange(const std::vector<const ProcessResult*>& results);

// Throws CommandError; on any error nothing is left at `out` that was not there before.
// `probed`, when given, is an instance of the component made and configured for the
// earlier checks but never initialised; it is used instead of opening another.
// `shown`, when given, counts the frames passed to the progress bar, also when it throws.
// `overlapStages`: reading, rendering and writing on three threads; else all on this one.
ProcessResult ProcessFile(const ProcessSettings& settings, const std::string& in,
                          const std::string& out, Progress& progress,
                          std::unique_ptr<hwsession::Instance> probed = nullptr,
                          std::int64_t* shown = nullptr, bool overlapStages = true);

} // namespace hwcli
