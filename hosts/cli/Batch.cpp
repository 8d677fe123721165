#include "Batch.h"

#include "AudioFile.h"
#include "Parallel.h"

#include "session/CommandError.h"
#include "session/Parameters.h"
#include "session/SafeOutput.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

namespace hwcli {
using namespace hwsession;
namespace {

struct Outcome {
    std::string out;
    int status = kExitOk;
    std::string message;
    ProcessResult result;
};

// Each input's output path; an input whose name an earlier one already writes, or whose
// output is (through a link) another of the inputs, fails without being touched.
std::vector<Outcome> PlanOutputs(const BatchRequest& request) {
    std::vector<Outcome> outcomes(request.inputs.size());
    std::map<std::string, std::size_t> firstByName;
    std::map<std::pair<dev_t, ino_t>, std::size_t> inputByFile;
    for (std::size_t i = 0; i < request.inputs.size(); ++i)
        if (struct stat st{}; ::stat(request.inputs[i].c_str(), &st) == 0)
            inputByFile.emplace(std::make_pair(st.st_dev, st.st_ino), i);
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
            continue;
        }
        // Its own input is refused when the file is opened, as for a single file.
        if (struct stat st{}; ::stat(outcomes[i].out.c_str(), &st) == 0)
            if (auto hit = inputByFile.find({st.st_dev, st.st_ino});
                hit != inputByFile.end() && hit->second != i) {
                outcomes[i].status = kExitFailure;
                const std::string& other = request.inputs[hit->second];
                outcomes[i].message =
                    in + ": " + outcomes[i].out +
                    (other == outcomes[i].out ? " is" : " leads to " + other + ",") +
                    " an input of this batch; refusing to overwrite it";
            }
    }
    return outcomes;
}

// Lengths up front, so that the bar never runs backwards; a file that cannot be read, or
// will not be run, counts 0.
std::vector<std::int64_t> ScanLengths(const BatchRequest& request,
                                      const std::vector<Outcome>& outcomes, Progress& progress) {
    std::vector<std::int64_t> lengths(outcomes.size(), 0);
    std::int64_t total = 0;
    int files = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].status != kExitOk) continue;
        ++files;
        try {
            lengths[i] = std::max<std::int64_t>(0, AudioReader(request.inputs[i]).frames());
        } catch (const CommandError&) {
        }
        total += lengths[i];
    }
    progress.setTotal(total, files);
    return lengths;
}

// An input the run never got to, after an interrupt.
constexpr int kNotStarted = -1;

int Summarise(const BatchRequest& request, const std::vector<Outcome>& outcomes) {
    if (!request.quiet) {
        std::vector<const ProcessResult*> done;
        for (const Outcome& o : outcomes)
            if (o.status == kExitOk) done.push_back(&o.result);
        NoteOutOfRange(done);
    }
    std::size_t failed = 0, notStarted = 0;
    bool interrupted = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& o = outcomes[i];
        if (o.status == kExitOk) {
            if (!request.quiet) {
                NoteSamples(o.out, o.result);
                NoteEventsAfterTheEnd(request.automation, request.inputs[i], o.result);
            }
            continue;
        }
        if (o.status == kNotStarted) {
            ++notStarted;
            interrupted = true;
            continue;
        }
        ++failed;
        interrupted |= o.status == kExitInterrupted;
    }
    const std::size_t count = outcomes.size();
    if (failed == 0 && notStarted == 0) {
        if (!request.quiet)
            Report("processed " + std::to_string(count) + " file(s) into " + request.outputDir);
        return kExitOk;
    }
    Report("processed " + std::to_string(count - failed - notStarted) + " of " +
           std::to_string(count) + " file(s) into " + request.outputDir +
           (notStarted ? "; interrupted, " + std::to_string(notStarted) + " not started" : "") +
           (failed ? "; failed:" : ""));
    for (const Outcome& o : outcomes)
        if (o.status != kExitOk && o.status != kNotStarted)
            std::fprintf(stderr, "  %s\n", o.message.c_str());
    return interrupted ? kExitInterrupted : kExitFailure;
}

// Open files one job holds at its peak: the input, the pending output, the writer's copy and
// the library's, the sync thread's, and spares. What the process holds besides (standard streams,
// the component's bundle) gets a margin of its own.
constexpr rlim_t kFilesPerJob = 8;
constexpr rlim_t kFilesBesideJobs = 32;

// As many jobs as the open-file limit allows, raised to its hard limit first.
unsigned JobsTheFileLimitAllows(unsigned asked, bool quiet) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return asked;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return asked;
    const rlim_t fit = limit.rlim_cur > kFilesBesideJobs + kFilesPerJob
                           ? (limit.rlim_cur - kFilesBesideJobs) / kFilesPerJob
                           : 1;
    if (asked <= fit) return asked;
    if (!quiet)
        Note(std::to_string(asked) + " jobs need more open files than the limit of " +
             std::to_string(limit.rlim_cur) + " allows; running " + std::to_string(fit) +
             " at once");
    return unsigned(fit);
}

} // namespace

int RunBatch(const ProcessSettings& settings, const BatchRequest& request, Progress& progress) {
    std::error_code ec;
    if (!std::filesystem::is_directory(request.outputDir, ec))
        throw Failure("--output-dir " + request.outputDir + ": not an existing folder");
    std::vector<Outcome> outcomes = PlanOutputs(request);
    std::vector<std::int64_t> lengths(outcomes.size(), 0);
    if (progress.enabled()) lengths = ScanLengths(request, outcomes, progress);
    const unsigned jobs = JobsTheFileLimitAllows(
        unsigned(std::min<std::size_t>(request.jobs, outcomes.size())), request.quiet);
    // A job spreads a file over three threads (read, render, write) only where cores are left
    // idle by the jobs: where the jobs alone fill the machine the hand-overs only cost. The
    // reader and the writer of a file keep about half a core busy, so each idle core serves
    // two such jobs.
    const unsigned cores = UsableCores();
    // Each file's buffers (chunks, the engine's delay line) come from the heap and stay there
    // for the next file, instead of being mapped fresh and faulted in page by page each time:
    // half the page faults of a batch. What is kept is what the jobs running at once use.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    SpareCores spare(cores > jobs ? 2 * (cores - jobs) : 0);
    RunParallel(outcomes.size(), jobs, [&](std::size_t i) {
        Outcome& o = outcomes[i];
        const std::string& in = request.inputs[i];
        if (o.status != kExitOk) return;
        if (Interrupted()) {
            o.status = kNotStarted;
            return;
        }
        progress.fileStarted(in);
        std::int64_t shown = 0;
        const bool overlap = spare.take();
        try {
            o.result = ProcessFile(settings, in, o.out, progress, nullptr, &shown, overlap);
        } catch (const CommandError& e) {
            o.status = e.status();
            o.message = e.what();
        } catch (const std::exception& e) {
            o.status = kExitFailure;
            o.message = in + ": " + e.what();
        }
        // A file that failed is no longer work to do: what it did not get to counts as done,
        // so that the bar neither falls back nor runs ahead of the files still running, and
        // still ends full.
        if (overlap) spare.give();
        if (o.status != kExitOk) progress.skip(std::max<std::int64_t>(0, lengths[i] - shown));
        progress.fileDone();
    });
    progress.finish();
    return Summarise(request, outcomes);
}

} // namespace hwcli
