#!/usr/bin/env bash
# The Debian package that scripts/package builds: its name and control fields, what it holds
# and where, lintian's verdict, then a real installation with dpkg into a copy-on-write view
# of this machine's /usr, /var and /etc (a mount namespace of this test's own, so the machine
# is left as it was): the programs, the plug-in, the manual pages, the completion and the menu
# entries work from there, and removing the package leaves no file of it.
#   package_test.sh DEB SOURCE_DIR
set -euo pipefail
deb=$(realpath "$1") src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# What the package must hold, by the group that installs it. <ma> is the multiarch folder.
rows=(
  "core       usr/bin/hushwell"
  "core       usr/libexec/hushwell/hushwell-editor"
  "core       usr/libexec/hushwell/hushwell-live"
  "core       usr/lib/<ma>/hushwell/libhwCoreFoundation.so"
  "core       usr/lib/<ma>/hushwell/libhwAudioToolbox.so"
  "core       usr/lib/<ma>/hushwell/libhwAppKit.so"
  "core       usr/lib/<ma>/hushwell/libhwAppKitWindow.so"
  "core       usr/lib/<ma>/hushwell/hushwell-graph.so"
  "core       usr/lib/<ma>/hushwell/hushwell-live-window.so"
  "core       usr/lib/<ma>/hushwell/hushwell.component/Contents/Info"
  "core       usr/lib/<ma>/hushwell/hushwell.component/Contents/Linux/hushwell.so"
  "core       usr/lib/<ma>/hushwell/hushwell.component/Contents/Resources/HushwellPanel.bundle/Contents/Info"
  "core       usr/lib/<ma>/hushwell/hushwell.component/Contents/Resources/HushwellPanel.bundle/Contents/Linux/HushwellPanel.so"
  "core       usr/lib/<ma>/hushwell/hushwell.component/Contents/Resources/HushwellPanel.bundle/Contents/Resources/CocoaView.xml"
  "core       usr/lib/<ma>/hushwell/hushwell.component/Contents/Resources/HushwellPanel.bundle/Contents/Resources/StereoView.xml"
  "core       usr/lib/<ma>/lv2/hushwell.lv2/manifest.ttl"
  "core       usr/lib/<ma>/lv2/hushwell.lv2/hushwell_lv2.so"
  "core       usr/lib/<ma>/lv2/hushwell.lv2/hushwell_lv2_ui.so"
  "core       usr/lib/<ma>/lv2/hushwell.lv2/hushwell.component/Contents/Linux/hushwell.so"
  "desktop    usr/share/applications/hushwell-edit.desktop"
  "desktop    usr/share/applications/hushwell-live.desktop"
  "desktop    usr/share/icons/hicolor/scalable/apps/hushwell.svg"
  "doc        usr/share/doc/hushwell/copyright"
  "doc        usr/share/doc/hushwell/changelog.gz"
  "pipewire   usr/share/hushwell/pipewire/hushwell-sink.conf"
  "man        usr/share/man/man1/hushwell.1.gz"
  "man        usr/share/man/man1/hushwell-process.1.gz"
  "man        usr/share/man/man1/hushwell-info.1.gz"
  "man        usr/share/man/man1/hushwell-graph.1.gz"
  "man        usr/share/man/man1/hushwell-edit.1.gz"
  "man        usr/share/man/man1/hushwell-live.1.gz"
  "man        usr/share/man/man1/hushwell-analyze.1.gz"
  "completion usr/share/bash-completion/completions/hushwell"
  "completion usr/share/zsh/vendor-completions/_hushwell"
)
# Where any file of the package may lie.
allowed='^usr/(bin/hushwell|libexec/hushwell/|lib/<ma>/hushwell/|lib/<ma>/lv2/hushwell\.lv2/|share/(applications/hushwell-[a-z]+\.desktop|icons/hicolor/|doc/hushwell/|hushwell/|man/man1/hushwell[a-z-]*\.1\.gz|bash-completion/completions/hushwell|zsh/vendor-completions/_hushwell))'

