#!/usr/bin/env bash
# A batch of one-minute 44.1 kHz 16-bit stereo WAVs on the disk that holds TMPDIR, at several
# job counts:
#   durable: `hushwell process --output-dir -j N` against the durable-copy floor, the same
#            bytes copied with an fdatasync per file (`parallel -j N dd ... conv=fdatasync`)
#   no-sync: `hushwell process --no-sync --output-dir -j N` against
#            `parallel -j N sox IN OUT oops`
# Each pair runs in turn, RUNS times; prints median wall seconds and the median ratio. The
# machine is shared and noisy: read the ratios.
# Usage: bench/cli_batch_bench.sh [BUILD_DIR] [FILES] [RUNS]   (default: build, 30, 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
files=${2:-30}
runs=${3:-3}
hushwell=$build/bin/hushwell
[ -x "$hushwell" ] || { echo "cli_batch_bench: $hushwell not built" >&2; exit 1; }
for tool in sox parallel dd; do
  command -v $tool >/dev/null || { echo "cli_batch_bench: $tool missing (run scripts/setup)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/cli_batch_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
sox -R -n -r 44100 -c 2 -b 16 "$work/in/f1.wav" synth 60 pinknoise vol 0.5
for ((i = 2; i <= files; i++)); do cp "$work/in/f1.wav" "$work/in/f$i.wav"; done
sync

# Wall seconds of one run into an emptied output folder.
wall() {
  local start end
  rm -rf "$work/out" && mkdir "$work/out" && sync
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# row LABEL N -- A... -- B...: A and B in turn.
row() {
  local label=$1 n=$2 a=() b=() i
  shift 3
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  : >"$work/pairs"
  for ((i = 0; i < runs; i++)); do
    echo "$(wall "${a[@]}") $(wall "${b[@]}")" >>"$work/pairs"
  done
  printf '%-8s %4d %9.3f %9.3f %8.3f\n' "$label" "$n" \
    "$(awk '{ print $1 }' "$work/pairs" | median)" "$(awk '{ print $2 }' "$work/pairs" | median)" \
    "$(awk '{ print $1 / $2 }' "$work/pairs" | median)"
}

cores=$(nproc)
echo "$files one-minute files, $runs pairs each; wall seconds (medians), ratio hushwell / other"
printf '%-8s %4s %9s %9s %8s\n' case jobs hushwell other ratio
for n in 1 2 4 8 "$cores"; do
  row durable "$n" -- "$hushwell" process -q --output-dir "$work/out" -j "$n" "$work"/in/*.wav \
    -- parallel -j "$n" dd if={} of="$work/out/{/}" bs=4M conv=fdatasync status=none ::: "$work"/in/*.wav
done
for n in 1 2 4 8 "$cores"; do
  row no-sync "$n" -- "$hushwell" process -q --no-sync --output-dir "$work/out" -j "$n" \
    "$work"/in/*.wav -- parallel -j "$n" sox {} "$work/out/{/}" oops ::: "$work"/in/*.wav
done
