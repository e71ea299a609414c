#!/bin/bash
# name-clash.sh RELAY, under avahi-pair.sh: a relay whose name is taken,
# by another relay on the same machine or by a service of another machine,
# is announced under Avahi's alternative, "Natterbox on hostA #2".
set -u
RELAY=$1
. "$(dirname "$0")/relay-steps.sh"

browse _natterbox._tcp
at_a="_natterbox\._tcp;local;hostA\.local;$AVAHI_ADDR_A"
taken_in_a="^=;[^;]*;IPv4;$BROWSED_NAME;$at_a;"
# "Natterbox on hostA #2", as avahi-browse -p writes it.
renamed="$BROWSED_NAME\\\\032\\\\0352"
taken_in_b="^=;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;local;hostB\.local;$AVAHI_ADDR_B;"

# Each row: who takes the name, how, and the line that shows it taken.
rows=(
  "a relay on the same machine|start_relay $AVAHI_IN_A -- --port 0 && mv \"\$OUT/relay.err\" \"\$OUT/taker.err\"|$taken_in_a"
  "another machine|$AVAHI_IN_B avahi-publish -s 'Natterbox on hostA' _natterbox._tcp 4000 &|$taken_in_b"
)
rounds=0
for row in "${rows[@]}"; do
  IFS='|' read -r who take taken <<<"$row"
  echo "name taken by $who"
  eval "$take" >>"$OUT/taker.log" 2>&1
  taker=$!
  wait_lines "$OUT/browse-_natterbox._tcp" "$taken" 1 15
  start_relay "$AVAHI_IN_A" -- --port 0
  wait_lines "$OUT/browse-_natterbox._tcp" "^=;[^;]*;IPv4;$renamed;$at_a;$PORT;" 1 15
  expect_stderr
  # Both gone before the next row, so that it starts with the name free;
  # B must have seen it go, or it would take the next holder of the name
  # for the same service and show no new line.
  kill -TERM "$taker" "$RELAY_PID"
  wait "$taker" "$RELAY_PID" 2>/dev/null
  rounds=$((rounds + 1))
  wait_lines "$OUT/browse-_natterbox._tcp" "^-;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;" "$rounds" 10
done
echo PASS
