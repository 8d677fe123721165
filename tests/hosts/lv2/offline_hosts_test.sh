#!/usr/bin/env bash
# The same file and settings through every offline LV2 host on the machine give output whose
# samples are bit-identical to `hushwell process --format float`, for each plug-in of the
# bundle. process compensates latency (its output is aligned with the input); none of these
# hosts does: each renders the plug-in as it comes and writes as many frames as it read, so
# hushwell Stereo's output is late by the 2047 frames its latency port reports, and from there
# on is process's bit for bit. (Its first frames are not silence: the transform's window shows
# an onset ahead of its time, which process cuts off.)
#   offline_hosts_test.sh LV2_DIR HUSHWELL SAME_SAMPLES
LV2_DIR=$1 HUSHWELL=$2 SAME=$3
. "$(dirname "$0")/lib.sh"

# What differs between the plug-ins. controls: symbol, parameter id, value, with every
# control away from its default, so that a port wired to the wrong parameter shows.
# rates: the rates of the input files, the first run through every host, the others through
# lv2apply. latency: the frames each host's output is late by, at those rates.
first() {
  fft_in_ffmpeg= # the effect has no FFT
  uri=$URI element=urn-tarvo-hushwell effect=() latency=0 rates=(44100 96000)
  # vocal_reduction is the host's enable port: 1 = parameter 0 at 0.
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
  # A preset sets every control but the enable port.
  presets=(Jazz "Light Rock" "Hard Rock" Metal) presets_ttl=presets.ttl preset_values=8
  # A host starts every port at its default; parameter 6 reports 0 although a fresh instance
  # holds -1.
  defaults=(--set 6=0)
}
stereo() {
  uri=urn:tarvo:hushwell-stereo element=urn-tarvo-hushwell-stereo effect=(--effect stereo)
  latency=2047 rates=(44100 48000)
  controls=(
    "low_frequency 0 200"
    "high_frequency 1 6000"
    "strength 2 80"
    "centre_width 3 40"
    "smoothing 4 30"
    "output 5 1"
  )
  presets=(Default Gentle "Isolate voice") presets_ttl=hushwell-stereo-presets.ttl preset_values=6
  defaults=()
  # ffmpeg loads libcodec2, which exports a KISS FFT of its own under the names of the FFT
  # library the effect opens: neither the effect's calls nor that library's calls to itself
  # may reach the copy loaded first. ffmpeg's output is checked like every host's, and
  # lv2apply's with that library loaded first too.
  fft_in_ffmpeg=$(for l in $(ldd "$(command -v ffmpeg)" | awk '/=> \//{print $3}'); do
    nm -D --defined-only "$l" 2>/dev/null | grep -q ' T kiss_fftr$' && echo "$l" && break
  done)
}
# input FILE RATE: left and right differ (noise against a tone), so the cancellation has work
# to do; for the stereo effect the noise is in the centre and the tone off it, and silence at
# the end lets the shifted comparison cover the whole signal.
input() {
  if [ "$plugin" = first ]; then
    sox -R -n -r "$2" -b 32 -e float -c 2 "$1" synth 1.5 pinknoise sine 3000 gain -8
  else
    sox -R -n -r "$2" -b 32 -e float -c 2 "$1" synth 1.5 pinknoise sine 3000 gain -8 \
      remix 1v0.5,2 1v0.5,2v0.7 pad 0 0.2
  fi
}
# same HOST.wav REFERENCE.wav: the host's output is the reference, late by the latency
same() { "$SAME" --delay "$latency" "$1" "$2"; }
run_gst() { # OUT.wav ELEMENT-PROPERTIES...
  local out=$1
  shift
  GST_REGISTRY=$OUT/gst-registry.bin gst-launch-1.0 -q filesrc location="$in" ! wavparse \
    ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! "$element" "$@" \
    ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location="$out"
}
# gst_quiet OUT.wav PROPERTIES...: run_gst, and not a word from it (a value outside a
# property's range gets a warning, and the property keeps its value)
gst_quiet() {
  local said
  said=$(run_gst "$@" 2>&1)
  echo "$said"
  [ -z "$said" ]
}
# preset_properties SLUG: the preset's values as GStreamer properties (symbol-with-dashes=V),
# read from the bundle's presets; a whole number without its decimals, as an enumeration
# (Output) takes it
preset_properties() {
  serdi -i turtle -o ntriples "$LV2_DIR/hushwell.lv2/$presets_ttl" | awk -v p="<$uri#preset-$1>" '
    $1 == p && $2 == "<http://lv2plug.in/ns/lv2core#port>" { port[$3] = 1 }
    $2 == "<http://lv2plug.in/ns/lv2core#symbol>" { s = $3; gsub(/"/, "", s); gsub(/_/, "-", s); sym[$1] = s }
    $2 == "<http://lv2plug.in/ns/ext/presets#value>" { v = $3; sub(/^"/, "", v); sub(/".*/, "", v); sub(/\.0*$/, "", v); val[$1] = v }
    END { for (b in port) print sym[b] "=" val[b] }'
}

for plugin in first stereo; do
  "$plugin"
  p=$plugin d=$OUT/$plugin
  mkdir -p "$d"
  sets=() lv2apply_c=() lv2file_p=() lv2proc_c=() ffmpeg_c="" eca="" gst=()
  for row in "${controls[@]}"; do
    read -r sym id value <<<"$row"
    if [ "$plugin" = first ] && [ "$id" = 0 ]; then
      sets+=(--set "0=$((1 - value))")
    else
      sets+=(--set "$id=$value")
    fi
    lv2apply_c+=(-c "$sym" "$value")
    lv2file_p+=(-p "$sym:$value")
    lv2proc_c+=(-c "$sym:$value")
    ffmpeg_c+="${ffmpeg_c:+|}$sym=$value"
    eca+=",$value"
    gst+=("${sym//_/-}=$value")
  done
  ffuri=${uri//:/\\\\:}
  for rate in "${rates[@]}"; do
    input "$d/in$rate.wav" "$rate"
    "$HUSHWELL" process -q "${effect[@]}" --format float "${sets[@]}" "$d/in$rate.wav" \
      "$d/ref$rate.wav"
  done
  in=$d/in${rates[0]}.wav ref=$d/ref${rates[0]}.wav

  for rate in "${rates[@]:1}"; do
    check "$p-lv2apply-$rate" lv2apply -i "$d/in$rate.wav" -o "$d/lv2apply$rate.wav" \
      "${lv2apply_c[@]}" "$uri"
    check "$p-lv2apply-$rate-same" same "$d/lv2apply$rate.wav" "$d/ref$rate.wav"
  done
  check "$p-lv2apply" lv2apply -i "$in" -o "$d/lv2apply.wav" "${lv2apply_c[@]}" "$uri"
  check "$p-lv2file" lv2file -i "$in" -o "$d/lv2file.wav" "${lv2file_p[@]}" "$uri"
  check "$p-lv2proc" lv2proc -i "$in" -o "$d/lv2proc.wav" "${lv2proc_c[@]}" "$uri"
  check "$p-ffmpeg" ffmpeg -nostdin -loglevel error -y -i "$in" -af "lv2=p=$ffuri:c=$ffmpeg_c" \
    -c:a pcm_f32le "$d/ffmpeg.wav"
  check "$p-ecasound" ecasound -q -i "$in" -f:f32_le,2,${rates[0]} -o "$d/ecasound.wav" \
    "-elv2:$uri$eca"
  check "$p-gstreamer" run_gst "$d/gstreamer.wav" "${gst[@]}"
  for host in lv2apply lv2file lv2proc ffmpeg ecasound gstreamer; do
    check "$p-$host-same" same "$d/$host.wav" "$ref"
  done
  if [ -n "$fft_in_ffmpeg" ]; then
    check "$p-lv2apply-with-ffmpegs-fft" env LD_PRELOAD="$fft_in_ffmpeg" lv2apply -i "$in" \
      -o "$d/lv2apply-fft.wav" "${lv2apply_c[@]}" "$uri"
    check "$p-lv2apply-with-ffmpegs-fft-same" same "$d/lv2apply-fft.wav" "$ref"
  fi

  # With nothing set, a host starts every port at its default: as hushwell process with the
  # reported defaults.
  "$HUSHWELL" process -q "${effect[@]}" --format float "${defaults[@]}" "$in" "$d/ref-defaults.wav"
  check "$p-gstreamer-defaults" run_gst "$d/gst-defaults.wav"
  check "$p-gstreamer-defaults-same" same "$d/gst-defaults.wav" "$d/ref-defaults.wav"
  check "$p-ffmpeg-defaults" ffmpeg -nostdin -loglevel error -y -i "$in" -af "lv2=p=$ffuri" \
    -c:a pcm_f32le "$d/ffmpeg-defaults.wav"
  check "$p-ffmpeg-defaults-same" same "$d/ffmpeg-defaults.wav" "$d/ref-defaults.wav"

  # Every factory preset through lv2file -P, against the same preset in hushwell process; and
  # through GStreamer, whose properties hold to the ports' ranges, refusing what lies outside.
  number=0
  for preset in "${presets[@]}"; do
    slug=${preset// /-}
    "$HUSHWELL" process -q "${effect[@]}" --format float --preset "$number" "$in" \
      "$d/ref-$slug.wav"
    check "$p-preset-$slug" lv2file -i "$in" -o "$d/p-$slug.wav" -P "$preset" "$uri"
    check "$p-preset-$slug-same" same "$d/p-$slug.wav" "$d/ref-$slug.wav"
    mapfile -t props < <(preset_properties "${slug,,}")
    check "$p-preset-$slug-values" test "${#props[@]}" -eq "$preset_values"
    check "$p-preset-$slug-gstreamer" gst_quiet "$d/g-$slug.wav" "${props[@]}"
    check "$p-preset-$slug-gstreamer-same" same "$d/g-$slug.wav" "$d/ref-$slug.wav"
    number=$((number + 1))
  done

  last=${rates[-1]}
  check "$p-valgrind" valgrind -q --error-exitcode=1 --suppressions="$(dirname "$0")/valgrind.supp" \
    lv2apply -i "$d/in$last.wav" -o "$d/v.wav" "${lv2apply_c[@]}" "$uri"
  check "$p-valgrind-same" same "$d/v.wav" "$d/ref$last.wav"
done

# The host's own enable control of the first plug-in: off passes the input through untouched.
plugin=first && first
check disabled lv2apply -i "$OUT/first/in44100.wav" -o "$OUT/off.wav" -c vocal_reduction 0 "$URI"
check disabled-is-input "$SAME" "$OUT/off.wav" "$OUT/first/in44100.wav"
summary
