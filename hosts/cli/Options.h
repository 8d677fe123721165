// What each command was asked to do, as typed: main binds the command line to these and the
// commands parse and check them, so that each message names the option the way it was given.
#pragma once
#include "session/Configuration.h"
#include "session/EditorOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace hwcli {

// The sample rates the program works at: those of the files it processes and info's --rate.
constexpr int kMinSampleRate = 8000, kMaxSampleRate = 192000;
// The most frames one render call is given.
constexpr int kMaxBlockSize = 8192;

// "8000 to 192000", for messages.
inline std::string SampleRateSpan() {
    return std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate);
}

// The options of every command that configures an instance, and those of `edit`, are the
// session's: the editor program that `edit` starts takes them too.
using hwsession::CommonOptions;
using hwsession::EditOptions;

struct ProcessOptions {
    CommonOptions common;
    std::vector<std::string> files; // IN OUT, or the inputs of a batch
    std::string outputDir;          // empty: a single IN OUT
    std::string jobs;               // empty: the number of cores
    std::string automation;
    std::string blockSize = "512";
    bool bypass = false;
    std::string state;
    std::string saveState;
    std::optional<std::string> format;
    std::optional<std::string> type; // the output container, else OUT's extension
    bool quiet = false;
    bool force = false; // replace read-only outputs
    bool noSync = false;
};

struct InfoOptions {
    std::string component;
    std::string effect = "hushwell";
    std::string rate = "44100";
};

struct AnalyzeOptions {
    std::string file;
    bool json = false;
    bool quiet = false;
};

struct GraphOptions {
    CommonOptions common;
    std::string out;
    std::string size = "500x200";
    bool force = false; // replace a read-only PNG
};

} // namespace hwcli
