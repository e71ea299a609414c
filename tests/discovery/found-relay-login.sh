#!/bin/bash
# found-relay-login.sh RELAY FOUND_RELAY_LOGIN, under avahi-pair.sh: the
# window in B (offscreen) opens the address dialog, the relay starts in A
# meanwhile, and the dialog must come to offer "Natterbox on hostA" at A's
# address and the relay's port; choosing it fills host and port, and OK
# logs the window in to that relay across the LAN.
set -u
RELAY=$1
LOGIN=$2
. "$(dirname "$0")/relay-steps.sh"

$AVAHI_IN_B env QT_QPA_PLATFORM=offscreen "$LOGIN" "Natterbox on $AVAHI_HOST_A" "$AVAHI_ADDR_A" \
  >"$OUT/login.out" 2>"$OUT/login.err" </dev/null &
login_pid=$!
wait_lines "$OUT/login.err" '^Dialog open$' 1 20
start_relay "$AVAHI_IN_A" -- --port 0

deadline=$((SECONDS + 45))
while kill -0 "$login_pid" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the window in B did not finish within 45 s"
  sleep 0.05
done
wait "$login_pid" || fail "the window in B ended with $?"
grep -qx "Chose $AVAHI_ADDR_A $PORT" "$OUT/login.err" || fail "the fields do not hold A's relay"
grep -qx "Logged in as $AVAHI_HOST_B" "$OUT/login.err" || fail "the window did not log in"
echo PASS
