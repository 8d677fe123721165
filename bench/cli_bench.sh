#!/usr/bin/env bash
# Times `hushwell process` on a generated 3-minute 44.1 kHz 16-bit stereo WAV against
# `sox IN OUT` (a plain copy: the file I/O floor) and `sox IN OUT oops`, all in one run.
# Prints the median wall and CPU time of several runs, the peak memory, and the ratios.
# Usage: bench/cli_bench.sh [BUILD_DIR] [RUNS]   (default: build, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
hushwell=$build/bin/hushwell
[ -x "$hushwell" ] || { echo "cli_bench: $hushwell not built" >&2; exit 1; }
command -v sox >/dev/null || { echo "cli_bench: sox missing (run scripts/setup)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/in.wav
# -R: the same noise every time.
sox -R -n -r 44100 -c 2 -b 16 "$in" synth 180 pinknoise vol 0.5
# A sixth of the length: the peak memory must be the same (the program streams in blocks).
sox -R -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 30 pinknoise vol 0.5

measure() {  # NAME CMD... : prints NAME wall cpu peak_kib (medians)
  local name=$1; shift
  local walls=() cpus=() mems=()
  for ((i = 0; i < runs; i++)); do
    rm -f "$work/out.wav"
    /usr/bin/time -f '%e %U %S %M' -o "$work/t" "$@" >/dev/null 2>&1
    read -r wall user sys mem <"$work/t"
    walls+=("$wall"); cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"); mems+=("$mem")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  echo "$name $(median "${walls[@]}") $(median "${cpus[@]}") $(median "${mems[@]}")"
}

{
  measure hushwell "$hushwell" process -q "$in" "$work/out.wav"
  measure sox_copy sox "$in" "$work/out.wav"
  measure sox_oops sox "$in" "$work/out.wav" oops
  measure hushwell_30s "$hushwell" process -q "$work/short.wav" "$work/out.wav"
} >"$work/results"

awk -v runs="$runs" '
  { name[NR] = $1; wall[$1] = $2; cpu[$1] = $3; mem[$1] = $4 }
  END {
    printf "3:00 of 44.1 kHz 16-bit stereo, median of %d runs\n", runs
    printf "%-13s %9s %9s %10s\n", "command", "wall s", "cpu s", "peak KiB"
    for (i = 1; i <= NR; i++) printf "%-13s %9.3f %9.3f %10d\n", name[i], wall[name[i]], cpu[name[i]], mem[name[i]]
    printf "hushwell / sox copy: wall %.2fx, cpu %.2fx\n", wall["hushwell"] / wall["sox_copy"], cpu["hushwell"] / cpu["sox_copy"]
    printf "hushwell / sox oops: wall %.2fx, cpu %.2fx\n", wall["hushwell"] / wall["sox_oops"], cpu["hushwell"] / cpu["sox_oops"]
    printf "hushwell peak memory, 3:00 against 0:30: %d KiB against %d KiB\n", mem["hushwell"], mem["hushwell_30s"]
  }' "$work/results"
