#!/usr/bin/env bash
# `hushwell process` against `sox IN OUT oops` on generated files, the two run in turn
# (A B A B ...) so that both meet the same machine; prints, per case, the median wall time of
# each and the median and spread of the ratio pair by pair. The machine is shared and noisy:
# read the ratios.
#   16-bit, new name: a 3-minute 44.1 kHz 16-bit stereo WAV to a fresh output name each run
#   16-bit, replace:  the same, replacing the output of the run before
#   float:            a 32-bit float WAV of the same length, with --format float
#   start-up:         a 0.1-second file (the time is nearly all start-up)
#   no-sync:          the first case with --no-sync (sox does not sync its output either)
# Also the peak memory of the long and of a 30-second render (the program streams in
# blocks, so they should match).
# Usage: bench/cli_bench.sh [BUILD_DIR] [RUNS]   (default: build, 11)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-11}
hushwell=$build/bin/hushwell
[ -x "$hushwell" ] || { echo "cli_bench: $hushwell not built" >&2; exit 1; }
command -v sox >/dev/null || { echo "cli_bench: sox missing (run scripts/setup)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cli_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# -R: the same noise every time.
sox -R -n -r 44100 -c 2 -b 16 "$work/in16.wav" synth 180 pinknoise vol 0.5
sox -R -n -r 44100 -c 2 -e floating-point -b 32 "$work/inf.wav" synth 180 pinknoise vol 0.5
sox -R -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.1 pinknoise vol 0.5
sox -R -n -r 44100 -c 2 -b 16 "$work/30s.wav" synth 30 pinknoise vol 0.5

# Wall seconds of one run of the command; its output is thrown away.
wall() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

# pair NAME FRESH 'A' 'B': A and B in turn, RUNS times each after one warm-up pair. With
# FRESH=1 every run writes a new name (@ in the command becomes the run's number), and the
# outputs are removed afterwards, outside the timing.
pair() {
  local name=$1 fresh=$2 a=$3 b=$4 i ta tb
  : >"$work/pairs"
  for ((i = 0; i <= runs; i++)); do
    local n=$i
    [ "$fresh" = 1 ] || n=0
    ta=$(wall ${a//@/$n})
    tb=$(wall ${b//@/$n})
    [ "$i" -gt 0 ] && echo "$ta $tb" >>"$work/pairs"
    [ "$fresh" = 1 ] && rm -f "$work"/out-*
  done
  sort -g -k1,1 "$work/pairs" | awk '{ print $1 }' >"$work/a"
  sort -g -k2,2 "$work/pairs" | awk '{ print $2 }' >"$work/b"
  awk '{ print $1 / $2 }' "$work/pairs" | sort -g >"$work/r"
  med() { awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }' "$1"; }
  printf '%-17s %9.4f %9.4f   %6.3f  (%5.3f to %5.3f)\n' "$name" "$(med "$work/a")" \
    "$(med "$work/b")" "$(med "$work/r")" "$(head -1 "$work/r")" "$(tail -1 "$work/r")"
}

H="$hushwell process -q"
echo "hushwell against sox oops, $runs pairs each, interleaved; wall seconds (medians)"
printf '%-17s %9s %9s   %s\n' case hushwell sox "ratio (min to max)"
pair "16-bit, new name" 1 "$H $work/in16.wav $work/out-h@.wav" "sox $work/in16.wav $work/out-s@.wav oops"
pair "16-bit, replace" 0 "$H $work/in16.wav $work/h.wav" "sox $work/in16.wav $work/s.wav oops"
pair "float" 1 "$H --format float $work/inf.wav $work/out-h@.wav" "sox $work/inf.wav $work/out-s@.wav oops"
pair "start-up" 1 "$H $work/short.wav $work/out-h@.wav" "sox $work/short.wav $work/out-s@.wav oops"
pair "no-sync" 1 "$H --no-sync $work/in16.wav $work/out-h@.wav" "sox $work/in16.wav $work/out-s@.wav oops"

peak() { /usr/bin/time -f '%M' -o "$work/t" "$@" >/dev/null 2>&1; cat "$work/t"; }
echo "peak memory, 3:00 against 0:30: $(peak $H "$work/in16.wav" "$work/m.wav") KiB against" \
  "$(peak $H "$work/30s.wav" "$work/m.wav") KiB"
