/*
 * Writes one roff manual page, for the program when the command is null and for a subcommand
 * otherwise. ManualPage adds the sections in order, taking options and descriptions from the CLI11
 * tree and examples, files and exit statuses from CommandNotes. Text passes through Roff or Quoted
 * on its way in, while the macros and font changes around it are written raw. Text must be escaped
 * exactly once, because a second pass would turn the backslashes of the first into visible ones.
 */
#include "ManualPage.h"

#include "CommandLine.h"
#include "CommandNotes.h"

#include <cctype>
#include <sstream>

namespace hwdocs {
namespace {

// Backslashes and hyphens as roff wants them.
std::string Escape(const std::string& text) {
    // A bare hyphen may be set as a typographic one, and options copied from the page would then
    // not work; \- stays a plain minus.
    std::string out;
    for (char c : text)
        out += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// Running text: escaped, each sentence on a line of its own, lines kept within 80 columns,
// and a line that would start with a control character guarded.
std::string Roff(const std::string& text) {
    const std::string plain = Escape(text);
    std::string escaped;
    // A space becomes a line break only between a period and a capital, so "done. Then" is split
    // but "e.g. this" is not.
    for (std::size_t i = 0; i < plain.size(); ++i)
        escaped += plain[i] == ' ' && i > 0 && plain[i - 1] == '.' && i + 1 < plain.size() &&
                           std::isupper(static_cast<unsigned char>(plain[i + 1]))
                       ? '\n'
                       : plain[i];
    constexpr std::size_t kWidth = 79;
    std::string out;
    std::istringstream lines(escaped);
    for (std::string line; std::getline(lines, line);) {
        while (true) {
            // Looks for the last space at or before column 79, which leaves a piece of at most 79
            // characters.
            std::size_t cut = line.size() > kWidth ? line.rfind(' ', kWidth) : std::string::npos;
            // With no usable space, a long word stays whole and the cut moves to the first space
            // after it. A cut at 0 is rejected because it would write an empty line, which roff
            // shows as a gap.
            if (cut == std::string::npos || cut == 0) cut = line.find(' ', kWidth);
            const std::string piece = line.size() > kWidth ? line.substr(0, cut) : line;
            // roff reads a line starting with . or ' as a request and would drop the text; \& has
            // no width and prevents that.
            if (piece[0] == '.' || piece[0] == '\'') out += "\\&";
            out += piece + "\n";
            if (line.size() <= kWidth || cut == std::string::npos) break;
            // Skips the space at the cut, whose place the line break takes.
            line = line.substr(cut + 1);
        }
    }
    // Without the last newline the result can also stand inside a line, such as between font
    // changes or after a macro; callers add their own.
    if (!out.empty()) out.pop_back();
    return out;
}

// A macro's argument, in quotes.
std::string Quoted(const std::string& text) {
    // A bare double quote would end the macro's argument, so it becomes \(dq. Escape runs first,
    // so the backslash added here is not escaped again.
    std::string out;
    for (char c : Escape(text))
        out += c == '"' ? std::string("\\(dq") : std::string(1, c);
    return "\"" + out + "\"";
}

// A description as a sentence.
std::string Sentence(const std::string& text) {
    // Adds the period only when the text lacks one, so descriptions may be written either way.
    return Roff(text) + (!text.empty() && text.back() == '.' ? "" : ".");
}

std::string PageName(const CLI::App* command) {
    return command ? "hushwell-" + command->get_name() : "hushwell";
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "\fB\-j\fR, \fB\-\-jobs\fR \fIN\fR", or "\fIFILE\fR..." for a positional.
std::string OptionHeading(const CLI::Option& o) {
    // Names and type are escaped one by one, since the \f font changes around them must keep their
    // backslashes. Only positionals show "..." for several values.
    std::string type = o.get_type_name();
    const bool many = o.get_items_expected_max() > 1;
    if (!o.nonpositional()) return "\\fI" + Roff(type) + "\\fR" + (many ? "..." : "");
    std::string heading;
    for (const std::string& s : o.get_snames())
        heading += (heading.empty() ? "" : ", ") + ("\\fB\\-" + Roff(s) + "\\fR");
    for (const std::string& l : o.get_lnames())
        heading += (heading.empty() ? "" : ", ") + ("\\fB\\-\\-" + Roff(l) + "\\fR");
    if (o.get_items_expected_max() > 0) heading += " \\fI" + Roff(type) + "\\fR";
    return heading;
}

// The options as --help lists them: positionals first, then the rest in order.
std::vector<const CLI::Option*> ListedOptions(const CLI::App& app) {
    std::vector<const CLI::Option*> listed;
    // Two passes over the same list keep the declared order within each group. The test holds when
    // nonpositional() differs from the pass: false in the first, true in the second.
    for (bool positional : {true, false})
        for (const CLI::Option* o : app.get_options())
            if (!o->get_group().empty() && o->nonpositional() != positional) listed.push_back(o);
    return listed;
}

std::string Synopsis(const CLI::App& program, const CLI::App* command) {
    if (!command) {
        std::string text;
        for (const CLI::App* c : program.get_subcommands({}))
            text += ".B hushwell " + c->get_name() + "\n[\\fIOPTIONS\\fR]\n.br\n";
        return text + ".B hushwell\n\\fB\\-V\\fR | \\fB\\-\\-version\\fR\n";
    }
    std::string text = ".B hushwell " + command->get_name() + "\n[\\fIOPTIONS\\fR]";
    // Brackets mark a positional that may be left out; a required one stands bare.
    for (const CLI::Option* o : ListedOptions(*command))
        if (!o->nonpositional())
            text += o->get_required() ? " " + OptionHeading(*o) : " [" + OptionHeading(*o) + "]";
    return text + "\n";
}

std::string SeeAlso(const CLI::App& program, const CLI::App* command) {
    std::vector<std::string> pages;
    if (command) pages.push_back("hushwell");
    // Leaves out the page being written. On the program's page the command is null, which equals
    // no subcommand, so all are listed.
    for (const CLI::App* c : program.get_subcommands({}))
        if (c != command) pages.push_back(PageName(c));
    std::string text;
    // .BR alternates bold and roman, so the name is bold and "(1)," is not; the last entry has no
    // comma.
    for (std::size_t i = 0; i < pages.size(); ++i)
        text += ".BR " + Roff(pages[i]) + " (1)" + (i + 1 < pages.size() ? "," : "") + "\n";
    return text;
}

} // namespace

std::string PageFileName(const CLI::App* command) {
    return PageName(command) + ".1";
}

std::string ManualPage(const CLI::App& program, const CLI::App* command, const PageIdentity& id) {
    const CLI::App& app = command ? *command : program;
    const std::string name = PageName(command);
    std::string page = ".\\\" Written by the build from hushwell's command line; edit the "
                       "options there.\n";
    // An empty date is still written as "", because .TH reads its arguments by position and the
    // version would otherwise move into the date's place.
    page += ".TH " + Roff(Upper(name)) + " 1 " + (id.date.empty() ? "\"\"" : id.date) +
            " \"hushwell " + id.version + "\" \"User Commands\"\n";
    // Names and options read as typed: not hyphenated, nor spread to the margin.
    page += ".nh\n.ad l\n";
    // The NAME line reads "name \- summary", the form that whatis and apropos index, with the
    // summary starting in lower case.
    std::string summary = command ? hwcli::Summary(*command) : "reduce the vocal of a stereo mix";
    summary[0] = char(std::tolower(static_cast<unsigned char>(summary[0])));
    page += ".SH NAME\n" + Roff(name + " - " + summary) + "\n";
    page += ".SH SYNOPSIS\n" + Synopsis(program, command);
    page += ".SH DESCRIPTION\n" + Sentence(app.get_description()) + "\n";
    if (!command) {
        page += ".SS Commands\n";
        // Each summary runs on into the reference, as in "...; see hushwell-info (1).", which is
        // why "; see" is joined before the text is wrapped.
        for (const CLI::App* c : program.get_subcommands({}))
            page += ".TP\n.B " + c->get_name() + "\n" + Roff(hwcli::Summary(*c) + "; see") +
                    "\n.BR " + Roff(PageName(c)) + " (1).\n";
    }
    page += ".SH OPTIONS\n";
    for (const CLI::Option* o : ListedOptions(app))
        page += ".TP\n" + OptionHeading(*o) + "\n" + Sentence(o->get_description()) + "\n";

    // The empty name selects the general notes, for the program's own page.
    const CommandNotes notes = NotesFor(command ? command->get_name() : "");
    page += ".SH EXAMPLES\n";
    for (const Example& e : notes.examples)
        page += ".TP\n.B " + Quoted(e.line) + "\n" + Roff(e.what) + "\n";
    page += ".SH EXIT STATUS\n";
    for (const ExitStatus& s : ExitStatuses())
        page += ".TP\n.B " + Roff(s.status) + "\n" + Roff(s.meaning) + "\n";
    page += ".SH FILES\n";
    for (const FileNote& f : notes.files)
        page += ".TP\n.I " + Roff(f.path) + "\n" + Roff(f.what) + "\n";
    page += ".SH SEE ALSO\n" + SeeAlso(program, command);
    return page;
}

} // namespace hwdocs
