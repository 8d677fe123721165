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

# check NAME COMMAND...: runs it with its output in $OUT/NAME.log, shown only on failure;
# false when it failed.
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
    return 1
  fi
}

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false when SECONDS of wall time
# pass first. A loaded machine stretches every step, so waits are on the clock, not a count.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# start_jackd NAME: a JACK server of its own on the dummy driver (pid in JACKD), up and
# taking clients. Every client gets a name of its own starting with the server's: JACK puts
# a client's socket at one path per client name whatever the server, so two tests' clients
# of one name (jack_wait's "wait", jack_lsp's "lsp") took each other's socket and one test
# failed. The machine holds eight servers at most; a full machine gets a turn when one ends.
# Synchronous, so that a client a loaded machine makes late delays the cycle instead of
# leaving the next client a half-written buffer.
start_jackd() {
  local name=$1 end=$((SECONDS + 120))
  while :; do
    jackd -n "$name" -r -S -t 10000 -d dummy -r 48000 -p 256 >"$OUT/jackd.log" 2>&1 &
    JACKD=$!
    if wait_for 60 jack_up "$name" && kill -0 "$JACKD" 2>/dev/null; then return 0; fi
    kill "$JACKD" 2>/dev/null
    wait "$JACKD" 2>/dev/null
    grep -q "Too many servers" "$OUT/jackd.log" && [ "$SECONDS" -lt "$end" ] || break
    sleep 1
  done
  JACKD=
  echo "FAIL jackd did not start"
  cat "$OUT/jackd.log"
  return 1
}
# jack_up NAME: the server answers, or jackd has ended (for start_jackd to look why)
jack_up() {
  kill -0 "$JACKD" 2>/dev/null || return 0
  [ "$(jack_wait -s "$1" -n "$1-wait" -c 2>/dev/null)" = running ]
}

summary() {
  echo "$pass passed, $fail failed"
  [ "$fail" -eq 0 ]
}

# Live hosting in jalv on a JACK server of its own. start_jalv SERVER JALV-ARGS... (the URI
# last): the server (dummy driver) and jalv on it as client SERVER-fx, whose console takes
# say's lines; true once it answers. Everything it starts is stopped at exit.
JACKD= JALV= marks=0
stop_live() {
  exec 7>&- 2>/dev/null
  [ -n "$JALV" ] && kill "$JALV" 2>/dev/null && wait "$JALV" 2>/dev/null
  [ -n "$JACKD" ] && kill "$JACKD" 2>/dev/null && wait "$JACKD" 2>/dev/null
  rm -rf "$OUT"
}
start_jalv() {
  server=$1
  shift
  export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
  trap stop_live EXIT
  start_jackd "$server" || exit 1
  mkfifo "$OUT/cmd"
  stdbuf -oL jalv -x -n "$server-fx" "$@" <"$OUT/cmd" >"$OUT/jalv.out" 2>&1 &
  JALV=$!
  exec 7>"$OUT/cmd" # held open: jalv quits at the end of its input
  # jalv reads its console once its ports are up and running
  mark
  check jalv-ready wait_for 60 grep -q "invalid command" "$OUT/jalv.out"
}
say() { echo "$*" >&7; }
mark() { # an unknown command: jalv answers it with an error line, the only mark its console has
  say mark
  marks=$((marks + 1))
}
# printed LINE: jalv has printed LINE since the latest mark
printed() {
  awk -v n="$marks" '/invalid command/ && ++m == n { s = NR } m >= n && NR > s' "$OUT/jalv.out" |
    sed 's/^\(> \)*//' | grep -qxF -- "$1"
}
answered() { wait_for 60 printed "$1"; }
# end_jalv: the end of its input, and jalv exits cleanly
end_jalv() {
  exec 7>&-
  wait "$JALV"
  check jalv-exits-cleanly test $? -eq 0
  JALV=
}

# record FILE: two seconds of the plug-in's outputs while $OUT/in.wav plays into it
record() {
  ecasound -q -G:jack,"$server-eca",notransport -a:play -i "$OUT/in.wav" -o jack,"$server-fx" \
    -a:rec -f:f32_le,2,48000 -i jack,"$server-fx" -o "$1" -t 2 >/dev/null 2>&1
}
# peak FILE [SOX-EFFECTS...]: the peak level in dB (-inf for silence)
peak() { sox "$1" -n "${@:2}" stats 2>&1 | awk '/Pk lev dB/{print $4}'; }
# two_signals FILE: out_l and out_r differ, and the file is not silent
two_signals() {
  echo "peak $(peak "$1") dB, of out_l - out_r $(peak "$1" remix 1,2v-1) dB"
  [ "$(peak "$1" remix 1,2v-1)" != -inf ] && [ "$(peak "$1")" != -inf ]
}
