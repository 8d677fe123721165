#!/usr/bin/env bash
# The second plug-in of hushwell.lv2, hushwell Stereo, in the LV2 tools: listed beside the
# first, its ports, presets and latency as lilv reads them; the comparison with `hushwell
# process --effect stereo`, shifted by the latency, sees the delay; the first plug-in beside
# it is as it was. (offline_hosts_test.sh runs it through every offline host.)
#   stereo_hosts_test.sh LV2_DIR HUSHWELL SAME_SAMPLES
LV2_DIR=$1 HUSHWELL=$2 SAME=$3
. "$(dirname "$0")/lib.sh"
FIRST=$URI
URI=urn:tarvo:hushwell-stereo
LATENCY=2047 # frames, at 44.1 and 48 kHz

check lv2ls-both sh -c "lv2ls | sort | tr '\n' ' ' | grep -qx '$FIRST $URI '"
lv2info "$URI" >"$OUT/info.txt" 2>&1
has() { grep -qF -- "$1" "$OUT/info.txt"; }
for s in in_l in_r out_l out_r low_frequency high_frequency strength centre_width smoothing \
  output output_out latency; do
  check "port-$s" has "Symbol:      $s"
done
for p in Default Gentle "Isolate voice"; do
  check "preset-${p// /-}" grep -qx "[[:space:]]*$p" "$OUT/info.txt"
done
check reports-latency has "Has latency:       yes, reported by port 16"
check ui sh -c "grep -A2 -x '[[:space:]]*UIs:' '$OUT/info.txt' | tr -d '\t' |
  tr '\n' ' ' | grep -qF 'urn:tarvo:hushwell-stereo#ui Class:  http://lv2plug.in/ns/extensions/ui#X11UI'"
check no-required-feature sh -c "! grep -q 'Required Features' '$OUT/info.txt'"

# Noise in the centre, a tone off it, and silence at the end: lv2apply's output, late by the
# latency, is process's; shifted by one frame less, it is not, so the comparison sees the delay.
sox -R -n -r 44100 -b 32 -e float -c 2 "$OUT/in.wav" synth 1.5 pinknoise sine 3000 gain -8 \
  remix 1v0.5,2 1v0.5,2v0.7 pad 0 0.2
"$HUSHWELL" process -q --effect stereo --format float "$OUT/in.wav" "$OUT/ref.wav"
check lv2apply lv2apply -i "$OUT/in.wav" -o "$OUT/lv2apply.wav" "$URI"
check same-after-latency "$SAME" --delay $LATENCY "$OUT/lv2apply.wav" "$OUT/ref.wav"
check shift-matters sh -c "! '$SAME' --delay $((LATENCY - 1)) '$OUT/lv2apply.wav' '$OUT/ref.wav'"

# The first plug-in beside it is as it was: processing writes one signal to both outputs.
check first-still-mono sh -c "lv2apply -i '$OUT/in.wav' -o '$OUT/first.wav' '$FIRST' &&
  [ \"\$(sox '$OUT/first.wav' -n remix 1,2v-1 stats 2>&1 | awk '/Pk lev dB/{print \$4}')\" = -inf ]"
summary
