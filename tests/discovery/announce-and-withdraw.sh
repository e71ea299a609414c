#!/bin/bash
# announce-and-withdraw.sh RELAY, under avahi-pair.sh: the relay in A with
# its chat page must be found from B, chat port and page, under "Natterbox on
# hostA" at A's address; it must come back after A's avahi-daemon restarts,
# and be gone from B once the relay is stopped.
set -u
RELAY=$1
. "$(dirname "$0")/relay-steps.sh"

browse _natterbox._tcp
browse _http._tcp
start_relay "$AVAHI_IN_A" -- --port 0 --web 0
chat_found="^=;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;local;hostA\.local;$AVAHI_ADDR_A;$PORT;"
page_found="^=;[^;]*;IPv4;$BROWSED_NAME;_http\._tcp;local;hostA\.local;$AVAHI_ADDR_A;$WEB_PORT;\"path=/\"$"
chat_gone="^-;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;local$"
page_gone="^-;[^;]*;IPv4;$BROWSED_NAME;_http\._tcp;local$"
wait_lines "$OUT/browse-_natterbox._tcp" "$chat_found" 1 15
wait_lines "$OUT/browse-_http._tcp" "$page_found" 1 15
expect_stderr

# A restarted daemon has forgotten the relay; the relay must notice and
# announce itself to the new one. That it was away is said once.
$AVAHI_STOP_A || exit 1
wait_lines "$OUT/browse-_natterbox._tcp" "$chat_gone" 1 10
$AVAHI_START_A || exit 1
wait_lines "$OUT/browse-_natterbox._tcp" "$chat_found" 2 15
wait_lines "$OUT/browse-_http._tcp" "$page_found" 2 15
expect_stderr "${NOT_ANNOUNCED}the Avahi daemon is not running (announced once it runs)"

stop_relay
wait_lines "$OUT/browse-_natterbox._tcp" "$chat_gone" 2 10
wait_lines "$OUT/browse-_http._tcp" "$page_gone" 2 10
echo PASS
