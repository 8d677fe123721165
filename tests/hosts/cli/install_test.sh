#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed program there: it must find
# the component installed beside it, with no help from the build tree, even once moved.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
cd "$work"
moved/bin/hushwell info | grep -q "Current preset: 2 Hard Rock"
sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.5 pinknoise
moved/bin/hushwell process -q in.wav out.wav
[ -s out.wav ]
# The drawing is loaded only for graph, from beside the component.
moved/bin/hushwell graph g.png
[ -s g.png ]
