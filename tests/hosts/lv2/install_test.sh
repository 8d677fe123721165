#!/usr/bin/env bash
# cmake --install puts hushwell.lv2 in <prefix>/lib/lv2, and the installed bundle works on
# its own: copied into a folder of its own (as into ~/.lv2) with the build tree out of
# reach, lv2apply renders exactly what the build tree's bundle renders. The PipeWire config
# that makes a sink of it is installed beside the other shared files, as it is in the source.
#   install_test.sh BUILD_DIR SAME_SAMPLES
set -euo pipefail
build=$1 same=$2 uri=urn:tarvo:hushwell
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -f "$work/prefix/lib/lv2/hushwell.lv2/manifest.ttl" ]
cmp "$work/prefix/share/hushwell/pipewire/hushwell-sink.conf" \
  "$(dirname "$0")/../../../resources/pipewire/hushwell-sink.conf"
mkdir "$work/home-lv2"
cp -r "$work/prefix/lib/lv2/hushwell.lv2" "$work/home-lv2/"
rm -rf "$work/prefix"
sox -R -n -r 44100 -b 32 -e float -c 2 "$work/in.wav" synth 0.3 pinknoise sine 2000 gain -8
LV2_PATH=$work/home-lv2 lv2apply -i "$work/in.wav" -o "$work/copy.wav" -c target 2800 "$uri"
LV2_PATH=$(cd "$build/lv2" && pwd) lv2apply -i "$work/in.wav" -o "$work/build.wav" -c target 2800 "$uri"
"$same" "$work/copy.wav" "$work/build.wav"
