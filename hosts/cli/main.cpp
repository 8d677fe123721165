// hushwell: the command-line host. Binds the command line to each command's options and
// runs the command that was named.
#include "Analyze.h"
#include "AudioFile.h"
#include "CommandLine.h"
#include "Edit.h"
#include "Graph.h"
#include "Info.h"
#include "Live.h"
#include "Options.h"
#include "Process.h"

#include "session/CommandError.h"
#include "session/Parameters.h"
#include "session/SafeOutput.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

using namespace hwcli;
using namespace hwsession;

namespace {

// A mistyped command would otherwise read as "A subcommand is required".
void ReportParseError(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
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
}

// A second PARAM=VALUE after one --set would be taken for a file name or refused as an
// argument no option takes; says what it is instead, for the commands that take --set. One
// that names an existing file is a file.
bool ReportStrayAssignment(const std::vector<CLI::App*>& setters, int argc, char** argv) {
    if (argc < 2 || std::none_of(setters.begin(), setters.end(),
                                 [&](const CLI::App* c) { return c->get_name() == argv[1]; }))
        return false;
    for (const StrayAssignment& s : StrayAssignments({argv + 2, argv + argc})) {
        std::error_code ec;
        if (std::filesystem::exists(s.stray, ec)) continue;
        Report(s.stray + " follows --set " + s.set +
               ", but each --set takes one PARAM=VALUE: give --set " + s.set + " --set " + s.stray);
        return true;
    }
    return false;
}

// A closed standard stream would be the next file opened, and what is meant for the stream
// (a note, the audio) would go into that file: each one closed is held on /dev/null instead.
// Returns whether standard output can take nothing: closed, or open for reading only.
bool HoldClosedStreams() {
    bool outputUnusable = false;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (fd == STDOUT_FILENO) outputUnusable = flags < 0 || (flags & O_ACCMODE) == O_RDONLY;
        if (flags >= 0) continue;
        int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return outputUnusable;
}

} // namespace

int main(int argc, char** argv) {
    const bool noStandardOutput = HoldClosedStreams();
    CommandLine line;
    CLI::App& app = line.app;
    // Nothing named: how to call it, as a bad command line (a script that lost its arguments
    // should not pass for a success).
    if (argc < 2) {
        Report("no command given");
        std::fputs(line.shortUsage().c_str(), stderr);
        return kExitUsage;
    }
    ProcessOptions& processOptions = line.processOptions;
    CLI::App *process = line.process, *info = line.info, *graph = line.graph, *edit = line.edit,
             *live = line.live, *analyze = line.analyze;

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (!ReportStrayAssignment({process, graph, edit, live}, argc, argv))
            ReportParseError(app, e, argc, argv);
        return kExitUsage;
    }
    if (ReportStrayAssignment({process, graph, edit, live}, argc, argv)) return kExitUsage;
    // Refused before anything is read or rendered, rather than at the first write.
    const std::vector<std::string>& files = processOptions.files;
    const bool audioToStandardOutput = *process && processOptions.outputDir.empty() &&
                                       files.size() == 2 && IsStandardStream(files[1]);
    if (noStandardOutput && (audioToStandardOutput || *info || *analyze)) {
        Report(std::string(audioToStandardOutput ? "-"
                           : *info               ? "info"
                                                 : "analyze") +
               ": standard output is closed (or open only for reading); redirect it to a file "
               "or a pipe");
        return kExitUsage;
    }

    // The programs behind edit and live answer the signals themselves; until they start, the
    // signals end the command as they would any program. No other thread runs yet.
    std::optional<InterruptHandling> interrupts;
    if (!*edit && !*live) interrupts.emplace();
    // An interrupted run ends as the signal would have ended it: 130 for Ctrl-C, 143 for a
    // termination request.
    auto status = [](int s) { return s == kExitInterrupted ? InterruptStatus() : s; };
    try {
        if (*process) return status(RunProcess(processOptions));
        if (*info) return RunInfo(line.infoOptions);
        if (*graph) return RunGraph(line.graphOptions);
        if (*edit) return RunEdit(line.editOptions);
        if (*live) return RunLive(line.liveOptions);
        if (*analyze) return status(RunAnalyze(line.analyzeOptions));
    } catch (const CommandError& e) {
        Report(e.what());
        return status(e.status());
    } catch (const std::exception& e) {
        Report(e.what());
        return kExitFailure;
    }
    return kExitUsage;
}
