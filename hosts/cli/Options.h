// What each command was asked to do, as typed: main binds the command line to these and the
// commands parse and check them, so that each message names the option the way it was given.
#pragma once
#include "Numbers.h"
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

// Options every command that configures an instance takes.
struct CommonOptions {
    std::string component; // empty: the bundle installed with the program
    std::optional<std::string> preset;
    std::vector<std::string> sets; // "PARAM=VALUE"
};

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
    std::string rate = "44100";
};

struct GraphOptions {
    CommonOptions common;
    std::string out;
    std::string size = "500x200";
    bool force = false; // replace a read-only PNG
};

struct EditOptions {
    CommonOptions common;
    std::string state;
    std::string saveState;
    std::optional<std::string> scale; // none: GDK_SCALE, else 1
    bool force = false;               // replace a read-only --save-state file
    bool verbose = false;
};

// The editor window's pixels per unit of the panel: 2 shows the panel at twice its size, as a
// 4K screen wants it.
constexpr double kMinScale = 1, kMaxScale = 4;

// A scale as typed: a number from kMinScale to kMaxScale (fractions allowed), nothing else.
inline std::optional<double> ParseScale(const std::string& text) {
    std::optional<float> v = ParseFiniteFloat(text);
    if (!v || *v < kMinScale || *v > kMaxScale) return std::nullopt;
    return double(*v);
}
// Why ParseScale refused the text, as the user sees it.
inline std::string ScaleRefused(const std::string& text) {
    return "--scale " + text + ": expected a number from 1 to 4";
}

// The bundle the options name, or the installed one.
std::string BundlePath(const std::string& component);

} // namespace hwcli
