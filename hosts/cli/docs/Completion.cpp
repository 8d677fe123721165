#include "Completion.h"

#include "AudioFile.h"
#include "CommandNotes.h"

#include <sstream>

namespace hwdocs {
namespace {

std::string Join(const std::vector<std::string>& words, const char* between) {
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : between) + w;
    return text;
}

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
    for (std::string n; std::getline(list, n, ',');)
        names.push_back(n.substr(n.find_first_not_of(' ')));
    return names;
}

// The shell code that completes one kind of word, ending the function.
std::string Action(WordKind kind) {
    switch (kind) {
    case WordKind::AnyFile:
        return "_filedir";
    case WordKind::Directory:
        return "_filedir -d";
    case WordKind::AudioFile:
        return "_filedir '" + Join(hwcli::OutputTypes(), "|") + "'";
    case WordKind::PngFile:
        return "_filedir png";
    case WordKind::StateFile:
        return "_filedir plist";
    case WordKind::Preset:
        return "_hushwell_offer presets \"\"";
    case WordKind::Parameter:
        return "_hushwell_offer parameters =";
    case WordKind::SampleFormat:
        return "COMPREPLY=($(compgen -W '" + Join(SampleFormats(), " ") + "' -- \"$cur\"))";
    case WordKind::OutputType:
        return "COMPREPLY=($(compgen -W '" + Join(hwcli::OutputTypes(), " ") + "' -- \"$cur\"))";
    case WordKind::None:
        break;
    }
    return ":";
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
        _hushwell_names[$key]=$("$2" "${args[@]}" 2>/dev/null | awk -v want="$1" '
            /^Parameters/ { section = "parameters"; next }
            /^Factory presets:/ { section = "presets"; next }
            /^$/ || /^Current preset/ { section = ""; next }
            section == want && /^ +[0-9]+  / {
                sub(/^ +[0-9]+  /, ""); sub(/  .*/, ""); print; next }
            section == want && /^ +also called "/ {
                sub(/^ +also called "/, ""); sub(/"$/, ""); print }')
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

} // namespace

std::string BashCompletion(const CLI::App& program) {
    std::string script = "# bash completion for hushwell, written by the build from its command "
                         "line.\n\n";
    script += kHelpers;
    std::vector<std::string> commands;
    for (const CLI::App* c : program.get_subcommands({}))
        commands.push_back(c->get_name());
    std::vector<std::string> programOptions;
    for (const CLI::Option* o : program.get_options())
        for (const std::string& n : OptionNames(*o))
            programOptions.push_back(n);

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
        std::string positional = ":";
        for (const CLI::Option* o : c->get_options()) {
            if (o->get_group().empty()) continue;
            const WordKind kind = KindOf(c->get_name(), *o);
            if (!o->nonpositional()) {
                positional = Action(kind);
                continue;
            }
            const std::vector<std::string> own = OptionNames(*o);
            names.insert(names.end(), own.begin(), own.end());
            if (o->get_items_expected_max() > 0)
                values += "        " + Join(own, "|") + ") " + Action(kind) + "; return ;;\n";
        }
        script += "    " + c->get_name() + ")\n        options='" + Join(names, " ") + "'\n";
        // An option's value, else an option, else the command's own arguments.
        script += "        case $prev in\n" + values + "        esac\n";
        script += "        [[ $cur == -* ]] && COMPREPLY=($(compgen -W \"$options\" -- \"$cur\")) "
                  "&& return\n";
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

} // namespace hwdocs
