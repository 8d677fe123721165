#!/usr/bin/env bash
# Every program, library and bundle binary of the build tree and of an installation looks for
# the libraries it needs only in folders fixed relative to itself or absolute: an empty or
# relative entry in its search path would be read against the current folder, so whatever
# lies there could be loaded into the program or into a plug-in host.
#   search_path_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

checked=0 bad=0
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q $'\x7fELF' || continue
  checked=$((checked + 1))
  path=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [ -n "$path" ] || continue
  # A leading, doubled or trailing colon is an empty entry (the extra colon keeps the last).
  IFS=: read -r -a entries <<<"$path:"
  for e in "${entries[@]}"; do
    case $e in
      '$ORIGIN' | '$ORIGIN/'* | /*) ;;
      *) echo "search path of ${f#$work/} has the entry '$e' (from '$path')"; bad=1 ;;
    esac
  done
done < <(find "$work/prefix" "$build/bin" "$build/lib" "$build/libexec" "$build/lv2" -type f -print0)
[ "$checked" -gt 10 ] || { echo "only $checked binaries found"; exit 1; }
exit $bad
