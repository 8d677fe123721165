// hushwell: the command-line host. Parses the command line and runs one of its commands.
#include "AudioFile.h"
#include "Batch.h"
#include "CliError.h"
#include "Info.h"
#include "Numbers.h"
#include "Process.h"
#include "SafeOutput.h"
#include "hushwell_Identity.h"

#include "AppKit/NSLog.h"
#include "waveformGraphSnapshot.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace hwcli;

namespace {

constexpr int kMaxBlock = 8192;
constexpr int kMaxGraphSide = 8192;
// The smallest picture in which the graph's frame is not empty.
constexpr int kMinGraphWidth = 56, kMinGraphHeight = 31;

struct CommonOptions {
    std::string component;
    std::optional<std::string> preset;
    std::vector<std::string> sets;
};

void AddCommon(CLI::App* cmd, CommonOptions& o) {
    cmd->add_option("--preset", o.preset,
                    "Apply a factory preset (name, case-insensitive, or number) through the "
                    "present-preset property")
        ->type_name("NAME|NUMBER");
    cmd->add_option("--set", o.sets,
                    "PARAM=VALUE: set one parameter after the preset; PARAM is an id or a name "
                    "(case-insensitive), VALUE any finite number, passed on unclamped (with a note "
                    "when outside the reported range). Repeatable")
        ->type_name("PARAM=VALUE")
        ->allow_extra_args(false)
        ->take_all();
    cmd->add_option("--component", o.component,
                    "The component bundle to load (default: the one installed with hushwell)")
        ->type_name("PATH");
}

std::string BundlePath(const CommonOptions& o) {
    return o.component.empty() ? DefaultBundlePath() : o.component;
}

std::vector<Assignment> ParseSets(const std::vector<std::string>& sets) {
    std::vector<Assignment> out;
    for (const std::string& s : sets)
        out.push_back(ParseAssignment(s));
    return out;
}

UInt32 ParseBlockSize(const std::string& text) {
    std::optional<std::int64_t> n = ParseWholeNumber(text);
    if (!n || *n < 1 || *n > kMaxBlock)
        throw UsageError("--block-size " + text + ": expected a whole number from 1 to 8192");
    return UInt32(*n);
}

unsigned ParseJobs(const std::string& text) {
    std::optional<std::int64_t> n = ParseWholeNumber(text);
    if (!n || *n < 1 || *n > 4096)
        throw UsageError("-j " + text + ": expected a whole number from 1 to 4096");
    return unsigned(*n);
}

void Report(const std::string& line) {
    std::fprintf(stderr, "hushwell: %s\n", line.c_str());
}

void Note(const std::string& line) {
    Report("note: " + line);
}

// Clipped and non-finite samples of one output, if any.
void NoteSamples(const std::string& out, const ProcessResult& r) {
    if (r.clippedSamples)
        Note(out + ": " + std::to_string(r.clippedSamples) +
             " sample(s) clipped in the conversion to " + r.outputFormat);
    if (r.nonFiniteSamples)
        Note(out + ": " + std::to_string(r.nonFiniteSamples) +
             " sample(s) from the render not finite (NaN or infinite), " +
             (r.integerOutput ? "written as 0 (NaN) or full scale in the conversion to "
                              : "passed unchanged to ") +
             r.outputFormat);
}

// Each value outside its range once, whatever the number of files. A range that differs
// with the rate names the rates of the files it applies to.
void NoteOutOfRange(const std::vector<const ProcessResult*>& results) {
    std::set<int> allRates;
    std::vector<std::string> order;
    std::map<std::string, std::set<int>> rates;
    for (const ProcessResult* r : results) {
        allRates.insert(r->sampleRate);
        for (const std::string& note : r->outOfRange) {
            std::set<int>& seen = rates[note];
            if (seen.empty()) order.push_back(note);
            seen.insert(r->sampleRate);
        }
    }
    for (const std::string& note : order) {
        std::string at;
        if (rates[note] != allRates) {
            std::vector<std::string> list;
            for (int rate : rates[note])
                list.push_back(std::to_string(rate));
            at = " in the files at " + ListWithAnd(list) + " Hz";
        }
        Note(note + at + "; passed on unchanged");
    }
}

// Catches what can be known before any file is touched: preset and parameter names, also
// those in the automation (reported once, not once for every file of a batch).
void Probe(const ProcessSettings& settings) {
    Instance probe(settings.component);
    Configure(probe, settings, 44100.0);
    CheckAutomationParameters(settings.automation, probe.parameterNames(), settings.automationFile);
}

int RunProcess(const CommonOptions& common, const std::vector<std::string>& files,
               const std::string& outputDir, const std::string& jobsText,
               const std::string& automation, const std::string& blockText, bool bypass,
               const std::string& state, const std::string& saveState,
               const std::optional<std::string>& format, bool quiet) {
    ProcessSettings settings;
    settings.preset = common.preset;
    settings.sets = ParseSets(common.sets);
    settings.blockSize = ParseBlockSize(blockText);
    settings.bypass = bypass;
    settings.format = format;
    if (format && *format != "float" && *format != "pcm16" && *format != "pcm24")
        throw UsageError("--format " + *format + ": use float, pcm16 or pcm24");
    unsigned jobs =
        jobsText.empty() ? std::max(1u, std::thread::hardware_concurrency()) : ParseJobs(jobsText);
    bool batch = !outputDir.empty();
    if (!batch && files.size() != 2)
        throw UsageError("process: expected IN OUT (or --output-dir DIR IN...)");
    if (batch && files.empty()) throw UsageError("process: --output-dir needs at least one input");
    if (batch && !saveState.empty())
        throw UsageError("--save-state: only with a single IN OUT, not with --output-dir");
    if (!batch && !jobsText.empty()) throw UsageError("-j: only with --output-dir");
    if (!automation.empty()) {
        settings.automationFile = automation;
        settings.automation =
            ParseAutomation(ReadTextFile(automation, "the automation file"), automation);
    }
    if (!state.empty()) {
        settings.stateFile = state;
        settings.stateBytes = ReadTextFile(state, "the saved state");
    }
    settings.saveStateFile = saveState;
    std::string bundle = BundlePath(common);
    settings.component = LoadComponent(bundle);
    Probe(settings);

    Progress progress(!quiet && ::isatty(STDERR_FILENO), stderr);
    if (!batch) {
        if (!saveState.empty() && (SameFile(saveState, files[0]) || SameFile(saveState, files[1])))
            throw UsageError("--save-state " + saveState + ": names the input or the output");
        ProcessResult r;
        try {
            r = ProcessFile(settings, files[0], files[1], progress);
        } catch (...) {
            progress.finish(); // the message that follows gets a line of its own
            throw;
        }
        progress.finish();
        if (quiet) return kExitOk;
        NoteOutOfRange({&r});
        NoteSamples(files[1], r);
        if (r.automationIgnored)
            Note(automation + ": " + std::to_string(r.automationIgnored) +
                 " event(s) at or after the end of " + files[0] + " ignored");
        return kExitOk;
    }

    std::error_code ec;
    if (!std::filesystem::is_directory(outputDir, ec))
        throw Failure("--output-dir " + outputDir + ": not an existing folder");
    struct Outcome {
        std::string out;
        int status = kExitOk;
        std::string message;
        ProcessResult result;
    };
    std::vector<Outcome> outcomes(files.size());
    std::map<std::string, std::size_t> firstByName;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string name = std::filesystem::path(files[i]).filename().string();
        outcomes[i].out = (std::filesystem::path(outputDir) / name).string();
        auto [it, fresh] = firstByName.emplace(name, i);
        if (!fresh) {
            outcomes[i].status = kExitFailure;
            outcomes[i].message =
                files[i] + ": " + files[it->second] + " also writes " + outcomes[i].out;
        }
    }
    if (progress.enabled()) {
        // Lengths up front, so that the bar never runs backwards; unreadable files count 0.
        std::int64_t total = 0;
        for (const std::string& f : files) {
            try {
                total += AudioReader(f).frames();
            } catch (const CliError&) {
            }
        }
        progress.setTotal(total);
    }
    RunParallel(files.size(), jobs, [&](std::size_t i) {
        Outcome& o = outcomes[i];
        if (o.status != kExitOk) return;
        if (Interrupted()) {
            o.status = kExitInterrupted;
            o.message = files[i] + ": interrupted";
            return;
        }
        try {
            o.result = ProcessFile(settings, files[i], o.out, progress);
        } catch (const CliError& e) {
            o.status = e.status();
            o.message = e.what();
        } catch (const std::exception& e) {
            o.status = kExitFailure;
            o.message = files[i] + ": " + e.what();
        }
    });
    progress.finish();
    std::size_t failed = 0;
    bool interrupted = false;
    if (!quiet) {
        std::vector<const ProcessResult*> done;
        for (const Outcome& o : outcomes)
            if (o.status == kExitOk) done.push_back(&o.result);
        NoteOutOfRange(done);
    }
    for (const Outcome& o : outcomes) {
        if (o.status == kExitOk) {
            if (!quiet) NoteSamples(o.out, o.result);
            continue;
        }
        ++failed;
        interrupted |= o.status == kExitInterrupted;
    }
    if (failed == 0) {
        if (!quiet)
            Report("processed " + std::to_string(files.size()) + " file(s) into " + outputDir);
        return kExitOk;
    }
    Report("processed " + std::to_string(files.size() - failed) + " of " +
           std::to_string(files.size()) + " file(s) into " + outputDir + "; failed:");
    for (const Outcome& o : outcomes)
        if (o.status != kExitOk) std::fprintf(stderr, "  %s\n", o.message.c_str());
    return interrupted ? kExitInterrupted : kExitFailure;
}

