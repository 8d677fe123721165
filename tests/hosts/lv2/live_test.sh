#!/usr/bin/env bash
# hushwell.lv2 live in jalv on a JACK server of its own (dummy driver): each control set
# through jalv's console by symbol and by index, a preset loaded by URI, and audio played
# through it. Processing writes one signal to both outputs, so a recording of a stereo file
# with out_l == out_r shows the plug-in at work, and out_l != out_r shows the enable control
# reached it.
#   live_test.sh LV2_DIR
LV2_DIR=$1
. "$(dirname "$0")/lib.sh"
start_jalv "hwlv2-$$" -c intensity=61 "$URI"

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
one_signal() {
  echo "peak $(peak "$1") dB, of out_l - out_r $(peak "$1" remix 1,2v-1) dB"
  [ "$(peak "$1" remix 1,2v-1)" = -inf ] && [ "$(peak "$1")" != -inf ]
}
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
end_jalv
summary
