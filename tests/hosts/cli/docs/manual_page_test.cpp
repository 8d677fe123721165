// The roff writer on texts that would read as roff: they come out as the text they are.
#include "ManualPage.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace hwdocs;

namespace {

// The page as groff lays it out in plain ASCII, and what groff warned of.
std::string Render(const std::string& page) {
    hwtest::TempDir dir;
    const std::string path = dir.write("probe.1", page);
    std::string text;
    std::FILE* pipe =
        ::popen(("groff -man -Tascii -P-c -P-b -P-u -ww " + path + " 2>&1").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    ::pclose(pipe);
    return text;
}

// Layout aside: the words, one space between each.
std::string Words(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c == ' ' || c == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    return out;
}

} // namespace

TEST(ManualPage, TextThatReadsAsRoffStaysText) {
    CLI::App program("the program");
    // Words that break the lines before a period and a quote, a backslash, and hyphens.
    auto words = [](int count) {
        std::string text = "abcd";
        for (int i = 1; i < count; ++i)
            text += " abcd";
        return text;
    };
    CLI::App* probe = program.add_subcommand(
        "probe", "Probe things. Abcd " + words(15) + " .TH would end the page " + words(10) +
                     " 'quoted starts a line; a back\\slash and a well-known --long-name");
    std::string value;
    probe->add_option("--long-name", value, "Takes a value. 'Single quotes' too")
        ->type_name("VALUE");
    const std::string page = ManualPage(program, probe, {"9.9.9", "2026-01-02"});
    const std::string text = Words(Render(page));
    for (const char* expected :
         {"abcd abcd .TH would end the page abcd", "abcd 'quoted starts a line;",
          "a back\\slash and a well-known --long-name", "--long-name VALUE",
          "Takes a value. 'Single quotes' too.", "hushwell-probe - probe things",
          "hushwell probe [OPTIONS]", "hushwell 9.9.9", "2026-01-02"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
}
