#!/bin/bash
# without-avahi.sh RELAY, under avahi-pair.sh: without an avahi-daemon, and
# without a system bus at all, the relay in A chats as before and says once
# on standard error why it is not announced. A daemon that starts later
# gets the announcement.
set -u
RELAY=$1
. "$(dirname "$0")/relay-steps.sh"

# Wrappers that hide A's system bus under an empty directory, in a mount
# namespace of the relay's own.
NO_BUS=(unshare -m --propagation private sh -c 'mount -t tmpfs nb-no-bus /run/dbus && exec "$@"' no-bus)

browse _natterbox._tcp
found="^=;[^;]*;IPv4;$BROWSED_NAME;_natterbox\._tcp;local;hostA\.local;$AVAHI_ADDR_A;"

echo "no system bus"
start_relay "$AVAHI_IN_A" "${NO_BUS[@]}" -- --port 0
chat
expect_stderr "${NOT_ANNOUNCED}the system D-Bus is not running (announced once it runs)"
stop_relay

echo "no avahi-daemon, until one starts"
$AVAHI_STOP_A || exit 1
start_relay "$AVAHI_IN_A" -- --port 0
chat
expect_stderr "${NOT_ANNOUNCED}the Avahi daemon is not running (announced once it runs)"
$AVAHI_START_A || exit 1
wait_lines "$OUT/browse-_natterbox._tcp" "$found$PORT;" 1 15
expect_stderr "${NOT_ANNOUNCED}the Avahi daemon is not running (announced once it runs)"
stop_relay
echo PASS