int RunInfo(const CommonOptions& common, const std::string& rateText) {
    std::optional<std::int64_t> rate = ParseWholeNumber(rateText);
    if (!rate || *rate < 8000 || *rate > 192000)
        throw UsageError("--rate " + rateText + ": expected a sample rate from 8000 to 192000");
    std::string bundle = BundlePath(common);
    PrintInfo(stdout, LoadComponent(bundle), bundle, double(*rate));
    // A listing that did not arrive (a full disk, a closed pipe) is not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(std::string("standard output: write failed: ") + std::strerror(errno));
    return kExitOk;
}

int RunGraph(const CommonOptions& common, const std::string& out, const std::string& sizeText) {
    std::optional<PixelSize> size = ParsePixelSize(sizeText, kMaxGraphSide);
    if (!size || size->width < kMinGraphWidth || size->height < kMinGraphHeight)
        throw UsageError("--size " + sizeText + ": expected WxH from 56x31 to 8192x8192");
    std::string ext = std::filesystem::path(out).extension().string();
    if (ext.size() != 4 || !EqualsIgnoreCase(ext, ".png"))
        throw UsageError(out + ": the graph is written as PNG; give a name ending in .png");
    ProcessSettings settings;
    settings.preset = common.preset;
    settings.sets = ParseSets(common.sets);
    settings.component = LoadComponent(BundlePath(common));
    Instance instance(settings.component);
    Configure(instance, settings, 44100.0);
    float intensity = instance.parameter(1), target = instance.parameter(7),
          width = instance.parameter(8);
    // The view's diagnostic lines belong to the system log, which a terminal user never
    // sees on the platform either; they stay out of this command's output.
    NSLogSetSink([](const std::string&) {});
    std::string error;
    if (!WriteGraphPNG(out, size->width, size->height, target, width, intensity, error))
        throw Failure(out + ": " + error);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    InstallInterruptHandling();
    CLI::App app{"hushwell: reduces the centre-panned vocal of a stereo mix, through the "
                 "hushwell component."};
    app.set_version_flag("--version", "hushwell " HW_VERSION_STRING);
    app.require_subcommand(1, 1);

    CommonOptions common;
    std::vector<std::string> files;
    std::string outputDir, jobs, automation, blockSize = "512", state, saveState;
    std::optional<std::string> format;
    bool bypass = false, quiet = false;
    CLI::App* process = app.add_subcommand(
        "process", "Render audio files through the component: IN OUT, or --output-dir DIR IN.... "
                   "WAV, FLAC, AIFF or OGG/Vorbis, mono or stereo, 8000 to 192000 Hz; a mono "
                   "file feeds both inputs and is written from the left output");
    // The count of files is checked by RunProcess, which says what was expected.
    process->add_option("files", files, "IN OUT, or the inputs when --output-dir is given")
        ->type_name("FILE");
    process
        ->add_option("--output-dir", outputDir,
                     "Process every input into DIR (an existing folder) under its own name, "
                     "in parallel")
        ->type_name("DIR");
    process
        ->add_option("-j,--jobs", jobs,
                     "Files processed at once with --output-dir (default: "
                     "the number of cores); each gets its own instance")
        ->type_name("N");
    AddCommon(process, common);
    process
        ->add_option("--automation", automation,
                     "FILE of parameter changes, one a line: FRAME PARAM VALUE, FRAME a whole "
                     "number of frames from the start or seconds with an s suffix (12.5s, the "
                     "nearest frame), PARAM as for --set; '#' starts a comment; in time order. "
                     "Each takes effect at exactly its frame")
        ->type_name("FILE");
    process
        ->add_option("--block-size", blockSize,
                     "Frames per render call and the maximum frames per slice, 1 to 8192 "
                     "(default 512)")
        ->type_name("N");
    process->add_flag("--bypass", bypass, "Set the component's bypass property: output = input");
    process
        ->add_option("--state", state,
                     "Restore a saved instance state (a property list "
                     "written by --save-state) before the preset and --set")
        ->type_name("FILE");
    process
        ->add_option("--save-state", saveState,
                     "Write the instance state the render started from to FILE")
        ->type_name("FILE");
    process
        ->add_option("--format", format,
                     "Output samples: float, pcm16 or pcm24 (default: the input's; the "
                     "container follows OUT's extension: .wav .flac .aiff .ogg). Clipping in "
                     "a conversion to integers is counted and reported")
        ->type_name("float|pcm16|pcm24");
    process->add_flag("-q,--quiet", quiet,
                      "No progress bar and no notes (the progress bar shows only on a terminal)");

    CommonOptions infoCommon;
    std::string rate = "44100";
    CLI::App* info = app.add_subcommand(
        "info", "Print what a host learns about the component: description, version, "
                "parameters, presets, latency and tail");
    info->add_option("--component", infoCommon.component,
                     "The component bundle to load (default: the one installed with hushwell)")
        ->type_name("PATH");
    info->add_option("--rate", rate,
                     "Sample rate for the parameter ranges, 8000 to 192000 "
                     "(default 44100)")
        ->type_name("HZ");

    CommonOptions graphCommon;
    std::string graphOut, graphSize = "500x200";
    CLI::App* graph = app.add_subcommand(
        "graph", "Draw the editor's graph of the cancelled band for the given settings into a PNG");
    graph->add_option("OUT", graphOut, "The PNG file to write (a name ending in .png)")
        ->required()
        ->type_name("FILE");
    AddCommon(graph, graphCommon);
    graph->add_option("--size", graphSize, "WxH in pixels, 56x31 to 8192x8192 (default 500x200)")
        ->type_name("WxH");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A mistyped command would otherwise read as "A subcommand is required".
        std::string commands;
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
            commands += (commands.empty() ? "" : ", ") + sub->get_name();
            known |= argc > 1 && sub->get_name() == argv[1];
        }
        if (argc > 1 && argv[1][0] != '-' && !known)
            Report(std::string(argv[1]) + ": unknown command (use " + commands + ")");
        else
            Report(e.what());
        std::fprintf(stderr, "Run with --help for more information.\n");
        return kExitUsage;
    }

    try {
        if (*process)
            return RunProcess(common, files, outputDir, jobs, automation, blockSize, bypass, state,
                              saveState, format, quiet);
        if (*info) return RunInfo(infoCommon, rate);
        if (*graph) return RunGraph(graphCommon, graphOut, graphSize);
    } catch (const CliError& e) {
        Report(e.what());
        return e.status();
    } catch (const std::exception& e) {
        Report(e.what());
        return kExitFailure;
    }
    return kExitUsage;
}
