#include "Batch.h"

#include "AudioFile.h"
#include "CliError.h"
#include "Parallel.h"
#include "Parameters.h"
#include "SafeOutput.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace hwcli {
namespace {

struct Outcome {
    std::string out;
    int status = kExitOk;
    std::string message;
    ProcessResult result;
};

// Each input's output path; an input whose name an earlier one already writes fails
// without being touched.
std::vector<Outcome> PlanOutputs(const BatchRequest& request) {
    std::vector<Outcome> outcomes(request.inputs.size());
    std::map<std::string, std::size_t> firstByName;
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        const std::string& in = request.inputs[i];
        std::filesystem::path path(in);
        std::string name =
            request.type ? path.stem().string() + "." + *request.type : path.filename().string();
        outcomes[i].out = (std::filesystem::path(request.outputDir) / name).string();
        auto [it, fresh] = firstByName.emplace(name, i);
        if (!fresh) {
            outcomes[i].status = kExitFailure;
            outcomes[i].message =
                in + ": " + request.inputs[it->second] + " also writes " + outcomes[i].out;
        }
    }
    return outcomes;
}

// Lengths up front, so that the bar never runs backwards; unreadable files count 0.
void ScanLengths(const std::vector<std::string>& inputs, Progress& progress) {
    std::int64_t total = 0;
    for (const std::string& f : inputs) {
        try {
            total += AudioReader(f).frames();
        } catch (const CliError&) {
        }
    }
    progress.setTotal(total);
}

int Summarise(const BatchRequest& request, const std::vector<Outcome>& outcomes) {
    if (!request.quiet) {
        std::vector<const ProcessResult*> done;
        for (const Outcome& o : outcomes)
            if (o.status == kExitOk) done.push_back(&o.result);
        NoteOutOfRange(done);
    }
    std::size_t failed = 0;
    bool interrupted = false;
    for (const Outcome& o : outcomes) {
        if (o.status == kExitOk) {
            if (!request.quiet) NoteSamples(o.out, o.result);
            continue;
        }
        ++failed;
        interrupted |= o.status == kExitInterrupted;
    }
    const std::size_t count = outcomes.size();
    if (failed == 0) {
        if (!request.quiet)
            Report("processed " + std::to_string(count) + " file(s) into " + request.outputDir);
        return kExitOk;
    }
    Report("processed " + std::to_string(count - failed) + " of " + std::to_string(count) +
           " file(s) into " + request.outputDir + "; failed:");
    for (const Outcome& o : outcomes)
        if (o.status != kExitOk) std::fprintf(stderr, "  %s\n", o.message.c_str());
    return interrupted ? kExitInterrupted : kExitFailure;
}

} // namespace

int RunBatch(const ProcessSettings& settings, const BatchRequest& request, Progress& progress) {
    std::error_code ec;
    if (!std::filesystem::is_directory(request.outputDir, ec))
        throw Failure("--output-dir " + request.outputDir + ": not an existing folder");
    std::vector<Outcome> outcomes = PlanOutputs(request);
    if (progress.enabled()) ScanLengths(request.inputs, progress);
    RunParallel(outcomes.size(), request.jobs, [&](std::size_t i) {
        Outcome& o = outcomes[i];
        const std::string& in = request.inputs[i];
        if (o.status != kExitOk) return;
        if (Interrupted()) {
            o.status = kExitInterrupted;
            o.message = in + ": interrupted";
            return;
        }
        try {
            o.result = ProcessFile(settings, in, o.out, progress);
        } catch (const CliError& e) {
            o.status = e.status();
            o.message = e.what();
        } catch (const std::exception& e) {
            o.status = kExitFailure;
            o.message = in + ": " + e.what();
        }
    });
    progress.finish();
    return Summarise(request, outcomes);
}

} // namespace hwcli
