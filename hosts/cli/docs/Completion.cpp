/*
 * Turns the CLI11 command tree into two shell scripts, one for bash and one for zsh. For each
 * visible option, KindOf decides what its value is and ActionsFor gives the shell code that
 * completes it, so both scripts offer the same kinds of word. Fixed shell text holds the helpers,
 * which run `info` while completing and pick names out of its listing with one awk program shared
 * by both. The generated text is placed inside single quotes in many spots, which limits what
 * names and awk code may contain.
 */
#include "Completion.h"

#include "AudioFile.h"
#include "CommandLine.h"
#include "CommandNotes.h"

#include <sstream>

namespace hwdocs {
namespace {

// The separator is added only once there is text before it, so an empty list gives "" and a single
// word stands alone.
std::string Join(const std::vector<std::string>& words, const char* between) {
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : between) + w;
    return text;
}

// CLI11 keeps names without their dashes, so they are put back here, short names first: -j, then
// --jobs. A positional has neither kind and gives an empty list.
std::vector<std::string> OptionNames(const CLI::Option& o) {
    std::vector<std::string> names;
    for (const std::string& s : o.get_snames())
        names.push_back("-" + s);
    for (const std::string& l : o.get_lnames())
        names.push_back("--" + l);
    return names;
}

std::vector<std::string> SampleFormats() {
    std::vector<std::string> names;
    std::istringstream list(hwcli::SampleFormatNames()); // "pcm8, pcm16, ..."
    // Splits at the commas and drops the spaces after them. Each item must hold a name: for one of
    // spaces alone, find_first_not_of returns npos and substr throws.
    for (std::string n; std::getline(list, n, ',');)
        names.push_back(n.substr(n.find_first_not_of(' ')));
    return names;
}

// The shell code that completes one kind of word, for each shell.
struct Actions {
    // The bash text is a command run inside the completion function; the zsh text is the action
    // field of an _arguments spec.
    std::string bash, zsh;
};
Actions ActionsFor(WordKind kind) {
    // For a fixed set of words. They land between single quotes and are split at spaces, so a word
    // may contain neither.
    auto words = [](const std::vector<std::string>& w) -> Actions {
        return {"COMPREPLY=($(compgen -W '" + Join(w, " ") + "' -- \"$cur\"))",
                "(" + Join(w, " ") + ")"};
    };
    // Both shells match the extensions in any case.
    auto files = [](const std::string& extensions) -> Actions {
        // Both shells separate alternatives with |, so one string such as wav|flac serves both.
        // The zsh pattern uses double quotes because the whole spec is already in single quotes.
        return {"_filedir '" + extensions + "'", "_files -g \"*.(#i)(" + extensions + ")(-.)\""};
    };
    switch (kind) {
    case WordKind::AnyFile:
        return {"_filedir", "_files"};
    case WordKind::Directory:
        return {"_filedir -d", "_files -/"};
    case WordKind::AudioFile:
        // Audio arguments, inputs included, are offered by the extensions of the output types.
        return files(Join(hwcli::OutputTypes(), "|"));
    case WordKind::PngFile:
        return files("png");
    case WordKind::StateFile:
        return files("plist");
    case WordKind::Preset:
        return {"_hushwell_offer presets \"\"", "_hushwell_names presets"};
    case WordKind::Parameter:
        // The = is appended to each name, and the helper then suppresses the space after it, so
        // the value can be typed straight on. Presets pass an empty suffix and get the usual
        // space.
        return {"_hushwell_offer parameters =", "_hushwell_names parameters"};
    case WordKind::SampleFormat:
        return words(SampleFormats());
    case WordKind::OutputType:
        return words(hwcli::OutputTypes());
    case WordKind::None:
        break;
    }
    // The : does nothing in bash, and BashCompletion also compares against it to see that a
    // positional has nothing to offer. In zsh a single space means that an argument is expected
    // but cannot be completed.
    return {":", " "};
}

// The names info lists: "parameters" (names and their other names) or "presets", one a line.
// Asked of the program being completed, once for each program and component.
const char* kHelpers =
    R"(# The names `info` lists, one a line: $1 is parameters or presets, $2 the program, $3 the
# component (or empty). Asked once for each program and component.
declare -gA _hushwell_names=()
_hushwell_names() {
    local key="$1|$2|$3"
    if [[ -z ${_hushwell_names[$key]+set} ]]; then
        local -a args=(info)
        [[ -n $3 ]] && args+=(--component "$3")
        _hushwell_names[$key]=$("$2" "${args[@]}" 2>/dev/null | awk -v want="$1" '__AWK__')
    fi
    printf '%s\n' "${_hushwell_names[$key]}"
}

# Offers the names of $1 that begin with the word being completed (in any case), quoted for
# the shell, each followed by $2.
_hushwell_offer() {
    local kind=$1 suffix=$2 typed=$cur name component="" i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == --component ]] && component=${words[i + 1]}
    done
    # The word as the shell will read it (Vocal\ Re is Vocal Re), without evaluating it.
    typed=${typed#[\"\']}
    typed=${typed//\\/}
    while IFS= read -r name; do
        [[ -n $name && ${name,,} == "${typed,,}"* ]] && COMPREPLY+=("$(printf '%q' "$name")$suffix")
    done < <(_hushwell_names "$kind" "${words[0]}" "$component")
    [[ -n $suffix ]] && compopt -o nospace
}
)";

