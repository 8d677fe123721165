#!/usr/bin/env bash
# hushwell Stereo in Ardour (ardour7-lua on its dummy backend, no sound card): a take recorded
# from the backend's noise, bounced through the plug-in with every control away from its
# default, is `hushwell process --effect stereo --format float` of the take bit for bit.
# Ardour's bounce accounts for the latency the plug-in reports (it skips that many frames
# of output and runs on past the end), so the stereo effect's bounce lines up with the take
# as process's output does. The first bounce only: the next starts from what the plug-in
# heard in the one before, as Ardour does not reset a plug-in between bounces.
#   ardour_test.sh LV2_DIR HUSHWELL SAME_SAMPLES
LV2_DIR=$1 HUSHWELL=$2 SAME=$3
. "$(dirname "$0")/lib.sh"

# plug-in name, URI, process's effect, then parameter id=value for each control in port order.
# (The first plug-in, "first $URI hushwell 0=0 1=80 2=0.025 3=150 4=2.5 5=15000 6=-3 7=2500
# 8=4000" with its enable port at 1, is not here yet. Ardour runs a plug-in on silence for a
# while before the bounce, as long as the timing makes it, and resets it for none; the first
# effect's output depends on that while: its bounce was process's output of the take after
# 512 to 7168 frames of silence, bit for bit, but not after fewer, nor after 8192. The stereo
# effect's does not.)
plugins=(
  "stereo urn:tarvo:hushwell-stereo stereo 0=200 1=6000 2=80 3=40 4=30 5=1"
)
# stereo FILE FROM-LEFT FROM-RIGHT: the two mono files Ardour writes, as one, sample for sample
stereo() {
  ffmpeg -nostdin -loglevel error -y -i "$2" -i "$3" -filter_complex "[0:a][1:a]amerge=inputs=2[a]" \
    -map "[a]" -c:a pcm_f32le "$1"
}
for row in "${plugins[@]}"; do
  read -r name uri effect settings <<<"$row"
  values="" sets=()
  for s in $settings; do
    sets+=(--set "$s")
    v=${s#*=}
    [ "$name" = first ] && [ "${s%%=*}" = 0 ] && v=$((1 - v))
    values+="${values:+,}$v"
  done
  d=$OUT/$name
  mkdir -p "$d/home"
  check "$name-bounce" env HOME="$d/home" HW_SESSION="$d/session" HW_URI="$uri" HW_VALUES="$values" \
    ardour7-lua "$(dirname "$0")/ardour_bounce.lua"
  files=$(echo "$d"/session/interchange/*/audiofiles)
  check "$name-take" stereo "$d/take.wav" "$files"/Take1*%L.wav "$files"/Take1*%R.wav
  check "$name-bounced" stereo "$d/bounce.wav" "$files/bounce%L.wav" "$files/bounce%R.wav"
  "$HUSHWELL" process -q --effect "$effect" --format float "${sets[@]}" "$d/take.wav" "$d/ref.wav"
  check "$name-same" "$SAME" "$d/bounce.wav" "$d/ref.wav"
  check "$name-processed" sh -c "[ -s '$d/bounce.wav' ] && ! '$SAME' '$d/bounce.wav' '$d/take.wav'"
done
summary
