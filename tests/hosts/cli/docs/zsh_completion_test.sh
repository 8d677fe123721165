#!/usr/bin/env bash
# The zsh completion the build wrote: valid zsh, and found by compinit for hushwell.
# (What it offers is the bash completion's tree; bash's test checks the offers.)
set -euo pipefail
dir=$(dirname "$1")
zsh -n "$1"
[ "$(zsh -f -c "fpath=($dir \$fpath); autoload -U compinit; compinit -u -D; print -r -- \$_comps[hushwell]")" = _hushwell ]
