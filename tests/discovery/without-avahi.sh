#!/bin/bash
# without-avahi.sh RELAY, under avahi-pair.sh: without a system bus, and with
# a bus but no avahi-daemon, the relay in A chats as before and says once on
# standard error why it is not announced; once the bus and the daemon come,
# B finds it.
set -u
RELAY=$1
. "$(dirname "$0")/relay-steps.sh"

browse _natterbox._tcp
found="^=;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;local;hostA\.local;$AVAHI_ADDR_A;"

# Each row: what A lacks, how to take it away, how to bring it back, and
# what the relay must say.
rows=(
  "no system bus|$AVAHI_STOP_A && $AVAHI_STOP_BUS_A|$AVAHI_START_BUS_A && $AVAHI_START_A|the system D-Bus is not running (announced once it runs)"
  "no avahi-daemon|$AVAHI_STOP_A|$AVAHI_START_A|the Avahi daemon is not running (announced once it runs)"
)
for row in "${rows[@]}"; do
  IFS='|' read -r lack take_away bring_back says <<<"$row"
  echo "$lack"
  sh -c "$take_away" || exit 1
  start_relay "$AVAHI_IN_A" -- --port 0
  chat
  expect_stderr "$NOT_ANNOUNCED$says"
  sh -c "$bring_back" || exit 1
  # The bus is tried again every 5 seconds, the daemon waited for.
  wait_lines "$OUT/browse-_natterbox._tcp" "$found$PORT;" 1 20
  expect_stderr "$NOT_ANNOUNCED$says"
  stop_relay
done
echo PASS
