#!/usr/bin/env bash
# `hushwell process` starts without the drawing stack, which only `graph` loads; `graph`
# still draws.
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
