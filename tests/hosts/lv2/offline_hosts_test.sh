#!/usr/bin/env bash
# The same file and settings through every offline LV2 host on the machine give output whose
# samples are bit-identical to `hushwell process --format float`.
#   offline_hosts_test.sh LV2_DIR HUSHWELL SAME_SAMPLES
LV2_DIR=$1 HUSHWELL=$2 SAME=$3
. "$(dirname "$0")/lib.sh"

# symbol, parameter id, value: every control away from its default, so that a port wired to
# the wrong parameter shows. vocal_reduction is the host's enable port: 1 = parameter 0 at 0.
controls=(
  "vocal_reduction 0 1"
  "intensity 1 80"
  "phase_adjust 2 0.025"
  "bass_correction 3 150"
  "bass_cut_boost 4 2.5"
  "treble_correction 5 15000"
  "treble_cut_boost 6 -3"
  "target 7 2500"
  "width 8 4000"
)
sets=() lv2apply_c=() lv2file_p=() lv2proc_c=() ffmpeg_c="" eca="" gst=()
for row in "${controls[@]}"; do
  read -r sym id value <<<"$row"
  if [ "$id" = 0 ]; then sets+=(--set "0=$((1 - value))"); else sets+=(--set "$id=$value"); fi
  lv2apply_c+=(-c "$sym" "$value")
  lv2file_p+=(-p "$sym:$value")
  lv2proc_c+=(-c "$sym:$value")
  ffmpeg_c+="${ffmpeg_c:+|}$sym=$value"
  eca+=",$value"
  gst+=("${sym//_/-}=$value")
