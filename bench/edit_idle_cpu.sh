#!/usr/bin/env bash
# CPU time an open `hushwell edit` window uses while nobody touches it, and while the pointer
# drags the target on the graph (redraws paced to the display refresh), on a private Xvfb.
#   bench/edit_idle_cpu.sh [BUILD_DIR] [SECONDS]
# Prints the CPU time of the editor process over each period as a share of one core, and that
# of the X server (what the editor's frames cost it) beside it.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-5}
work=$(mktemp -d)
xvfb=
editor=
cleanup() {
  # The editor first, and wait for it: it still talks to the server on its way out.
  [ -n "$editor" ] && { kill "$editor" 2>/dev/null; wait "$editor" 2>/dev/null; } || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 2>/dev/null &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
"$build/bin/hushwell" edit >"$work/out" &
editor=$!
for _ in $(seq 200); do grep -q '^ready: window ' "$work/out" 2>/dev/null && break; sleep 0.1; done
window=$(sed -n 's/^ready: window //p' "$work/out")
[ -n "$window" ] || { echo "the editor did not open" >&2; exit 1; }
sleep 1 # the binding's callbacks and first redraws are over

ticks() { # user + system clock ticks of a process (the editor unless told) so far
  awk '{ print $14 + $15 }' "/proc/${1:-$editor}/stat"
}
hz=$(getconf CLK_TCK)
share() { # ticks over seconds, as a percentage of one core
  awk -v t="$1" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.2f%%", 100 * t / hz / s }'
}

before=$(ticks) xbefore=$(ticks "$xvfb")
sleep "$seconds"
after=$(ticks) xafter=$(ticks "$xvfb")
echo "idle:     $(share $((after - before)) "$seconds") of one core over ${seconds} s" \
  "(X server: $(share $((xafter - xbefore)) "$seconds"))"

# The target crosshair (graph at 3200 Hz, 95 %) dragged to and fro for the same time.
xdotool mousemove --window "$window" 384 65 mousedown 1
before=$(ticks) xbefore=$(ticks "$xvfb")
end=$((SECONDS + seconds))
x=384
while [ $SECONDS -lt $end ]; do
  for x in $(seq 384 -4 300) $(seq 300 4 384); do
    xdotool mousemove --window "$window" "$x" 65
  done
done
after=$(ticks) xafter=$(ticks "$xvfb")
xdotool mouseup 1
echo "dragging: $(share $((after - before)) "$seconds") of one core over ${seconds} s" \
  "(X server: $(share $((xafter - xbefore)) "$seconds"))"
