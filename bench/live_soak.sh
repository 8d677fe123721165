#!/usr/bin/env bash
# `hushwell live` under load for a long time: a private PipeWire on its dummy driver at a small
# quantum, music played into the hushwell sink without a break, the editor's graph dragged to and
# fro the whole time on a private Xvfb. Reports the xruns live printed (-v), the cycles in
# which the graph's profiler saw hushwell's nodes not finish, and the CPU time hushwell's nodes
# took per quantum (mean, 99th percentile, worst) as a share of the quantum.
#   bench/live_soak.sh [BUILD_DIR] [SECONDS] [QUANTUM] [plain]   (defaults: build 600 64)
# `plain` plays straight into the output with no hushwell and no editor, and reports the same
# for the player's node: what the machine itself allows at that quantum.
# The daemon's and the clients' data threads ask for real-time priority as a desktop's do; where
# they cannot have it, a busy machine shows up as xruns of the whole graph.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-600}
quantum=${3:-64}
plain=${4:-}
rate=48000
work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
  done
  [ -n "${HW_SOAK_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
for tool in pipewire wireplumber pw-cat pw-profiler pw-metadata Xvfb xdotool sox; do
  command -v "$tool" >/dev/null || { echo "live_soak: $tool is missing (scripts/setup)" >&2; exit 1; }
done

name=hwsoak-$$
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run PIPEWIRE_RUNTIME_DIR=$work/run PIPEWIRE_REMOTE=$name
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
unset PIPEWIRE_CORE
# The quantum is pinned: every client gets it, whatever latency it asks for.
cat >"$work/pipewire.conf" <<EOF
context.properties = {
  core.daemon = true
  core.name = $name
  default.clock.rate = $rate
  default.clock.quantum = $quantum
  default.clock.min-quantum = $quantum
  default.clock.max-quantum = $quantum
  mem.allow-mlock = false
  support.dbus = false
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.*       = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-rt args = { nice.level = -11 rt.prio = 88 } flags = [ ifexists nofail ] }
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-profiler }
  { name = libpipewire-module-access }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-spa-node-factory }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-link-factory }
]
context.objects = [
  { factory = spa-node-factory args = { factory.name = support.node.driver
      node.name = $name-driver priority.driver = 20000 } }
  { factory = adapter args = { factory.name = support.null-audio-sink
      node.name = $name-out node.description = "soak output" media.class = Audio/Sink
      audio.position = [ FL FR ] monitor.channel-volumes = false
      priority.session = 2000 object.linger = true } }
]
EOF
# WirePlumber's own policy, with no device monitor: only this script's nodes.
cp -r /usr/share/wireplumber "$work/wireplumber"
cat >"$work/wireplumber/main.lua.d/60-soak.lua" <<'EOF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
EOF
cat >"$work/wireplumber/wireplumber.conf" <<'EOF'
context.properties = { log.level = 2 wireplumber.script-engine = lua-scripting }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
EOF