// Picks the names out of info's listing: "parameters" (names and their other names) or
// "presets", one a line. For both shells.
const char* kInfoNames = R"(
            /^Parameters/ { section = "parameters"; next }
            /^Factory presets:/ { section = "presets"; next }
            /^$/ || /^Current preset/ { section = ""; next }
            section == want && /^ +[0-9]+  / {
                sub(/^ +[0-9]+  /, ""); sub(/  .*/, ""); print; next }
            section == want && /^ +also called "/ {
                sub(/^ +also called "/, ""); sub(/"$/, ""); print })";

// For zsh's _arguments: a description's first sentence, with the brackets and colons that
// the spec reads escaped, inside single quotes.
std::string ZshDescription(const std::string& text) {
    // Without a ". " find returns npos and the whole text is kept. "Set it. More." gives "Set it",
    // while "Set it." keeps its period.
    std::string first = text.substr(0, text.find(". "));
    std::string out;
    for (char c : first) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added, and the string opened again.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out;
}

// One _arguments spec for each name of each option, and one for the command's own arguments.
std::string ZshSpecs(const CLI::App& app, const std::string& command, const std::string& indent) {
    // Every spec ends with a space, a backslash and a newline, so that specs can be chained;
    // ZshCompletion depends on exactly these three characters when it ends a list.
    std::string specs;
    for (const CLI::Option* o : app.get_options()) {
        // CLI11 hides an option by giving it an empty group; the completion leaves it out as the
        // help does.
        if (o->get_group().empty()) continue;
        const WordKind kind = KindOf(command, *o);
        // The message and action fields of the spec: the type name is what zsh shows as the
        // description of the value.
        const std::string value = ":" + o->get_type_name() + ":" + ActionsFor(kind).zsh;
        if (!o->nonpositional()) {
            // A leading * lets the spec match any number of arguments, as for a list of input
            // files.
            specs += indent + "'" + (o->get_items_expected_max() > 1 ? "*" : "") + value + "' \\\n";
            continue;
        }
        const std::vector<std::string> names = OptionNames(*o);
        // --set, given once for each parameter.
        const bool repeated = o->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
        // The names in parentheses are no longer offered once this one is on the line, so after -j
        // neither -j nor --jobs comes up again. A repeatable option gets * instead.
        const std::string exclusive = repeated ? "*" : "(" + Join(names, " ") + ")";
        // Help and version end the run, so "(- *)" stops zsh from offering anything after them.
        const bool ends = o == app.get_help_ptr() || o == app.get_version_ptr();
        for (const std::string& n : names)
            specs += indent + "'" + (ends ? "(- *)" : exclusive) + n + "[" +
                     ZshDescription(o->get_description()) + "]" +
                     (o->get_items_expected_max() > 0 ? value : "") + "' \\\n";
    }
    return specs;
}

} // namespace

