#!/usr/bin/env bash
# The generated Turtle is valid and complete as far as the LV2 tools can tell, and the binary
# shows a host nothing but its entry point. What validation cannot see (contiguous indices,
# defaults within ranges, the ranges themselves) is checked by the plug-in's own tests.
#   turtle_test.sh LV2_DIR
LV2_DIR=$1
. "$(dirname "$0")/lib.sh"
B=$LV2_DIR/hushwell.lv2

# lv2_validate skips a file with a syntax error and still reports success: serdi first.
syntax() { for f in "$B"/*.ttl; do serdi -q -o ntriples "$f" >/dev/null || return 1; done; }
check syntax syntax
validate() {
  lv2_validate "$B"/*.ttl >"$OUT/validate.out" 2>&1
  local rc=$?
  cat "$OUT/validate.out"
  [ $rc -eq 0 ] && grep -q '^Found 0 errors' "$OUT/validate.out"
}
check lv2_validate validate
only_export() { [ "$(nm -D --defined-only "$1" | awk '{print $NF}')" = "$2" ]; }
check single-export only_export "$B/hushwell_lv2.so" lv2_descriptor
check ui-single-export only_export "$B/hushwell_lv2_ui.so" lv2ui_descriptor
check display-single-export only_export "$B/hushwell_lv2_display.so" hwlv2_BandDisplay
# The plug-in brings no drawing stack into a host, nor the X11 libraries that come with Cairo:
# its inline display loads them on the host's first request.
no_drawing_stack() {
  ldd "$1" >"$OUT/ldd.txt" && cat "$OUT/ldd.txt" && ! grep -E 'libX11|libxcb|libcairo|libhwAppKit' "$OUT/ldd.txt"
}
check plugin-links-no-x11 no_drawing_stack "$B/hushwell_lv2.so"
check lv2ls sh -c "lv2ls | grep -qx '$URI'"

lv2info "$URI" >"$OUT/info.txt" 2>&1
has() { grep -qF -- "$1" "$OUT/info.txt"; }
for s in in_l in_r out_l out_r vocal_reduction intensity phase_adjust bass_correction \
  bass_cut_boost treble_correction treble_cut_boost target width target_out vocal_reduction_out; do
  check "port-$s" has "Symbol:      $s"
done
for p in Jazz "Light Rock" "Hard Rock" Metal; do
  check "preset-${p// /-}" grep -qx "[[:space:]]*$p" "$OUT/info.txt"
done
check ui-listed has "Class:  http://lv2plug.in/ns/extensions/ui#X11UI"
check ui-binary has "Binary: file://$(cd "$B" && pwd)/hushwell_lv2_ui.so"
check no-required-feature sh -c "! grep -q 'Required Features' '$OUT/info.txt'"
check inline-display-offered has "http://harrisonconsoles.com/lv2/inlinedisplay#interface"
check inline-display-queue-draw has "http://harrisonconsoles.com/lv2/inlinedisplay#queue_draw"
check no-latency has "Has latency:       no"
summary
