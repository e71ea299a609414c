#!/bin/bash
# window-server.sh RELAY WINDOW_SERVER, under avahi-pair.sh: the window in A
# (offscreen) in server mode must be found from B as "Natterbox on hostA" at
# A's address and its port, and be gone from B once Server is raised, and
# again once the window is closed while serving.
set -u
RELAY=$1  # unused here; relay-steps.sh expects it
WINDOW=$2
. "$(dirname "$0")/relay-steps.sh"

browse _natterbox._tcp
mkfifo "$OUT/commands"
$AVAHI_IN_A env QT_QPA_PLATFORM=offscreen "$WINDOW" <"$OUT/commands" \
  >"$OUT/window.out" 2>"$OUT/window.err" &
window_pid=$!
exec 5>"$OUT/commands"

found="^=;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;local;hostA\.local;$AVAHI_ADDR_A;"
gone="^-;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;local$"
# Each row: the command, what the window then says, and how many found
# and gone lines B must have seen by then.
rows=(
  "serve|Serving|1|0"
  "raise|Stopped|1|1"
  "serve|Serving|2|1"
  "close|Closed|2|2"
)
answer='^(Serving [0-9]+|Stopped|Closed)$'  # among Qt's own lines
said=0
for row in "${rows[@]}"; do
  IFS='|' read -r command says found_count gone_count <<<"$row"
  echo "$command" >&5
  said=$((said + 1))
  wait_lines "$OUT/window.err" "$answer" "$said" 15
  last=$(grep -E "$answer" "$OUT/window.err" | tail -n 1)
  [[ $last == "$says"* ]] || fail "the window did not say $says after $command"
  [ "$says" = Serving ] && wait_lines "$OUT/browse-_natterbox._tcp" "$found${last#Serving };" 1 15
  wait_lines "$OUT/browse-_natterbox._tcp" "$found" "$found_count" 15
  wait_lines "$OUT/browse-_natterbox._tcp" "$gone" "$gone_count" 10
done
exec 5>&-
wait "$window_pid" || fail "the window ended with $?"
echo PASS
