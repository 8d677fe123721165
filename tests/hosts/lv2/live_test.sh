#!/usr/bin/env bash
# hushwell.lv2 live in jalv on a JACK server of its own (dummy driver): each control set
# through jalv's console by symbol and by index, a preset loaded by URI, and audio played
# through it. Processing writes one signal to both outputs, so a recording of a stereo file
# with out_l == out_r shows the plug-in at work, and out_l != out_r shows the enable control
# reached it.
#   live_test.sh LV2_DIR
LV2_DIR=$1
. "$(dirname "$0")/lib.sh"
server=hwlv2-$$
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
stdbuf -oL jalv -x -n "$server-fx" -c intensity=61 "$URI" <"$OUT/cmd" >"$OUT/jalv.out" 2>&1 &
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
# jalv reads its console once its ports are up and running
mark
check jalv-ready wait_for 60 grep -q "invalid command" "$OUT/jalv.out"

# symbol = value, "set SYMBOL VALUE" and "set INDEX VALUE", one control after another
say "phase_adjust = 0.03"
say "set bass_correction 150"
say "set 8 2"                # bass_cut_boost
say "treble_correction = 15000"
say "set treble_cut_boost -2"
say "target = 2600"
say "set 12 4100"            # width
mark
say controls
for v in "intensity = 61.000000" "phase_adjust = 0.030000" "bass_correction = 150.000000" \
  "bass_cut_boost = 2.000000" "treble_correction = 15000.000000" "treble_cut_boost = -2.000000" \
  "target = 2600.000000" "width = 4100.000000" "vocal_reduction = 1.000000"; do
  check "control-${v%% =*}" answered "$v"
done

sox -R -n -r 48000 -b 32 -e float -c 2 "$OUT/in.wav" synth 3 pinknoise sine 3000 gain -8
record() { # FILE: two seconds of the plug-in's outputs while the file plays into it
  ecasound -q -G:jack,"$server-eca",notransport -a:play -i "$OUT/in.wav" -o jack,"$server-fx" \
    -a:rec -f:f32_le,2,48000 -i jack,"$server-fx" -o "$1" -t 2 >/dev/null 2>&1
}
peak() { sox "$1" -n "${@:2}" stats 2>&1 | awk '/Pk lev dB/{print $4}'; }
one_signal() {
  echo "peak $(peak "$1") dB, of out_l - out_r $(peak "$1" remix 1,2v-1) dB"
  [ "$(peak "$1" remix 1,2v-1)" = -inf ] && [ "$(peak "$1")" != -inf ]
}
two_signals() { echo "peak of out_l - out_r $(peak "$1" remix 1,2v-1) dB"; [ "$(peak "$1" remix 1,2v-1)" != -inf ]; }
record "$OUT/on.wav"
check processing one_signal "$OUT/on.wav"
say "vocal_reduction = 0"
mark
say controls
check enable-off answered "vocal_reduction = 0.000000"
record "$OUT/off.wav"
check pass-through two_signals "$OUT/off.wav"
say "vocal_reduction = 1"

say presets
say "preset $URI#preset-metal"
mark
say controls
for v in "intensity = 88.000000" "phase_adjust = 0.220000" "treble_correction = 18206.000000" \
  "treble_cut_boost = -1.200000" "target = 3819.000000" "vocal_reduction = 1.000000"; do
  check "preset-${v%% =*}" answered "$v"
done
check presets-listed grep -q "^.*$URI#preset-light-rock (Light Rock)" "$OUT/jalv.out"
exec 7>&-
wait "$JALV"
check jalv-exits-cleanly test $? -eq 0
JALV=
summary
