// hushwell's command line: every command and its options, bound to what each command is
// asked to do. The program parses with it, and the build writes the manual pages and the
// shell completion from the same tree, so that neither can name an option --help does not.
#pragma once
#include "LiveOptions.h"
#include "Options.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace hwcli {

// What --version prints: the version, the component's identity, the source revision the
// build was configured from (when it was a git checkout) and the build type.
std::string VersionText();

// A command's description up to its first colon or semicolon: the manual page's NAME line
// and the short usage.
std::string Summary(const CLI::App& command);

struct CommandLine {
    CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // The commands, in the order --help lists them.
    std::vector<const CLI::App*> commands() const;
    // What `hushwell` alone prints: how to call it and each command's summary.
    std::string shortUsage() const;

    ProcessOptions processOptions;
    InfoOptions infoOptions;
    GraphOptions graphOptions;
    EditOptions editOptions;
    hwlive::LiveOptions liveOptions;
    AnalyzeOptions analyzeOptions;
    CLI::App app;
    CLI::App* process;
    CLI::App* info;
    CLI::App* graph;
    CLI::App* edit;
    CLI::App* live;
    CLI::App* analyze;
};

} // namespace hwcli
