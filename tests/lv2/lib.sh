# Shared by the real-host tests: a scratch folder, one line per check, a closing summary.
# Sourced with LV2_DIR set (a folder holding only hushwell.lv2).
set -u
# The plug-in's URI, as a user types it to a host.
URI=urn:tarvo:hushwell
export LV2_PATH=$LV2_DIR
OUT=$(mktemp -d "${TMPDIR:-/tmp}/hw-lv2.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
pass=0
fail=0

# check NAME COMMAND...: runs it with its output in $OUT/NAME.log, shown only on failure.
check() {
  local name=$1
  shift
  if "$@" >"$OUT/$name.log" 2>&1; then
    echo "PASS $name"
    pass=$((pass + 1))
  else
    echo "FAIL $name: $*"
    sed 's/^/    /' "$OUT/$name.log" | tail -20
    fail=$((fail + 1))
  fi
}

summary() {
  echo "$pass passed, $fail failed"
  [ "$fail" -eq 0 ]
}