std::string BashCompletion(const CLI::App& program) {
    std::string script = "# bash completion for hushwell, written by the build from its command "
                         "line.\n\n";
    std::string helpers = kHelpers;
    // The placeholder is seven characters long and must be present in kHelpers, or replace would
    // throw. It sits between single quotes in the script, so kInfoNames may not contain one.
    helpers.replace(helpers.find("__AWK__"), 7, kInfoNames);
    script += helpers;
    std::vector<std::string> commands;
    // The empty filter makes CLI11 return every subcommand; calling it without an argument would
    // give only those parsed from a command line.
    for (const CLI::App* c : program.get_subcommands({}))
        commands.push_back(c->get_name());
    std::vector<std::string> programOptions;
    for (const CLI::Option* o : program.get_options())
        for (const std::string& n : OptionNames(*o))
            programOptions.push_back(n);

    // "-n =" keeps = from splitting words, so Target=3500 reaches the function as one word. The
    // raw string is interrupted to insert the commands and the program's own options, which are
    // offered until a command has been typed.
    script += R"(
_hushwell() {
    local cur prev words cword
    _init_completion -n = || return
    # The command is the first word that is not an option: the program's own take no value.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} != -* ]] && command=${words[i]} && break
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W ')" +
              Join(commands, " ") + " " + Join(programOptions, " ") + R"(' -- "$cur"))
        return
    fi
    local options
    case $command in
)";
    for (const CLI::App* c : program.get_subcommands({})) {
        std::vector<std::string> names;
        std::string values;
        // Stays : for a command without positionals. With several, the last one listed decides.
        std::string positional = ":";
        for (const CLI::Option* o : c->get_options()) {
            if (o->get_group().empty()) continue;
            const WordKind kind = KindOf(c->get_name(), *o);
            if (!o->nonpositional()) {
                positional = ActionsFor(kind).bash;
                continue;
            }
            const std::vector<std::string> own = OptionNames(*o);
            names.insert(names.end(), own.begin(), own.end());
            // Flags take no value and get no case entry, so the word after a flag is completed
            // like any other. An entry looks like "-j|--jobs) :; return ;;", where the return
            // keeps options from being offered as the value.
            if (o->get_items_expected_max() > 0)
                values +=
                    "        " + Join(own, "|") + ") " + ActionsFor(kind).bash + "; return ;;\n";
        }
        script += "    " + c->get_name() + ")\n        options='" + Join(names, " ") + "'\n";
        // An option's value, else an option, else the command's own arguments.
        script += "        case $prev in\n" + values + "        esac\n";
        script += "        [[ $cur == -* ]] && COMPREPLY=($(compgen -W \"$options\" -- \"$cur\")) "
                  "&& return\n";
        // With nothing to offer for a positional, the options are listed even before a dash is
        // typed.
        script += positional == ":" ? "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
                                    : "        " + positional + "\n";
        script += "        ;;\n";
    }
    script += R"(    esac
} &&
    complete -F _hushwell hushwell
)";
    return script;
}

std::string ZshCompletion(const CLI::App& program) {
    std::string script = "#compdef hushwell\n# zsh completion for hushwell, written by the build "
                         "from its command line.\n\n";
    // The raw string needs the delimiter zsh because the script itself contains a parenthesis
    // followed by a double quote, which would end a plain one. The awk program is spliced in
    // between single quotes, as in the bash helper. No cache is kept here: `info` runs at each
    // completion of a name.
    script +=
        R"zsh(# The names `info` lists (parameters or presets, the last argument; _arguments puts
# compadd's options before it), from the program being completed ($hushwell, set by
# _hushwell) and the component the line names.
_hushwell_names() {
    local kind=${@[-1]}
    local -a args names
    args=(info)
    [[ -n ${opt_args[--component]} ]] && args+=(--component ${(Q)opt_args[--component]})
    names=(${(f)"$($hushwell $args 2>/dev/null | awk -v want=$kind ')zsh" +
        std::string(kInfoNames) + R"zsh(')"})
    if [[ $kind == parameters ]]; then
        compadd "${@[1,-2]}" -S = -M 'm:{a-z}={A-Z}' -a names
    else
        compadd "${@[1,-2]}" -M 'm:{a-z}={A-Z}' -a names
    fi
}

_hushwell() {
    local curcontext=$curcontext state line hushwell=${(Q)words[1]}
    typeset -A opt_args
    _arguments -C \
)zsh";
    // These specs end in a continuation, so they join the two lines added next, the last of which
    // closes the call without one.
    script += ZshSpecs(program, "", "        ");
    // The first word sets the state "command" and the rest "argument". The double colon narrows
    // $words to the remaining arguments, so $words[1] is then the command's name.
    script += "        '1:command:->command' \\\n        '*::argument:->argument'\n";
    script += "    case $state in\n    command)\n        local -a commands\n        commands=(\n";
    // _describe splits each entry at its first unescaped colon into name and description, hence
    // the escaping in ZshDescription.
    for (const CLI::App* c : program.get_subcommands({}))
        script +=
            "            '" + c->get_name() + ":" + ZshDescription(hwcli::Summary(*c)) + "'\n";
    script += "        )\n        _describe -t commands command commands\n        ;;\n";
    script += "    argument)\n        curcontext=${curcontext%:*:*}:hushwell-$words[1]:\n";
    script += "        case $words[1] in\n";
    for (const CLI::App* c : program.get_subcommands({})) {
        script += "        " + c->get_name() + ")\n            _arguments \\\n";
        script += ZshSpecs(*c, c->get_name(), "                ");
        // Removes the space, backslash and newline. A command with no visible options works too,
        // since "_arguments" was written with the same ending.
        script.erase(script.size() - 3); // the last continuation
        script += "\n            ;;\n";
    }
    // zsh autoloads the file as the function's body, so on first use it has to call the function
    // it has just defined.
    script += "        esac\n        ;;\n    esac\n}\n\n_hushwell \"$@\"\n";
    return script;
}

} // namespace hwdocs
