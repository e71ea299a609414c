#!/bin/bash
# announce-and-withdraw.sh RELAY, under avahi-pair.sh: the relay in A with
# its chat page must be found from B, chat port and page, under "Natterbox on
# hostA" at A's address, to which it is bound; it must come back after A's avahi-daemon or system
# bus restarts, and be gone from B once the relay is stopped. One with
# --no-announce beside it must not be found.
set -u
RELAY=$1
. "$(dirname "$0")/relay-steps.sh"

browse _natterbox._tcp
browse _http._tcp
# A relay told not to announce itself, started first: had it announced, B
# would see its port, and the relay below would get the name "... #2".
start_relay "$AVAHI_IN_A" -- --port 0 --no-announce
QUIET_PORT=$PORT
mv "$OUT/relay.err" "$OUT/quiet-relay.err"
# Bound to A's address, so announced on that interface alone.
start_relay "$AVAHI_IN_A" -- --port 0 --web 0 --bind "$AVAHI_ADDR_A"
chat_found="^=;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;local;hostA\.local;$AVAHI_ADDR_A;$PORT;"
page_found="^=;[^;]*;IPv4;$BROWSED_NAME;_http\._tcp;local;hostA\.local;$AVAHI_ADDR_A;$WEB_PORT;\"path=/\"$"
chat_gone="^-;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;local$"
page_gone="^-;[^;]*;IPv4;$BROWSED_NAME;_http\._tcp;local$"
wait_lines "$OUT/browse-_natterbox._tcp" "$chat_found" 1 15
wait_lines "$OUT/browse-_http._tcp" "$page_found" 1 15
expect_stderr
! grep -q ";$QUIET_PORT;" "$OUT/browse-_natterbox._tcp" || fail "--no-announce was announced"

# A restarted daemon has forgotten the relay, and a restarted bus has cut
# the relay's connection; either way the relay must announce itself again.
# That it was away is said once.
restarts=(
  "$AVAHI_STOP_A|$AVAHI_START_A"
  "$AVAHI_STOP_A && $AVAHI_STOP_BUS_A|$AVAHI_START_BUS_A && $AVAHI_START_A"
)
seen=1
for row in "${restarts[@]}"; do
  IFS='|' read -r stop start <<<"$row"
  sh -c "$stop" || exit 1
  wait_lines "$OUT/browse-_natterbox._tcp" "$chat_gone" "$seen" 10
  sh -c "$start" || exit 1
  seen=$((seen + 1))
  wait_lines "$OUT/browse-_natterbox._tcp" "$chat_found" "$seen" 20
  wait_lines "$OUT/browse-_http._tcp" "$page_found" "$seen" 20
  expect_stderr "${NOT_ANNOUNCED}the Avahi daemon is not running (announced once it runs)"
done

stop_relay
wait_lines "$OUT/browse-_natterbox._tcp" "$chat_gone" "$seen" 10
wait_lines "$OUT/browse-_http._tcp" "$page_gone" "$seen" 10
echo PASS
