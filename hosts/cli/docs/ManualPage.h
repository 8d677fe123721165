// The manual pages, in roff with the man macros, written from the command line's own tree.
#pragma once
#include <CLI/CLI.hpp>

#include <string>

namespace hwdocs {

struct PageIdentity {
    std::string version; // "1.0.0"
    std::string date;    // YYYY-MM-DD, or empty
};

// hushwell(1) for the whole program (command null), or hushwell-COMMAND(1).
std::string ManualPage(const CLI::App& program, const CLI::App* command, const PageIdentity& id);

// The page's file name: "hushwell.1", "hushwell-process.1".
std::string PageFileName(const CLI::App* command);

} // namespace hwdocs
