# Steps shared by the relay's announcing tests, which run under
# avahi-pair.sh (sourced, not run). Every wait is on a condition, with a
# limit; a step that fails says what it waited for and shows what it saw.

OUT=$(mktemp -d /tmp/nb-discovery.XXXXXX)
cleanup_steps() {
  local pids
  pids=$(jobs -p)
  [ -n "$pids" ] && kill -TERM $pids 2>/dev/null
  wait 2>/dev/null
  rm -rf "$OUT"
}
trap cleanup_steps EXIT
# avahi-pair.sh's time limit ends a case with SIGTERM; cleaned up all the same.
trap 'exit 143' TERM
trap 'exit 130' INT

# How avahi-browse -p writes the relay's name: "Natterbox on hostA".
BROWSED_NAME='Natterbox\\032on\\032hostA'
NOT_ANNOUNCED='natterbox-relay: not announced on the network: '

fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$OUT"/*; do
    [ -s "$f" ] && { echo "----- $(basename "$f")" >&2; cat "$f" >&2; }
  done
  exit 1
}

# wait_lines FILE ERE COUNT SECONDS: until FILE has COUNT lines matching ERE.
wait_lines() {
  local deadline=$((SECONDS + $4))
  until [ "$(grep -cE -- "$2" "$1" 2>/dev/null)" -ge "$3" ]; do
    ((SECONDS < deadline)) || fail "no $3 line(s) /$2/ in $(basename "$1") within $4 s"
    sleep 0.05
  done
}

# browse TYPE: B watches TYPE from now on, resolving what it finds, into
# $OUT/browse-TYPE; -k keeps types as they are on the wire ("_http._tcp",
# not "Web Site").
browse() {
  $AVAHI_IN_B stdbuf -oL avahi-browse -krp "$1" >"$OUT/browse-$1" 2>&1 &
}

# start_relay WRAPPER... -- ARGS: starts the relay through the wrappers
# (each ends in exec, so $RELAY_PID is the relay itself) and waits for its
# chat port, $PORT, and with --web its page's port, $WEB_PORT.
start_relay() {
  local wrap=()
  while [ "$1" != -- ]; do wrap+=("$1"); shift; done
  shift
  # Emptied here, not by the background job's redirection, which may come
  # after the wait below has read the last relay's lines.
  : >"$OUT/relay.err"
  "${wrap[@]}" "$RELAY" "$@" >"$OUT/relay.out" 2>"$OUT/relay.err" </dev/null &
  RELAY_PID=$!
  wait_lines "$OUT/relay.err" '^Listening on port [0-9]+$' 1 10
  PORT=$(sed -n 's/^Listening on port \([0-9]*\)$/\1/p' "$OUT/relay.err")
  WEB_PORT=$(sed -n 's/^Web page on port \([0-9]*\)$/\1/p' "$OUT/relay.err")
}

stop_relay() {
  kill -TERM "$RELAY_PID"
  wait "$RELAY_PID" || fail "the relay ended with $? on SIGTERM"
}

# chat: a client in A logs in as alice on the relay and posts a line, and
# must get the relay's answers in order.
chat() {
  $AVAHI_IN_A bash -c '
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    expect() {
      local line
      while IFS= read -r -t 10 line <&3; do
        [ "${line%$'"'"'\r'"'"'}" = "$1" ] && return 0
      done
      echo "no \"$1\" from the relay" >&2
      exit 1
    }
    expect "Natterbx connection established..."
    printf "alice\n" >&3
    expect "System: alice has just logged in."
    expect "Welcome to the Natterbox."
    printf "hello over the LAN\n" >&3
    expect "alice: hello over the LAN"' chat "$PORT" 2>"$OUT/chat.err" ||
    fail "the relay did not chat"
}

# The relay's standard error must be exactly these lines (after the ports).
expect_stderr() {
  local expected
  expected=$(printf 'Listening on port %s\n' "$PORT"
    [ -n "$WEB_PORT" ] && printf 'Web page on port %s\n' "$WEB_PORT"
    printf '%s\n' "$@")
  [ "$(cat "$OUT/relay.err")" = "$expected" ] ||
    fail "standard error is not what was expected:"$'\n'"$expected"
}
