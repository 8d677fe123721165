#!/usr/bin/env bash
# `hushwell process` starts without the drawing stack, which only `graph` loads; `graph`
# still draws. No library is looked for in the folder the program runs in.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.1 pinknoise
LD_DEBUG=libs "$build/bin/hushwell" process -q in.wav out.wav 2>libs.txt
[ -s out.wav ]
if grep -E 'calling init: .*(libcairo|libpango|libhwAppKit|hushwell-graph)' libs.txt; then
  echo "process loaded the drawing stack" >&2
  exit 1
fi
LD_DEBUG=libs "$build/bin/hushwell" graph g.png 2>libs.txt
[ -s g.png ]
grep -q 'calling init: .*libcairo' libs.txt
# Libraries by the names the program needs, planted where it runs: none is tried.
for lib in libsndfile.so.1 libstdc++.so.6 libc.so.6 libhwAudioToolbox.so; do
  echo "not a library" >"$lib"
done
LD_DEBUG=libs "$build/bin/hushwell" process -q in.wav out2.wav 2>libs.txt
cmp out.wav out2.wav
if grep -E "trying file=(\./)?lib" libs.txt; then
  echo "the program looks for libraries in the current folder" >&2
  exit 1
fi
