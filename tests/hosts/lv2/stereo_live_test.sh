#!/usr/bin/env bash
# hushwell Stereo, the second plug-in of hushwell.lv2, live in jalv on a JACK server of its own
# (dummy driver, 48 kHz): controls set through jalv's console, the latency it reads from the
# latency port and reports to JACK, a preset loaded by URI, and audio played through it. The effect keeps the
# stereo image, so a recording of a stereo file has out_l != out_r.
#   stereo_live_test.sh LV2_DIR
LV2_DIR=$1
. "$(dirname "$0")/lib.sh"
URI=urn:tarvo:hushwell-stereo
start_jalv "hwst-$$" -c strength=70 "$URI"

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
end_jalv
summary
