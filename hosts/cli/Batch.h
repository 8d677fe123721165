// `hushwell process --output-dir`: every input into one folder under its own name, on
// parallel jobs, with one summary at the end.
#pragma once
#include "Process.h"

#include <optional>
#include <string>
#include <vector>

namespace hwcli {

struct BatchRequest {
    std::vector<std::string> inputs;
    std::string outputDir;           // an existing folder
    std::optional<std::string> type; // each output's extension becomes this
    std::string automation;          // named in its notes
    unsigned jobs = 1;
    bool quiet = false;
};

// Runs every input that has an output name of its own, each on a fresh instance, and
// reports the notes and the outcome on standard error. Returns the exit status: 0 when
// every file was processed, 130 when any was interrupted, 1 otherwise.
int RunBatch(const ProcessSettings& settings, const BatchRequest& request, Progress& progress);

} // namespace hwcli
