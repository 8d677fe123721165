#!/usr/bin/env bash
# The README's batch over several machines, run as written with the hosts replaced by ":"
# (this machine): every file is one job, each good file gets its output, the damaged one
# gets none and fails in the job log with its own exit status, parallel counts the failure,
# and nothing else is left among the songs.
#   library_across_machines_test.sh README BIN_DIR
set -euo pipefail
readme=$1 bin=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH=$bin:$PATH HOME=$work/home
mkdir -p "$HOME/.parallel" && touch "$HOME/.parallel/will-cite"

# The commands of the README's block, continuation lines joined, comments dropped.
mapfile -t commands < <(awk '/<!-- library-across-machines:/ { on = 1; next }
  on && /^```sh/ { next } on && /^```/ { exit }
  on && !/^#/ { line = line $0; if (sub(/\\$/, "", line)) next; print line; line = "" }' "$readme")
[ ${#commands[@]} -eq 2 ] || { echo "expected 2 commands in the README's block, found ${#commands[@]}"; exit 1; }

fail() { echo "$*" >&2; echo "command: $command" >&2; exit 1; }
for command in "${commands[@]}"; do
  grep -q -- '--sshlogin 8/studio,4/laptop,: ' <<<"$command" || fail "the hosts are not where the test expects them"
  command=${command/--sshlogin 8\/studio,4\/laptop,:/--sshlogin :}
  dir=$work/run && rm -rf "$dir" && mkdir -p "$dir/songs" && cd "$dir"
  for i in 1 2 3; do
    sox -R -n -r 44100 -c 2 -b 16 "songs/good$i.flac" synth 0.$i pinknoise
  done
  # A FLAC cut off in the middle of its audio: refused, naming where.
  sox -R -n -r 44100 -c 2 -b 16 full.flac synth 1 pinknoise
  head -c "$(($(stat -c %s full.flac) / 2))" full.flac >songs/broken.flac && rm full.flac
  before=$(md5sum songs/broken.flac songs/good?.flac)

  status=0
  bash -c "$command" >out.txt 2>err.txt || status=$?
  [ "$status" -eq 1 ] || { cat err.txt; fail "parallel ended with $status, not 1 (one failed file)"; }

  # Exitval is the seventh column of the job log; one row per file.
  [ "$(tail -n +2 batch.log | wc -l)" -eq 4 ] || fail "job log: $(cat batch.log)"
  for f in good1 good2 good3 broken; do
    want=0 && [ $f = broken ] && want=1
    got=$(awk -F'\t' -v f="songs/$f.flac" 'NR > 1 && index($9, f) { print $7 }' batch.log)
    [ "$got" = "$want" ] || fail "$f: exit status '$got' in the job log, not $want"
  done
  for i in 1 2 3; do
    out=songs/good$i.novocal.flac
    [ "$(soxi -s "$out")" = "$(soxi -s "songs/good$i.flac")" ] || fail "$out is not the input's length"
    [ "$(soxi -c "$out")" = 2 ] || fail "$out is not stereo"
  done
  grep -q 'broken.flac' err.txt || fail "no error names the damaged file: $(cat err.txt)"
  # The inputs, untouched, and the three outputs: no partial file, nothing temporary.
  [ "$(md5sum songs/broken.flac songs/good?.flac)" = "$before" ] || fail "the inputs changed"
  listing=$(cd songs && ls -A | tr '\n' ' ')
  [ "$listing" = "broken.flac good1.flac good1.novocal.flac good2.flac good2.novocal.flac good3.flac good3.novocal.flac " ] ||
    fail "songs/ holds: $listing"
done
