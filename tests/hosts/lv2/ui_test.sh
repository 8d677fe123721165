#!/usr/bin/env bash
# hushwell.lv2's editor embedded in jalv.gtk3 on an X server of its own (Xvfb), with a JACK
# dummy server of its own: the panel appears in the host's window with the crosshair on the
# 1600 Hz octave line the host's "-c target=1600" asks for, and dragging it one octave to the
# right (the distance between two of the graph's octave lines) moves it there and doubles
# Target in the plug-in, as its monitor port reports
# (within 3 pixels, 2 %: where in the crosshair the pointer holds it is the graph's business).
#   ui_test.sh LV2_DIR
LV2_DIR=$1
. "$(dirname "$0")/lib.sh"
server=hwlv2ui-$$
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1 NO_AT_BRIDGE=1
XVFB= JACKD= GTK=
stop() {
  for pid in $GTK $JACKD $XVFB; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$OUT"
}
trap stop EXIT
exec 3>"$OUT/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
XVFB=$!
exec 3>&-
if ! wait_for 60 test -s "$OUT/display"; then
  echo "FAIL Xvfb did not start"
  cat "$OUT/xvfb.log"
  exit 1
fi
export DISPLAY=:$(cat "$OUT/display")
start_jackd "$server" || exit 1
stdbuf -oL jalv.gtk3 --no-menu --print-controls --trace --jack-name "$server-fx" -c target=1600 \
  "$URI" >"$OUT/gtk.out" 2>"$OUT/gtk.err" &
GTK=$!

# The picture as "x y #RRGGBB" for every pixel. The target line and the crosshair's centre dot
# are pure red, the octave lines yellow (darker where they cross the band).
pixels() { # FILE [IMPORT OPTIONS...]
  import -window root "${@:2}" "$1" && convert "$1" txt:- |
    awk 'NR > 1 { split($1, p, /[,:]/); for (i = 2; i <= NF; ++i) if ($i ~ /^#/) { print p[1], p[2], $i; break } }' >"$1.txt"
}
# the left column of the target line: the column with the most red
red_line() { awk '$3 == "#FF0000" { n[$1]++ } END { for (x in n) if (n[x] > best || (n[x] == best && x + 0 < at + 0)) { best = n[x]; at = x } print at }' "$1.txt"; }
# the centre dot: the rows where red is wider than the two-pixel line
circle_y() { awk '$3 == "#FF0000" { n[$2]++ } END { for (y in n) if (n[y] > 2) { s += y; c++ } if (c) print int(s / c) }' "$1.txt"; }
yellow_columns() { awk '$3 == "#F3F300" || $3 == "#C5C57D" { n[$1]++ } END { for (x in n) if (n[x] > 50) print x }' "$1.txt" | sort -n; }
# the spacing of the octave lines: columns with a long run of yellow
octave() { yellow_columns "$1" | awk 'NR > 1 { d = $1 - p; if (!m || d < m) m = d } { p = $1 } END { print m }'; }

shown() { pixels "$OUT/before.png" && [ -n "$(red_line "$OUT/before.png")" ]; }
if ! check panel-shown wait_for 60 shown; then
  echo "jalv.gtk3 said:"
  tail -20 "$OUT/gtk.err" "$OUT/gtk.out" "$OUT/jackd.log"
  summary
  exit 1
fi
# the 1.6 kHz line lies under the target line: one octave right of the 800 Hz line, the only
# octave line to its left (retaken until the host's value has reached the panel)
on_line() {
  local left
  pixels "$OUT/before.png" || return 1
  line=$(red_line "$OUT/before.png")
  y=$(circle_y "$OUT/before.png")
  step=$(octave "$OUT/before.png")
  echo "crosshair at $line,$y; octave lines $step apart"
  [ -n "$line" ] && [ -n "$y" ] && [ -n "$step" ] || return 1
  left=$(yellow_columns "$OUT/before.png" | awk -v l="$line" '$1 < l - 1' | tr '\n' ' ')
  echo "octave lines left of the target: $left"
  [ "$(echo $left | wc -w)" -eq 1 ] && [ $((line - step - left)) -ge -1 ] && [ $((line - step - left)) -le 1 ]
}
check host-value-shown wait_for 60 on_line

# jalv prints output ports 30 times a second; the last Target it printed
last() { awk -v s="$1_out" '$1 == s { v = $3 } END { print v }' "$OUT/gtk.out"; }
# One step at a time: each waits until the plug-in reports the Target the step set and the
# window shows the crosshair under the pointer, so it follows however slowly a loaded machine
# pumps the window. The crosshair is
# looked for in a strip of rows below its centre dot, where its line is all the red there is.
moved_from() { # TARGET-BEFORE LINE-BEFORE
  [ "$(last target)" != "$1" ] || return 1
  pixels "$OUT/step.png" -crop 800x4+0+$((y + 20)) +repage && [ "$(red_line "$OUT/step.png")" != "$2" ]
}
drag() {
  timeout 30 xdotool mousemove --sync "$line" "$y" || return 1
  timeout 30 xdotool mousedown 1 || return 1
  local x was at=$line
  for x in $(seq $((line + 10)) 10 $((line + step - 1))) $((line + step)); do
    was=$(last target)
    timeout 30 xdotool mousemove --sync "$x" "$y" || return 1
    wait_for 30 moved_from "$was" "$at" || { echo "no new Target and crosshair after the step to $x"; return 1; }
    at=$(red_line "$OUT/step.png")
  done
  timeout 30 xdotool mouseup 1
}
check drag drag
moved() {
  local now
  pixels "$OUT/after.png" || return 1
  now=$(red_line "$OUT/after.png")
  echo "line at $now"
  [ -n "$now" ] && [ $((now - line - step)) -ge -3 ] && [ $((now - line - step)) -le 3 ]
}
check crosshair-moved wait_for 60 moved
near() { awk -v v="$1" -v want="$2" -v tol="$3" 'BEGIN { d = v - want; exit !(v != "" && d <= tol && d >= -tol) }'; }
target_doubled() { local t; t=$(last target); echo "target $t"; near "$t" 3200 64; }

check target-doubled wait_for 60 target_doubled
intensity_kept() { local i; i=$(last intensity); echo "intensity $i"; near "$i" 95 1; }
check intensity-kept intensity_kept
kill "$GTK" && wait "$GTK"
check jalv-exits-cleanly test $? -eq 0
GTK=
# The panel's diagnostic lines (one per value it hears) reach the host's log at trace level:
# with -t jalv marks those "trace: " (without it, 1.6.6 prints them plain, where a host that
# hides trace messages shows nothing).
panel_log() { grep -E 'parameter value=|inValue=|Intensity\.\.\.\.|waveformView' "$OUT/gtk.err"; }
traced() { panel_log | head -3 && [ -n "$(panel_log)" ] && ! panel_log | grep -v '^trace: '; }
check panel-log-at-trace-level traced
summary
