#!/usr/bin/env zsh
# The zsh completion the build wrote, in an interactive zsh on a pseudo-terminal: for each
# line typed and a Tab, the words the completion offers (caught at compadd). Preset and
# parameter names come from the program itself.
emulate -L zsh
setopt err_return pipe_fail
zmodload zsh/zpty
script=$1 program=$2
[[ $(zsh -f -c "fpath=(${script:h} \$fpath); autoload -U compinit; compinit -u -D; print -r -- \$_comps[hushwell]") == _hushwell ]]
work=$(mktemp -d)
trap 'zpty -d shell 2>/dev/null; rm -rf $work' EXIT
cd $work
touch a.wav b.FLAC c.txt d.plist e.png f.opus

typeset -i failures=0
# offered LINE: the words offered for LINE<Tab>, one a line. Tab runs the completion and
# then leaves a mark, so that the offers are read once it has finished.
offered() {
    local out=$work/offered done=$work/done
    rm -f $out $done
    zpty shell zsh -f -i
    zpty -w shell "fpath=(${script:h} \$fpath); autoload -U compinit; compinit -u -D
hushwell() { $program \"\$@\" }
compadd() { local -a hits; builtin compadd -O hits \"\$@\"; print -rl -- \$hits >> $out; builtin compadd \"\$@\" }
tab() { zle complete-word; print done > $done }
zle -N tab; bindkey '^I' tab; : > $out"
    zpty -w -n shell "$1"$'\t'
    local -i i
    for ((i = 0; i < 600; i++)); do [[ -s $done ]] && break; sleep 0.05; done
    zpty -d shell
    [[ -s $done ]] || print -r -- "'$1': the completion did not finish" >&2
    sort -u $out
}
# expect LINE WANTED... [-- REFUSED...]
expect() {
    local line=$1 w got seen=0
    shift
    got=$(offered $line)
    for w; do
        if [[ $w == -- ]]; then seen=1
        elif ((seen)); then
            if print -r -- $got | grep -Fxq -- $w; then print -r -- "'$line': offered '$w'"; failures+=1; fi
        elif ! print -r -- $got | grep -Fxq -- $w; then
            print -r -- "'$line': no '$w' in: ${(f)got}"; failures+=1
        fi
    done
}
expect "hushwell pr" process -- info
expect "hushwell process --pr" --preset -- --set
expect "hushwell process --preset " Jazz "Light Rock" "Hard Rock" Metal
expect "hushwell edit --set tre" "Treble Correction" "Treble Cut / Boost" -- Target
expect "hushwell process " a.wav b.FLAC f.opus -- c.txt d.plist e.png
expect "hushwell live --state " d.plist -- a.wav
expect "hushwell graph " e.png -- a.wav
expect "hushwell process --format pcm2" pcm24 -- pcm16
expect "hushwell info --" --rate -- --set
print "zsh completion: $failures failed"
((failures == 0))
