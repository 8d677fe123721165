#!/usr/bin/env bash
# Installs the build into a fresh prefix, moves it, and opens the editor from there: the editor
# program, the window library and the editor bundle inside the component must all be found
# through their run paths, with nothing of the build tree.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
cd "$work"
panel=moved/lib*/hushwell/hushwell.component/Contents/Resources/HushwellPanel.bundle
# The live program and its window library resolve the same way.
for so in moved/libexec/hushwell/hushwell-editor $panel/Contents/Linux/HushwellPanel.so \
  moved/libexec/hushwell/hushwell-live moved/lib*/hushwell/hushwell-live-window.so; do
  deps=$(ldd "$so")
  if grep -q "not found" <<<"$deps" || grep -qF "$build" <<<"$deps"; then
    echo "$so does not resolve from the installed tree:" >&2
    echo "$deps" >&2
    exit 1
  fi
done
[ -f $panel/Contents/Info ] && [ -f $panel/Contents/Resources/CocoaView.xml ] &&
  [ -f $panel/Contents/Resources/StereoView.xml ]

# A display of its own, then the editor until it says it is ready; SIGTERM saves the state
# and ends it with 128 + 15.
exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 2>/dev/null &
xvfb=$!
exec 3>&-
# Waits on the clock, not a count of tries: a loaded machine is slow to start either.
until_up() { local end=$((SECONDS + 60)); until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done; }
until_up test -s display
export DISPLAY=:$(head -n1 display)
moved/bin/hushwell edit --set Target=4321 --save-state state.plist >out.txt &
editor=$!
until_up grep -q '^ready: window ' out.txt
kill -TERM "$editor"
status=0
wait "$editor" || status=$?
[ "$status" -eq 143 ] || { echo "the editor ended with $status after SIGTERM, not 143" >&2; exit 1; }
grep -q '<key>data</key>' state.plist