wait_for() { # TENTHS COMMAND...: COMMAND until it succeeds, at most TENTHS tenths of a second
  local n=$1
  shift
  for _ in $(seq "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
pipewire -c "$work/pipewire.conf" >"$work/pipewire.log" 2>&1 &
pids+=("$!")
wait_for 100 test -S "$work/run/$name" || { cat "$work/pipewire.log" >&2; exit 1; }
WIREPLUMBER_CONFIG_DIR=$work/wireplumber wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=("$!")
wait_for 100 sh -c "pw-metadata -n default 0 default.audio.sink | grep -q $name-out" ||
  { echo "live_soak: the session manager did not start" >&2; cat "$work/wireplumber.log" >&2; exit 1; }

exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
pids+=("$!")
exec 3>&-
wait_for 100 test -s "$work/display"
export DISPLAY=:$(head -n1 "$work/display")

if [ -z "$plain" ]; then
"$build/bin/hushwell" live -v --target "$name-out" --save-state "$work/live.plist" \
  >"$work/live.out" 2>&1 &
live=$!
pids+=("$live")
wait_for 300 grep -q '^ready: window ' "$work/live.out" ||
  { echo "live_soak: live did not open its window" >&2; cat "$work/live.out" >&2; exit 1; }
window=$(sed -n 's/^ready: window //p' "$work/live.out")
fi
sink=hushwell node=hushwell
[ -n "$plain" ] && sink=$name-out node=pw-cat

# Music-like sound, different in each channel, for the whole soak without a break: a player
# that starts again would let the sink idle in between.
sox -n -r "$rate" -c 2 -b 16 "$work/music.wav" synth $((seconds + 30)) pinknoise sine 220 \
  remix 1v0.3,2v0.3 1v0.2,2v0.4 2>/dev/null
pw-cat --playback --target "$sink" "$work/music.wav" >"$work/player.log" 2>&1 &
player=$!
pids+=("$player")
wait_for 100 sh -c "pw-link -l | grep -q '$node:'" ||
  { echo "live_soak: nothing reached the sink" >&2; exit 1; }

(cd "$work" && exec pw-profiler -o profiler.log) >"$work/profiler.out" 2>&1 &
profiler=$!
pids+=("$profiler")

what="dragging the graph"
[ -n "$plain" ] && what="a plain player, no hushwell"
echo "live_soak: $seconds s at quantum $quantum, $rate Hz, $what"
start=$(date +%s)
[ -n "$plain" ] && sleep "$seconds"
while [ -z "$plain" ] && [ $(($(date +%s) - start)) -lt "$seconds" ]; do
  # The target crosshair of the default settings, to and fro along the graph.
  xdotool mousemove --window "$window" 384 65 mousedown 1
  for x in $(seq 384 -6 240) $(seq 240 6 384); do
    xdotool mousemove --window "$window" "$x" 65
    sleep 0.02
  done
  xdotool mouseup 1
done
kill -INT "$profiler"
wait "$profiler" 2>/dev/null || true
[ -n "$plain" ] || kill -0 "$live" 2>/dev/null || { echo "live_soak: live ended during the soak" >&2; cat "$work/live.out" >&2; exit 1; }

# The profiler's columns: 4 for the driver (period, end, delay, quantum in us), then 8 for
# each node in the order of its plots (id, signal, awake, finish, latency, duration, status, 0).
cols=$(grep -o 'using [0-9]* title "'"$node"'[^"]*"' "$work/Timing5.plot" | awk '{ print $2 }' | paste -sd, -)
[ -n "$cols" ] || { echo "live_soak: the profiler saw no $node node" >&2; exit 1; }
xruns=0
[ -n "$plain" ] || xruns=$(awk '/^xrun: / { n += $2 } END { print n + 0 }' "$work/live.out")
# Per cycle with the node in it: its (and its twin.s)' CPU time and whether one of them did not finish.
awk -F'\t' -v cols="$cols" '
  BEGIN { n = split(cols, c, ",") }
  {
    busy = 0; seen = 0; late = 0
    for (i = 1; i <= n; i++) {
      d = $(c[i]); s = $(c[i] + 1)
      if (d == " " || d == "") continue
      seen = 1; busy += d
      if (s != 3) late = 1
    }
    if (seen) print busy, late
  }' "$work/profiler.log" | sort -g >"$work/busy"
awk -v period_us="$(awk -v q="$quantum" -v r="$rate" 'BEGIN { print 1e6 * q / r }')" \
    -v xruns="$xruns" -v cycles="$(wc -l <"$work/profiler.log")" -v node="$node" '
  { t[++m] = $1; sum += $1; late += $2 }
  END {
    if (m == 0) { print "live_soak: no cycle with " node " in it"; exit 1 }
    p = int(0.99 * m); if (p < 1) p = 1
    printf "cycles logged: %d (%s in %d)\n", cycles, node, m
    printf "xruns reported by live: %d; cycles %s did not finish: %d\n", xruns, node, late
    printf "%s per quantum (%.1f us): mean %.2f us (%.2f%%), p99 %.1f us (%.2f%%), worst %.1f us (%.2f%%)\n",
           node, period_us, sum / m, 100 * sum / m / period_us, t[p], 100 * t[p] / period_us,
           t[m], 100 * t[m] / period_us
  }' "$work/busy"
