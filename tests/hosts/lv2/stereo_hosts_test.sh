#!/usr/bin/env bash
# The second plug-in of hushwell.lv2, hushwell Stereo, in the LV2 tools: listed beside the
# first, its ports, presets and latency as lilv reads them, and offline hosts' output against
# `hushwell process --effect stereo --format float`. process compensates the latency (its
# output is aligned with the input, the tail flushed); an LV2 host renders the plug-in as it
# comes, late by the reported latency, so the comparison shifts by that many frames: from
# there on the host's output is process's bit for bit. (Its first frames are not silence:
# the transform's window shows an onset ahead of its time, which process cuts off.)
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

# symbol, parameter id, value: every control away from its default.
controls=(
  "low_frequency 0 200"
  "high_frequency 1 6000"
  "strength 2 80"
  "centre_width 3 40"
  "smoothing 4 30"
  "output 5 1"
)
sets=() lv2apply_c=() lv2file_p=()
for row in "${controls[@]}"; do
  read -r sym id value <<<"$row"
  sets+=(--set "$id=$value")
  lv2apply_c+=(-c "$sym" "$value")
  lv2file_p+=(-p "$sym:$value")
done

# Noise in the centre, a tone off it; silence at the end so the shifted comparison covers the
# whole signal.
for rate in 44100 48000; do
  sox -R -n -r $rate -b 32 -e float -c 2 "$OUT/in$rate.wav" synth 1.5 pinknoise sine 3000 \
    gain -8 remix 1v0.5,2 1v0.5,2v0.7 pad 0 0.2
  "$HUSHWELL" process -q --effect stereo --format float "${sets[@]}" "$OUT/in$rate.wav" \
    "$OUT/ref$rate.wav"
  check "lv2apply-$rate" lv2apply -i "$OUT/in$rate.wav" -o "$OUT/lv2apply$rate.wav" \
    "${lv2apply_c[@]}" "$URI"
  check "lv2apply-$rate-same-after-latency" "$SAME" --delay $LATENCY "$OUT/lv2apply$rate.wav" \
    "$OUT/ref$rate.wav"
done
# Shifted by one frame less, it is not the same: the comparison sees the delay.
check shift-matters sh -c "! '$SAME' --delay $((LATENCY - 1)) '$OUT/lv2apply44100.wav' '$OUT/ref44100.wav'"
check lv2file lv2file -i "$OUT/in44100.wav" -o "$OUT/lv2file.wav" "${lv2file_p[@]}" "$URI"
check lv2file-same-after-latency "$SAME" --delay $LATENCY "$OUT/lv2file.wav" "$OUT/ref44100.wav"

# Every factory preset through lv2file -P, against the same preset in hushwell process.
number=0
for preset in Default Gentle "Isolate voice"; do
  slug=${preset// /-}
  "$HUSHWELL" process -q --effect stereo --format float --preset "$number" "$OUT/in48000.wav" \
    "$OUT/ref-$slug.wav"
  check "preset-$slug" lv2file -i "$OUT/in48000.wav" -o "$OUT/p-$slug.wav" -P "$preset" "$URI"
  check "preset-$slug-same-after-latency" "$SAME" --delay $LATENCY "$OUT/p-$slug.wav" \
    "$OUT/ref-$slug.wav"
  number=$((number + 1))
done

# The first plug-in beside it is as it was: processing writes one signal to both outputs.
check first-still-mono sh -c "lv2apply -i '$OUT/in44100.wav' -o '$OUT/first.wav' '$FIRST' &&
  [ \"\$(sox '$OUT/first.wav' -n remix 1,2v-1 stats 2>&1 | awk '/Pk lev dB/{print \$4}')\" = -inf ]"
summary
