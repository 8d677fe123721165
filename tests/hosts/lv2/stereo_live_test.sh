#!/usr/bin/env bash
# hushwell Stereo, the second plug-in of hushwell.lv2, live in jalv on a JACK server of its own
# (dummy driver, 48 kHz): controls set through jalv's console, the latency it reads from the
# latency port and reports to JACK, a preset loaded by URI, and audio played through it. The effect keeps the
# stereo image, so a recording of a stereo file has out_l != out_r.
#   stereo_live_test.sh LV2_DIR
LV2_DIR=$1
. "$(dirname "$0")/lib.sh"
URI=urn:tarvo:hushwell-stereo
server=hwst-$$
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
JACKD= JALV=
stop() {
  exec 7>&- 2>/dev/null
  [ -n "$JALV" ] && kill "$JALV" 2>/dev/null && wait "$JALV" 2>/dev/null
  [ -n "$JACKD" ] && kill "$JACKD" 2>/dev/null && wait "$JACKD" 2>/dev/null
  rm -rf "$OUT"
}
trap stop EXIT
start_jackd "$server" || exit 1

mkfifo "$OUT/cmd"
stdbuf -oL jalv -x -n "$server-fx" -c strength=70 "$URI" <"$OUT/cmd" >"$OUT/jalv.out" 2>&1 &
JALV=$!
exec 7>"$OUT/cmd" # held open: jalv quits at the end of its input
say() { echo "$*" >&7; }
marks=0
mark() { # an unknown command: jalv answers it with an error line, the only mark its console has
  say mark
  marks=$((marks + 1))
}
# printed() LINE: jalv has printed LINE since the latest mark
printed() {
  awk -v n="$marks" '/invalid command/ && ++m == n { s = NR } m >= n && NR > s' "$OUT/jalv.out" |
    sed 's/^\(> \)*//' | grep -qxF -- "$1"
}
answered() { wait_for 60 printed "$1"; }
mark
check jalv-ready wait_for 60 grep -q "invalid command" "$OUT/jalv.out"

say "low_frequency = 150"
say "set centre_width 45"
say "set 8 40" # smoothing
mark
say controls
for v in "low_frequency = 150.000000" "high_frequency = 8000.000000" "strength = 70.000000" \
  "centre_width = 45.000000" "smoothing = 40.000000" "output = 0.000000"; do
  check "control-${v%% =*}" answered "$v"
done
# jalv reads the latency port and tells JACK: its outputs are late by that many frames. (jalv's
# console shows no latency port; jack_lsp's client name is one for every server, so a run
# beside another test's may fail once and is tried again.)
output_latency() {
  jack_lsp -s "$server" -l "$server-fx:out_l" 2>/dev/null |
    grep -qF "port playback latency = [ 2047 2047 ] frames"
}
check latency-2047 wait_for 60 output_latency

sox -R -n -r 48000 -b 32 -e float -c 2 "$OUT/in.wav" synth 3 pinknoise sine 3000 gain -8
record() { # FILE: two seconds of the plug-in's outputs while the file plays into it
  ecasound -q -G:jack,"$server-eca",notransport -a:play -i "$OUT/in.wav" -o jack,"$server-fx" \
    -a:rec -f:f32_le,2,48000 -i jack,"$server-fx" -o "$1" -t 2 >/dev/null 2>&1
}
peak() { sox "$1" -n "${@:2}" stats 2>&1 | awk '/Pk lev dB/{print $4}'; }
two_signals() {
  echo "peak $(peak "$1") dB, of out_l - out_r $(peak "$1" remix 1,2v-1) dB"
  [ "$(peak "$1" remix 1,2v-1)" != -inf ] && [ "$(peak "$1")" != -inf ]
}
record "$OUT/on.wav"
check stereo-output two_signals "$OUT/on.wav"

say presets # jalv loads a preset it has listed
say "preset $URI#preset-isolate-voice"
mark
say controls
for v in "low_frequency = 120.000000" "strength = 100.000000" "centre_width = 30.000000" \
  "smoothing = 60.000000" "output = 1.000000"; do
  check "preset-${v%% =*}" answered "$v"
done
check presets-listed grep -q "^.*$URI#preset-gentle (Gentle)" "$OUT/jalv.out"
exec 7>&-
wait "$JALV"
check jalv-exits-cleanly test $? -eq 0
JALV=
summary
