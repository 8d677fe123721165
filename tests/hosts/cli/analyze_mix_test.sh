#!/usr/bin/env bash
# `hushwell analyze` on the shared synthetic mix (a sung voice in the centre over panned
# instruments, from ../shared/testmix/gen_mix.py beside the repository): the voice's bands are
# flagged and both effects are said likely to work there; the voice stem alone (L == R) is
# dual mono and the hard-left guitar one panned signal. Skipped (77) without the generator.
set -euo pipefail
build=$1
source=$2
gen=$source/../shared/testmix/gen_mix.py
if [ ! -f "$gen" ] || ! /usr/bin/python3 -c 'import numpy, scipy' 2>/dev/null ||
  ! command -v espeak-ng >/dev/null || ! command -v sox >/dev/null; then
  echo "skipped: needs $gen, python3-numpy, python3-scipy, espeak-ng and sox"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$gen" --out "$work/mix" >/dev/null
for f in mix stems/vocal stems/guitar; do
  "$build/bin/hushwell" analyze --json "$work/mix/$f.wav" >"$work/$(basename $f).json"
done
/usr/bin/python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
load = lambda n: json.load(open("%s/%s.json" % (work, n)))
mix = load("mix")
flagged = [b["centre_hz"] for b in mix["bands"] if b["centred"]]
# The voice (200 Hz to 8 kHz) is most of the energy of the octaves 500 Hz to 1 kHz: about 60 %.
for hz in (500, 1000):
    assert hz in flagged, (hz, flagged)
# Above 5.7 kHz the guitar (hard left) and the hats (right) rule; below 177 Hz kick and bass.
for hz in (31.5, 63, 125, 8000, 16000):
    assert hz not in flagged, (hz, flagged)
low, high = mix["band_hz"]
assert low <= 354 and high >= 1414 and high <= 5657.0 + 1, mix["band_hz"]
assert mix["outlook"] == "likely" and mix["finding"] == "centred-voice", mix["reason"]
assert [e["outlook"] for e in mix["effects"]] == ["likely", "likely"], mix["effects"]
first, second = mix["effects"]
target, width = float(first["settings"]["Target"]), float(first["settings"]["Width"])
assert target - width / 2 <= low + 1 and target + width / 2 >= high - 1, (target, width)
assert float(second["settings"]["Low Frequency"]) == round(low), second["settings"]
assert float(second["settings"]["High Frequency"]) == round(high), second["settings"]
assert load("vocal")["finding"] == "dual-mono", load("vocal")["reason"]
assert load("guitar")["finding"] == "one-signal", load("guitar")["reason"]
print("flagged", flagged, "band", round(low), "to", round(high), "Hz")
PY
