#!/usr/bin/env bash
# CPU time and wake-ups of an open editor that nobody touches, and of one whose target is being
# dragged on the graph (redraws paced to the display refresh), on a private Xvfb: the
# `hushwell edit` window, then the LV2 UI embedded in jalv.gtk3 (on a private JACK dummy server).
#   bench/edit_idle_cpu.sh [BUILD_DIR] [SECONDS]
# Prints each period's CPU time as a share of one core and the wake-ups a second (context
# switches), with the X server's share beside it. For jalv only its main thread counts, the
# one that pumps the UI: its audio thread wakes at every JACK cycle whatever the UI does.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-5}
work=$(mktemp -d)
pids=()
cleanup() {
  # The editors first, and wait for them: they still talk to the server on their way out.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 2>/dev/null &
xvfb=$!
pids+=("$xvfb")
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

hz=$(getconf CLK_TCK)
ticks() { # user + system clock ticks of a process or thread (/proc path) so far
  awk '{ print $14 + $15 }' "$1/stat"
}
# measure LABEL PROC SECONDS COMMAND...: runs COMMAND while counting PROC (a /proc path)
measure() {
  local label=$1 proc=$2 s=$3
  shift 3
  local t0 w0 x0 t1 w1 x1
  t0=$(ticks "$proc") w0=$(threads_switches "$proc") x0=$(ticks "/proc/$xvfb")
  "$@"
  t1=$(ticks "$proc") w1=$(threads_switches "$proc") x1=$(ticks "/proc/$xvfb")
  awk -v l="$label" -v t=$((t1 - t0)) -v w=$((w1 - w0)) -v x=$((x1 - x0)) -v s="$s" -v hz="$hz" \
    'BEGIN { printf "%-22s %6.2f%% of one core, %6.1f wake-ups/s (X server: %.2f%%) over %d s\n",
             l, 100 * t / hz / s, w / s, 100 * x / hz / s, s }'
}
threads_switches() { # PROC: a process (all its threads) or a thread
  if [ -d "$1/task" ]; then
    awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }' "$1"/task/*/status
  else
    awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }' "$1/status"
  fi
}
# drag WINDOW X Y: the pointer to and fro 84 units left of (X, Y) for $seconds
drag() {
  xdotool mousemove --window "$1" "$2" "$3" mousedown 1
  local end=$((SECONDS + seconds)) x
  while [ $SECONDS -lt $end ]; do
    for x in $(seq "$2" -4 $(($2 - 84))) $(seq $(($2 - 84)) 4 "$2"); do
      xdotool mousemove --window "$1" "$x" "$3"
    done
  done
  xdotool mouseup 1
}

# ---- hushwell edit ----
"$build/bin/hushwell" edit >"$work/out" &
editor=$!
pids+=("$editor")
for _ in $(seq 200); do grep -q '^ready: window ' "$work/out" 2>/dev/null && break; sleep 0.1; done
window=$(sed -n 's/^ready: window //p' "$work/out")
[ -n "$window" ] || { echo "the editor did not open" >&2; exit 1; }
sleep 1 # the binding's callbacks and first redraws are over
measure "edit, idle:" "/proc/$editor" "$seconds" sleep "$seconds"
# The target crosshair (graph at 3200 Hz, 95 %) dragged to and fro for the same time.
measure "edit, dragging:" "/proc/$editor" "$seconds" drag "$window" 384 65
sleep 1
measure "edit, idle again:" "/proc/$editor" "$seconds" sleep "$seconds"
kill "$editor" && wait "$editor" 2>/dev/null || true

# ---- the LV2 UI in jalv.gtk3 ----
if ! command -v jalv.gtk3 >/dev/null || ! command -v jackd >/dev/null; then
  echo "lv2 ui: jalv.gtk3 or jackd missing, skipped"
  exit 0
fi
server=hwidle-$$
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1 NO_AT_BRIDGE=1
export LV2_PATH=$build/lv2
jackd -n "$server" -r -S -t 10000 -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do jack_lsp -s "$server" >/dev/null 2>&1 && break; sleep 0.1; done
# jalv's own cost beside: the same host with its generic controls instead of the panel.
for ui in panel generic; do
  flags=(--no-menu)
  [ "$ui" = generic ] && flags+=(--generic-ui)
  jalv.gtk3 "${flags[@]}" --jack-name "$server-$ui" urn:tarvo:hushwell >"$work/jalv.out" 2>&1 &
  jalv=$!
  pids+=("$jalv")
  shown=
  for _ in $(seq 200); do
    shown=$(xdotool search --pid "$jalv" 2>/dev/null | head -n1) && [ -n "$shown" ] && break
    sleep 0.1
  done
  [ -n "$shown" ] || { echo "jalv.gtk3 showed no window" >&2; tail "$work/jalv.out" >&2; exit 1; }
  sleep 2
  measure "lv2 ui ($ui), idle:" "/proc/$jalv/task/$jalv" "$seconds" sleep "$seconds"
  kill "$jalv" && wait "$jalv" 2>/dev/null || true
done
