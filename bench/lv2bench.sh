#!/usr/bin/env bash
# Seconds lv2bench spends in hushwell.lv2's run() for 10 s of audio at 44.1 kHz, per block
# size (lv2bench feeds silence with every control at its default). For the wrapper's own
# share, compare build/bin/lv2_bench's Plugin and Component rows.
#   bench/lv2bench.sh [BUILD_DIR]
set -euo pipefail
export LV2_PATH=$(cd "${1:-build}/lv2" && pwd)
for block in 32 64 512 4096; do
  printf '%5d frames: ' "$block"
  lv2bench -b "$block" -n 441000 urn:tarvo:hushwell
done
