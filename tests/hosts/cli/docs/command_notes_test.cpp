// The pages' examples and exit statuses, against the command line and the README.
#include "CommandLine.h"
#include "CommandNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace hwdocs;

namespace {

// The words of the example's hushwell command as a shell would pass them (double quotes
// only), up to a pipe or a redirection.
std::vector<std::string> HushwellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    // The appended space closes the last word, which would otherwise still sit in `word` when the
    // loop ends.
    for (char c : line + " ") {
        if (c == '"') {
            quoted = !quoted;
            // A quote starts a word even with nothing inside it, so "" gives an empty word, as in
            // a shell.
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    auto start = std::find(words.begin(), words.end(), "hushwell");
    if (start == words.end()) return {};
    // The search begins at hushwell itself, so a command that feeds it through a pipe is left out.
    // A pipe or redirection ends the words when it stands as a word of its own.
    auto end = std::find_if(start, words.end(),
                            [](const std::string& w) { return w == "|" || w == ">" || w == "<"; });
    return {start, end};
}

// A string of spaces comes out empty: the first erase takes everything, and npos + 1 wraps to 0 in
// the second.
std::string Trim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

} // namespace

TEST(CommandNotes, EveryExampleIsACommandLineItsCommandTakes) {
    hwcli::CommandLine names;
    // The empty name asks for the program's own page, whose examples may use whichever command
    // they like.
    std::vector<std::string> pages{""};
    for (const CLI::App* c : names.commands())
        pages.push_back(c->get_name());
    for (const std::string& page : pages) {
        const CommandNotes notes = NotesFor(page);
        EXPECT_FALSE(notes.examples.empty()) << page;
        EXPECT_FALSE(notes.files.empty()) << page;
        for (const Example& e : notes.examples) {
            std::vector<std::string> words = HushwellWords(e.line);
            ASSERT_GE(words.size(), 2u) << e.line;
            // A fresh command line for each, as the program has.
            hwcli::CommandLine line;
            // CLI11 takes a vector of arguments last first and without the program's name.
            // hushwell info --rate 96000 becomes 96000, --rate, info; the - 1 drops hushwell.
            std::vector<std::string> reversed(words.rbegin(), words.rend() - 1);
            EXPECT_NO_THROW(line.app.parse(reversed)) << e.line;
            if (!page.empty()) {
                EXPECT_EQ(words[1], page) << e.line;
            }
        }
    }
}

TEST(CommandNotes, ExitStatusesAreTheReadmeTable) {
    std::ifstream readme(HW_TEST_README);
    ASSERT_TRUE(readme) << HW_TEST_README;
    std::vector<ExitStatus> table;
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        // A deeper heading, starting with ###, does not match and leaves the section open.
        if (line.rfind("## ", 0) == 0) inSection = line == "## Exit status";
        if (!inSection || line.rfind("| ", 0) != 0) continue;
        // Without its leading bar, "| 0 | done |" splits into " 0 " and " done ".
        std::istringstream cells(line.substr(1));
        std::string status, meaning;
        std::getline(cells, status, '|');
        std::getline(cells, meaning, '|');
        std::erase(meaning, '`');
        status = Trim(status);
        if (status != "status") table.push_back({status, Trim(meaning)});
    }
    const std::vector<ExitStatus> pages = ExitStatuses();
    // The loop indexes both lists by the table's size, so a difference in length has to end the
    // test here.
    ASSERT_EQ(table.size(), pages.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(pages[i].status, table[i].status);
        EXPECT_EQ(pages[i].meaning, table[i].meaning);
    }
}
