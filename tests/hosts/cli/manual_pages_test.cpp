// The manual pages against the program: each page names the options --help names, and
// `hushwell` alone and --version say what they should.
#include "cli_harness.h"
#include "hushwell_Identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace hwtest;

namespace {

// The lines of a section: from "Heading:" (--help) or "HEADING" (a rendered page) to the
// next heading.
std::vector<std::string> Section(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ' ')
            inside = line == heading;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

bool IndentedBy(const std::string& line, std::size_t indent) {
    return line.size() > indent && line.find_first_not_of(' ') == indent;
}

// --help's: the first word of each entry, "-j,--jobs" split at its commas.
std::set<std::string> HelpNames(const std::vector<std::string>& lines) {
    std::set<std::string> names;
    for (const std::string& line : lines) {
        if (!IndentedBy(line, 2)) continue;
        std::istringstream parts(line.substr(2, line.find(' ', 2) - 2));
        for (std::string p; std::getline(parts, p, ',');)
            names.insert(p);
    }
    return names;
}

// A rendered page's: the options each entry of OPTIONS starts with ("-j, --jobs N").
std::set<std::string> PageOptions(const std::vector<std::string>& lines) {
    std::set<std::string> names;
    for (const std::string& line : lines) {
        if (!IndentedBy(line, 7) || line[7] != '-') continue;
        std::istringstream words(line.substr(7));
        for (std::string w; words >> w;) {
            const bool more = w.back() == ',';
            if (more) w.pop_back();
            names.insert(w);
            if (!more) break;
        }
    }
    return names;
}

RunResult RenderPage(const std::string& page) {
    return RunCommand(
        {"/usr/bin/env", "MANWIDTH=200", "man", "-l", std::string(HW_TEST_DOCS) + "/man1/" + page});
}

} // namespace

// Entries of a rendered OPTIONS section that are arguments, not options ("FILE...").
std::size_t PageArguments(const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return IndentedBy(line, 7) && line[7] != '-';
    });
}

TEST(ManualPages, NameTheOptionsHelpNames) {
    RunResult top = RunHushwell({"--help"});
    ASSERT_EQ(top.status, 0) << top.err;
    const std::set<std::string> commands = HelpNames(Section(top.out, "Subcommands:"));
    EXPECT_EQ(commands,
              (std::set<std::string>{"process", "info", "graph", "edit", "live", "analyze"}));
    std::vector<std::string> pages{""};
    pages.insert(pages.end(), commands.begin(), commands.end());
    for (const std::string& command : pages) {
        SCOPED_TRACE(command.empty() ? "hushwell" : command);
        RunResult help = command.empty() ? top : RunHushwell({command, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        RunResult page = RenderPage(command.empty() ? "hushwell.1" : "hushwell-" + command + ".1");
        ASSERT_EQ(page.status, 0) << page.err;
        const std::vector<std::string> options = Section(page.out, "OPTIONS");
        const std::set<std::string> helpOptions = HelpNames(Section(help.out, "Options:"));
        EXPECT_GE(helpOptions.size(), 2u); // -h and --help at least
        EXPECT_EQ(PageOptions(options), helpOptions);
        EXPECT_EQ(PageArguments(options), HelpNames(Section(help.out, "Positionals:")).size());
        for (const char* section :
             {"NAME", "SYNOPSIS", "DESCRIPTION", "EXAMPLES", "EXIT STATUS", "FILES"})
            EXPECT_FALSE(Section(page.out, section).empty()) << section;
        if (command.empty()) {
            // The commands, listed under DESCRIPTION's Commands.
            std::set<std::string> listed;
            bool inCommands = false;
            for (const std::string& line : Section(page.out, "DESCRIPTION")) {
                inCommands |= line == "   Commands";
                if (inCommands && IndentedBy(line, 7))
                    listed.insert(line.substr(7, line.find(' ', 7) - 7));
            }
            EXPECT_EQ(listed, commands);
        }
    }
}

TEST(Commands, AloneItPrintsAShortUsageAsABadCommandLine) {
    RunResult r = RunHushwell({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    for (const char* command : {"process", "info", "graph", "edit", "live"})
        EXPECT_NE(r.err.find("\n  " + std::string(command) + " "), std::string::npos)
            << command << "\n"
            << r.err;
    // Refused as any bad command line is, then the usage.
    EXPECT_EQ(r.err.rfind("hushwell: no command given\nusage: hushwell COMMAND", 0), 0u) << r.err;
}

TEST(Commands, VersionNamesTheBuild) {
    RunResult longForm = RunHushwell({"--version"});
    RunResult shortForm = RunHushwell({"-V"});
    ASSERT_EQ(longForm.status, 0);
    EXPECT_EQ(shortForm.status, 0);
    EXPECT_EQ(shortForm.out, longForm.out);
    EXPECT_EQ(longForm.out.rfind("hushwell " HW_VERSION_STRING "\n", 0), 0u) << longForm.out;
    EXPECT_NE(longForm.out.find("component " HW_BUNDLE_IDENTIFIER " " HW_VERSION_STRING),
              std::string::npos)
        << longForm.out;
    EXPECT_NE(longForm.out.find("\nbuild " HW_TEST_BUILD_TYPE "\n"), std::string::npos)
        << longForm.out;
}