done
ffuri=${URI//:/\\\\:}

# Left and right differ (noise against a tone), so the cancellation has work to do.
sox -R -n -r 44100 -b 32 -e float -c 2 "$OUT/in.wav" synth 1.5 pinknoise sine 3000 gain -8
sox -R -n -r 96000 -b 32 -e float -c 2 "$OUT/in96.wav" synth 0.5 sine 200 pinknoise gain -8
"$HUSHWELL" process -q --format float "${sets[@]}" "$OUT/in.wav" "$OUT/ref.wav"
"$HUSHWELL" process -q --format float "${sets[@]}" "$OUT/in96.wav" "$OUT/ref96.wav"

run_gst() { # OUT.wav ELEMENT-PROPERTIES...
  local out=$1
  shift
  GST_REGISTRY=$OUT/gst-registry.bin gst-launch-1.0 -q filesrc location="$OUT/in.wav" ! wavparse \
    ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! urn-tarvo-hushwell "$@" \
    ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location="$out"
}

check lv2apply lv2apply -i "$OUT/in.wav" -o "$OUT/lv2apply.wav" "${lv2apply_c[@]}" "$URI"
check lv2apply-same "$SAME" "$OUT/lv2apply.wav" "$OUT/ref.wav"
check lv2apply-96k lv2apply -i "$OUT/in96.wav" -o "$OUT/lv2apply96.wav" "${lv2apply_c[@]}" "$URI"
check lv2apply-96k-same "$SAME" "$OUT/lv2apply96.wav" "$OUT/ref96.wav"
check lv2file lv2file -i "$OUT/in.wav" -o "$OUT/lv2file.wav" "${lv2file_p[@]}" "$URI"
check lv2file-same "$SAME" "$OUT/lv2file.wav" "$OUT/ref.wav"
check lv2proc lv2proc -i "$OUT/in.wav" -o "$OUT/lv2proc.wav" "${lv2proc_c[@]}" "$URI"
check lv2proc-same "$SAME" "$OUT/lv2proc.wav" "$OUT/ref.wav"
check ffmpeg ffmpeg -nostdin -loglevel error -y -i "$OUT/in.wav" \
  -af "lv2=p=$ffuri:c=$ffmpeg_c" -c:a pcm_f32le "$OUT/ffmpeg.wav"
check ffmpeg-same "$SAME" "$OUT/ffmpeg.wav" "$OUT/ref.wav"
check ecasound ecasound -q -i "$OUT/in.wav" -f:f32_le,2,44100 -o "$OUT/ecasound.wav" "-elv2:$URI$eca"
check ecasound-same "$SAME" "$OUT/ecasound.wav" "$OUT/ref.wav"
check gstreamer run_gst "$OUT/gst.wav" "${gst[@]}"
check gstreamer-same "$SAME" "$OUT/gst.wav" "$OUT/ref.wav"

# The host's own enable control: off passes the input through untouched.
check disabled lv2apply -i "$OUT/in.wav" -o "$OUT/off.wav" -c vocal_reduction 0 "$URI"
check disabled-is-input "$SAME" "$OUT/off.wav" "$OUT/in.wav"
# With nothing set, a host starts every port at its default: processing, as hushwell process
# with the reported defaults (parameter 6 reports 0 although a fresh instance holds -1).
"$HUSHWELL" process -q --format float --set 6=0 "$OUT/in.wav" "$OUT/ref-defaults.wav"
check gstreamer-defaults run_gst "$OUT/gst-defaults.wav"
check gstreamer-defaults-same "$SAME" "$OUT/gst-defaults.wav" "$OUT/ref-defaults.wav"
check ffmpeg-defaults ffmpeg -nostdin -loglevel error -y -i "$OUT/in.wav" -af "lv2=p=$ffuri" \
  -c:a pcm_f32le "$OUT/ffmpeg-defaults.wav"
check ffmpeg-defaults-same "$SAME" "$OUT/ffmpeg-defaults.wav" "$OUT/ref-defaults.wav"

# gst_quiet OUT.wav PROPERTIES...: run_gst, and not a word from it (a value outside a
# property's range gets a warning, and the property keeps its value)
gst_quiet() {
  local said
  said=$(run_gst "$@" 2>&1)
  echo "$said"
  [ -z "$said" ]
}
# preset_properties SLUG: the preset's values as GStreamer properties (symbol-with-dashes=V),
# read from the bundle's presets.ttl
preset_properties() {
  serdi -i turtle -o ntriples "$LV2_DIR/hushwell.lv2/presets.ttl" | awk -v p="<$URI#preset-$1>" '
    $1 == p && $2 == "<http://lv2plug.in/ns/lv2core#port>" { port[$3] = 1 }
    $2 == "<http://lv2plug.in/ns/lv2core#symbol>" { s = $3; gsub(/"/, "", s); gsub(/_/, "-", s); sym[$1] = s }
    $2 == "<http://lv2plug.in/ns/ext/presets#value>" { v = $3; sub(/^"/, "", v); sub(/".*/, "", v); val[$1] = v }
    END { for (b in port) print sym[b] "=" val[b] }'
}

# Every factory preset through lv2file -P, against the same preset in hushwell process; and
# through GStreamer, whose properties hold to the ports' ranges, refusing what lies outside.
number=0
for preset in Jazz "Light Rock" "Hard Rock" Metal; do
  slug=${preset// /-}
  "$HUSHWELL" process -q --format float --preset "$number" "$OUT/in.wav" "$OUT/ref-$slug.wav"
  check "preset-$slug" lv2file -i "$OUT/in.wav" -o "$OUT/p-$slug.wav" -P "$preset" "$URI"
  check "preset-$slug-same" "$SAME" "$OUT/p-$slug.wav" "$OUT/ref-$slug.wav"
  mapfile -t props < <(preset_properties "${slug,,}")
  check "preset-$slug-values" test "${#props[@]}" -eq 8
  check "preset-$slug-gstreamer" gst_quiet "$OUT/g-$slug.wav" "${props[@]}"
  check "preset-$slug-gstreamer-same" "$SAME" "$OUT/g-$slug.wav" "$OUT/ref-$slug.wav"
  number=$((number + 1))
done

check valgrind valgrind -q --error-exitcode=1 --suppressions="$(dirname "$0")/valgrind.supp" lv2apply -i "$OUT/in96.wav" -o "$OUT/v.wav" \
  "${lv2apply_c[@]}" "$URI"
check valgrind-same "$SAME" "$OUT/v.wav" "$OUT/ref96.wav"
summary