arch=$(dpkg --print-architecture)
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# The version's one source is the project's declaration.
version=$(sed -n 's/^project(hushwell VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
[ "$(basename "$deb")" = "hushwell_${version}_${arch}.deb" ] || fail "named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = hushwell ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
# Computed from the binaries: the C library and the audio-file library every program links,
# Cairo for the editor, and nothing named after the package's own libraries; and the FFT
# library, which the stereo effect opens at run time.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed 's/ ([^)]*)//g; s/ | /\n/g; s/, /\n/g' <<<"$depends")
for lib in libc6 libstdc++6 libsndfile1 libcairo2 libx11-6 libkissfft-float131; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
grep -qi 'hw\|hushwell' <<<"$names" && fail "Depends names the package's own libraries: $depends"

# --- What it holds ------------------------------------------------------------------------
dpkg-deb --contents "$deb" >"$work/contents"
# Every entry belongs to root, nothing is writable by others, no program is set-id.
awk '$2 != "root/root" || $1 ~ /^.....w|w.$|s/ { print; bad = 1 } END { exit bad }' "$work/contents" ||
  fail "entries above are not root's, or writable by others, or set-id"
sed -n 's|^[^ ]* [^ ]* *[0-9]* [0-9-]* [0-9:]* \./\(.*\)|\1|p' "$work/contents" >"$work/paths"
grep -v '/$' "$work/paths" | sed 's/ -> .*//' >"$work/files"
for row in "${rows[@]}"; do
  read -r group path <<<"$row"
  path=${path//<ma>/$ma}
  grep -qxF "$path" "$work/files" || fail "the package lacks $path ($group)"
done
grep -vE "${allowed//<ma>/$ma}" "$work/files" && fail "the files above lie outside the package's folders"
# Shared objects are not executable; programs are.
awk '$6 ~ /\.so$/ && $1 ~ /x/ { print; bad = 1 } END { exit bad }' "$work/contents" ||
  fail "the libraries above are executable"
for p in usr/bin/hushwell usr/libexec/hushwell/hushwell-editor usr/libexec/hushwell/hushwell-live; do
  grep -qE "^-rwxr-xr-x .* \./$p$" "$work/contents" || fail "$p is not a program (0755)"
done

# --- lintian: no error; warnings are printed for the record ---------------------------------
lintian --fail-on error --display-level '>=warning' "$deb" >"$work/lintian" 2>&1 ||
  { cat "$work/lintian"; fail "lintian reports errors"; }
cat "$work/lintian"

# --- Installed ------------------------------------------------------------------------------
if [ "$(id -u)" -eq 0 ]; then ns=(unshare --mount); else ns=(unshare --map-root-user --mount); fi
if ! "${ns[@]}" true 2>/dev/null; then
  echo "package test: SKIPPED the installation: no mount namespace can be made here (${ns[*]})"
  exit 0
fi
export HW_DEB=$deb HW_WORK=$work HW_MA=$ma
"${ns[@]}" bash -euo pipefail -c '
  fail() { echo "package test: $*" >&2; exit 1; }
  w=$HW_WORK
  mount --make-rprivate /
  for d in usr var etc; do
    mkdir -p "$w/$d.up" "$w/$d.work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$w/$d.up,workdir=$w/$d.work" "/$d"
  done
  # The folders of the package that exist before it: those must stay, the others must go.
  while read -r d; do if [ -d "/$d" ]; then echo "$d"; fi; done < <(grep "/$" "$w/paths") >"$w/dirs-before"

  dpkg -i "$HW_DEB" >"$w/dpkg.log" 2>&1 || { cat "$w/dpkg.log"; fail "dpkg -i failed"; }
  cd "$w"
  [ "$(command -v hushwell)" = /usr/bin/hushwell ] || fail "hushwell is not /usr/bin/hushwell on PATH"
  # Every binary finds the libraries it links from where the package put it.
  while read -r f; do
    [ -f "/$f" ] && head -c 4 "/$f" | grep -q $'"'"'\x7fELF'"'"' || continue
    if ldd "/$f" | grep -q "not found"; then ldd "/$f"; fail "/$f does not resolve"; fi
  done <"$w/files"
  sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.5 pinknoise
  hushwell process -q in.wav out.wav || fail "hushwell process failed"
  [ "$(soxi -s out.wav)" = "$(soxi -s in.wav)" ] || fail "the output is not the input'"'"'s length"
  hushwell info | grep -q "Current preset: 2 Hard Rock" || fail "hushwell info"
  hushwell graph g.png && [ -s g.png ] || fail "hushwell graph"
  # Found where LV2 hosts look by default, and working from there.
  lv2ls() { env -u LV2_PATH lv2ls; }
  lv2ls | grep -qx urn:tarvo:hushwell || fail "lv2ls does not list urn:tarvo:hushwell"
  env -u LV2_PATH lv2apply -i in.wav -o lv2.wav urn:tarvo:hushwell >/dev/null || fail "lv2apply"
  [ "$(soxi -s lv2.wav)" = "$(soxi -s in.wav)" ] || fail "lv2apply'"'"'s output is not the input'"'"'s length"
  desktop-file-validate /usr/share/applications/hushwell-edit.desktop \
    /usr/share/applications/hushwell-live.desktop || fail "desktop-file-validate"
  for e in /usr/share/applications/hushwell-*.desktop; do
    exec_line=$(sed -n "s/^Exec=//p" "$e")
    command -v "${exec_line%% *}" >/dev/null || fail "$e runs ${exec_line%% *}, which is not on PATH"
  done
  # The editor'"'"'s entry opens its window, on a display of its own, until SIGTERM ends it.
  exec 3> >(cat >"$w/display")
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 2>/dev/null &
  xvfb=$!
  exec 3>&-
  trap "kill $xvfb 2>/dev/null || true" EXIT
  until_up() { local end=$((SECONDS + 60)); until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done; }
  until_up test -s "$w/display" || fail "Xvfb did not start"
  exec_line=$(sed -n "s/^Exec=//p" /usr/share/applications/hushwell-edit.desktop)
  DISPLAY=:$(head -n1 "$w/display") $exec_line >"$w/edit.txt" 2>&1 &
  editor=$!
  until_up grep -qs "^ready: window " "$w/edit.txt" || { cat "$w/edit.txt"; fail "$exec_line shows no window"; }
  kill -TERM $editor
  status=0 && wait $editor || status=$?
  [ $status = 143 ] || fail "$exec_line ended with $status after SIGTERM"
  pages=(/usr/share/man/man1/hushwell*.1.gz)
  [ ${#pages[@]} -ge 7 ] || fail "only ${#pages[@]} manual pages"
  for page in "${pages[@]}"; do
    MANWIDTH=80 man -l "$page" 2>"$w/man.err" | grep -q "EXIT STATUS" ||
      { cat "$w/man.err"; fail "man -l $page shows no EXIT STATUS"; }
  done
  [ "$(man -w hushwell)" = /usr/share/man/man1/hushwell.1.gz ] || fail "man -w hushwell"
  # bash-completion loads a command'"'"'s completion on its first Tab; the loader is what it runs.
  mkdir -p "$w/home"
  echo ". /usr/share/bash-completion/bash_completion" >"$w/home/.bashrc"
  HOME=$w/home bash -ic "__load_completion hushwell; complete -p hushwell" 2>/dev/null |
    grep -q "hushwell$" || fail "bash finds no completion for hushwell"

  # --- Removed: no file of the package is left, and no folder it made ------------------------
  dpkg -r hushwell >>"$w/dpkg.log" 2>&1 || { cat "$w/dpkg.log"; fail "dpkg -r failed"; }
  left=0
  while read -r f; do
    if [ -e "/$f" ] || [ -L "/$f" ]; then echo "left after dpkg -r: /$f"; left=1; fi
  done <"$w/files"
  while read -r d; do
    if [ -d "/$d" ] && ! grep -qxF "$d" "$w/dirs-before"; then echo "left after dpkg -r: /$d"; left=1; fi
  done < <(grep "/$" "$w/paths")
  [ $left = 0 ] || fail "files or folders of the package are left"
  dpkg --purge hushwell >>"$w/dpkg.log" 2>&1 || { cat "$w/dpkg.log"; fail "dpkg --purge failed"; }
  status=$(dpkg-query -W -f="\${db:Status-Status}" hushwell 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still has hushwell as $status"
  ls /var/lib/dpkg/info/hushwell.* 2>/dev/null && fail "dpkg keeps the files above"
  # Beside the caches the desktop'"'"'s triggers refresh, nothing new is left in /usr or /etc.
  (cd "$w" && find usr.up etc.up ! -type d) |
    grep -vE "^usr.up/share/(applications/mimeinfo\.cache|icons/hicolor/icon-theme\.cache)$" && fail "left behind"
  exit 0
'
echo "package test: passed"
