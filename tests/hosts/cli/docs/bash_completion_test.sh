#!/usr/bin/env bash
# The bash completion the build wrote, in a non-interactive bash with bash-completion: for
# each line typed, what the completion function offers. Preset and parameter names come from
# the program itself (`hushwell info`), run as the line's first word.
set -uo pipefail
script=$1
hushwell=$2
source /usr/share/bash-completion/bash_completion
source "$script"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.wav b.FLAC c.txt d.plist e.png f.opus
mkdir sub

failures=0
# complete WORD... : the words as bash splits the line (at COMP_WORDBREAKS, so PARAM=VALUE
# is three words), the last one the word being completed.
complete_line() {
    COMP_WORDS=("$hushwell" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _hushwell 2>/dev/null
}
# expect "WORDS" "OFFERED..." [-- "NOT OFFERED..."]: each offered exactly, in any order.
expect() {
    # Split at spaces but "\ ", which stays in the word as the shell leaves it.
    local -a line
    local typed=${1//\\ /$'\001'}
    read -r -a line <<<"$typed"
    line=("${line[@]//$'\001'/\\ }")
    [[ $1 == *' ' ]] && line+=("")
    local text=$1
    shift
    complete_line "${line[@]}"
    local want=() refuse=() seen=0 w
    for w; do
        if [[ $w == -- ]]; then seen=1; elif ((seen)); then refuse+=("$w"); else want+=("$w"); fi
    done
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    for w in "${want[@]}"; do
        grep -Fxq -- "$w" <<<"$got" || { echo "'$text': no '$w' in: ${COMPREPLY[*]}"; failures=$((failures + 1)); }
    done
    for w in "${refuse[@]}"; do
        grep -Fxq -- "$w" <<<"$got" && { echo "'$text': offered '$w'"; failures=$((failures + 1)); }
    done
    if ((${#refuse[@]} == 0 && ${#COMPREPLY[@]} != ${#want[@]})); then
        echo "'$text': offered ${COMPREPLY[*]}, wanted ${want[*]}"
        failures=$((failures + 1))
    fi
}
# A line ending in a space completes an empty word.
expect " " process info graph edit live -- --set
expect "pr" process
expect "--v" --version
expect "process --pr" --preset
expect "process --preset " Jazz 'Light\ Rock' 'Hard\ Rock' Metal
expect "process --preset ha" 'Hard\ Rock'
expect "graph --preset 3" # a number is a preset too, but names are what is offered
expect "process --set Ta" Target=
expect "process --set Vocal\\ R" 'Vocal\ Reduction='
expect "edit --set treble\\ c" 'Treble\ Correction=' 'Treble\ Cut\ /\ Boost='
expect "live --set Bass\\ Cut" 'Bass\ Cut\ /\ Boost='
expect "process --component $work/none --preset " # another component's names, or none
expect "process " a.wav b.FLAC f.opus sub -- c.txt d.plist e.png
expect "process --set Target = 3500 " a.wav b.FLAC f.opus sub -- c.txt
expect "process --state " d.plist sub -- a.wav
expect "live --save-state " d.plist sub -- a.wav
expect "graph " e.png sub -- a.wav
expect "process --format pcm2" pcm24
expect "process --type o" ogg oga opus
expect "info --" --help --component --rate -- --set --preset
expect "live --no-" --no-editor --no-connect
expect "process --output-dir " sub
echo "completion: $failures failed"
((failures == 0))
