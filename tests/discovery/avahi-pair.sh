#!/bin/bash
# avahi-pair.sh [--in A|B] COMMAND [ARGS...]
#
# Two machines on a LAN of their own, for tests of announcing and browsing:
# network namespaces A and B joined by a veth pair (198.51.100.1/24 and
# 198.51.100.2/24, a documentation range), each with a private system
# dbus-daemon and avahi-daemon. Avahi never sees an interface of the real
# machine, and the real machine's own bus and daemon (if any) are untouched:
# each side has a mount namespace with tmpfs over /run/dbus and
# /run/avahi-daemon, and a UTS namespace whose host name is hostA or hostB.
#
# COMMAND runs on the real machine's side, with
#   AVAHI_IN_A, AVAHI_IN_B    wrappers: "$AVAHI_IN_A prog args" runs prog in A
#   AVAHI_STOP_A, _B          wrappers that stop that side's avahi-daemon
#   AVAHI_START_A, _B         ... and start it again, waiting until it runs
#   AVAHI_STOP_BUS_A, _B      the same for that side's system bus (stop
#   AVAHI_START_BUS_A, _B     Avahi first: it ends with its bus)
#   AVAHI_ADDR_A, _B          198.51.100.1, 198.51.100.2
#   AVAHI_HOST_A, _B          hostA, hostB (host names, and Avahi's)
# and the script exits with its status. With --in A|B, COMMAND itself runs
# in that side.
#
# Everything is torn down on every exit path. A test driver that runs out
# of time kills with SIGKILL, after which no teardown can run; so COMMAND
# gets a time limit of its own below the driver's (AVAHI_PAIR_TIMEOUT,
# default 120 s), and namespaces left by a run killed anyway are removed by
# the next run. AVAHI_PAIR_KEEP=1 prints the daemons' logs at the end even
# when COMMAND passed.
#
# Needs root and network namespaces; without them it exits 77 (CTest's skip)
# except under CI=true, where a skipped test would hide a broken set-up.
set -u

usage() { echo "usage: $0 [--in A|B] COMMAND [ARGS...]" >&2; exit 2; }
log() { echo "avahi-pair: $*" >&2; }
cannot_run() {
  if [ "${CI:-}" = true ]; then
    log "$* (CI must run this test)"
    exit 1
  fi
  log "$*: skipped"
  exit 77
}

INSIDE=
if [ "${1:-}" = --in ]; then
  INSIDE=${2:-}
  [[ $INSIDE =~ ^[AB]$ ]] || usage
  shift 2
fi
[ $# -ge 1 ] || usage
[ "$(id -u)" -eq 0 ] || cannot_run "needs root"
for tool in ip unshare nsenter dbus-daemon avahi-daemon avahi-browse; do
  command -v "$tool" >/dev/null || cannot_run "$tool is missing"
done

TAG=$$
NS_A=nbav${TAG}a
NS_B=nbav${TAG}b
LINK_A=nbva${TAG}
LINK_B=nbvb${TAG}
WORK=/tmp/avahi-pair.$TAG
rm -rf "$WORK" && mkdir -m 700 "$WORK" || exit 1
declare -A HOLDER=()

# Polls a command every 50 ms until it succeeds, for up to $1 seconds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

no_pids_in() { [ -z "$(ip netns pids "$1" 2>/dev/null)" ]; }

teardown() {
  local status=$?
  # A reader of our output that has gone (a pipe into head) must not stop
  # the teardown half-way.
  trap '' EXIT INT TERM HUP PIPE
  local ns pids
  # timeout hands the signal on to COMMAND.
  [ -n "${COMMAND_PID:-}" ] && kill -TERM "$COMMAND_PID" 2>/dev/null && wait "$COMMAND_PID"
  # Every process started here (holders, daemons, what COMMAND left) is in
  # one of our network namespaces, so this finds ours and nothing else.
  for ns in "$NS_A" "$NS_B"; do
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [ -n "$pids" ] && kill -TERM $pids 2>/dev/null
  done
  for ns in "$NS_A" "$NS_B"; do
    wait_for 3 no_pids_in "$ns" || {
      pids=$(ip netns pids "$ns" 2>/dev/null)
      [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    }
  done
  wait 2>/dev/null
  # Deleting a namespace deletes the veth end in it, and with it the peer.
  # The tmpfs mounts go with the last process of their mount namespace.
  ip netns del "$NS_A" 2>/dev/null
  ip netns del "$NS_B" 2>/dev/null
  if [ "$status" -ne 0 ] || [ "${AVAHI_PAIR_KEEP:-0}" = 1 ]; then
    local f
    for f in "$WORK"/*.log; do
      [ -s "$f" ] && { echo "----- $(basename "$f")" >&2; tail -n 30 "$f" >&2; }
    done
  fi
  rm -rf "$WORK"
  exit "$status"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

fail() { log "$*"; exit 1; }

# A system bus that takes Avahi's own policy and nothing else: no service
# activation, no user switch, in the foreground.
write_dbus_config() {
  cat >"$WORK/dbus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <include ignore_missing="no">/usr/share/dbus-1/system.d/avahi-dbus.conf</include>
</busconfig>
CONF
}

# Only the veth end, IPv4 only, and no rate limit, so that announcements
# and withdrawals show within a test's patience.
write_avahi_config() { # side host link
  cat >"$WORK/avahi-$1.conf" <<CONF
[server]
host-name=$2
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=$3
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
[reflector]
[rlimits]
CONF
}

# "inX prog args" runs prog in side X: its network, mount and UTS
# namespaces, those of the holder process.
write_wrappers() { # side holder-pid
  local side=$1
  cat >"$WORK/in$side" <<WRAP
#!/bin/sh
exec nsenter -t $2 -n -m -u --wd="\$PWD" -- "\$@"
WRAP
  cat >"$WORK/stop$side" <<WRAP
#!/bin/sh
# Stops side $side's avahi-daemon and waits until it is gone.
pid=\$("$WORK/in$side" cat /run/avahi-daemon/pid 2>/dev/null)
[ -n "\$pid" ] && kill -TERM "\$pid"
for _ in \$(seq 200); do "$WORK/in$side" test -e /run/avahi-daemon/pid || exit 0; sleep 0.05; done
echo "avahi-daemon in $side did not stop" >&2
exit 1
WRAP
  cat >"$WORK/start$side" <<WRAP
#!/bin/sh
# Starts side $side's avahi-daemon and waits until it has its host name.
: >"$WORK/avahi-$side.log"
"$WORK/in$side" avahi-daemon -f "$WORK/avahi-$side.conf" --no-chroot --no-drop-root \\
  --no-rlimits --no-proc-title >>"$WORK/avahi-$side.log" 2>&1 </dev/null &
for _ in \$(seq 200); do
  grep -q 'Server startup complete' "$WORK/avahi-$side.log" && exit 0
  sleep 0.05
done
echo "avahi-daemon in $side did not start" >&2
exit 1
WRAP
  cat >"$WORK/stopbus$side" <<WRAP
#!/bin/sh
# Stops side $side's system bus and waits until it is gone.
pid=\$(cat "$WORK/bus-$side.pid" 2>/dev/null)
[ -n "\$pid" ] && kill -TERM "\$pid"
for _ in \$(seq 200); do kill -0 "\$pid" 2>/dev/null || exit 0; sleep 0.05; done
echo "dbus-daemon in $side did not stop" >&2
exit 1
WRAP
  cat >"$WORK/startbus$side" <<WRAP
#!/bin/sh
# Starts side $side's system bus and waits until it takes connections.
rm -f "$WORK/bus-$side.pid"
"$WORK/in$side" dbus-daemon --config-file="$WORK/dbus.conf" --nofork --nopidfile \\
  --print-pid=3 3>"$WORK/bus-$side.pid" >>"$WORK/dbus-$side.log" 2>&1 </dev/null &
for _ in \$(seq 200); do [ -s "$WORK/bus-$side.pid" ] && exit 0; sleep 0.05; done
echo "dbus-daemon in $side did not start" >&2
exit 1
WRAP
  chmod +x "$WORK/in$side" "$WORK/stop$side" "$WORK/start$side" "$WORK/stopbus$side" \
    "$WORK/startbus$side"
}

setup_side() { # side ns link addr host
  local side=$1 ns=$2 link=$3 addr=$4 host=$5
  ip -n "$ns" addr add "$addr/24" dev "$link" || fail "address of $side"
  ip -n "$ns" link set lo up || fail "loopback of $side"
  ip -n "$ns" link set "$link" up multicast on || fail "link of $side"
  # Mount points for the tmpfs; empty directories are the only trace left
  # on the real machine (the packages make them anyway).
  mkdir -p /run/dbus /run/avahi-daemon
  ip netns exec "$ns" unshare -m -u --propagation private -- sh -c '
    hostname "$1" &&
    mount -t tmpfs -o mode=0755 nb-dbus /run/dbus &&
    mount -t tmpfs -o mode=0755 nb-avahi /run/avahi-daemon &&
    echo ready &&
    exec sleep infinity' sh "$host" >"$WORK/holder-$side.log" 2>&1 </dev/null &
  HOLDER[$side]=$!
  wait_for 5 grep -qs ready "$WORK/holder-$side.log" || fail "namespaces of $side"
  write_wrappers "$side" "${HOLDER[$side]}"
  write_avahi_config "$side" "$host" "$link"
  "$WORK/startbus$side" || exit 1
}

# Namespaces of an earlier run that was killed outright never saw their
# teardown; the pid in their name is gone.
sweep_stale() {
  local ns owner pids
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    [[ $ns =~ ^nbav([0-9]+)[ab]$ ]] || continue
    owner=${BASH_REMATCH[1]}
    kill -0 "$owner" 2>/dev/null && continue
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    ip netns del "$ns" 2>/dev/null && log "removed stale namespace $ns"
    rm -rf "/tmp/avahi-pair.$owner"
  done
}
sweep_stale

START=$SECONDS
ip netns add "$NS_A" 2>"$WORK/netns.log" || cannot_run "no network namespace: $(cat "$WORK/netns.log")"
ip netns add "$NS_B" || fail "namespace B"
ip link add "$LINK_A" netns "$NS_A" type veth peer name "$LINK_B" netns "$NS_B" ||
  fail "veth pair"
write_dbus_config
setup_side A "$NS_A" "$LINK_A" 198.51.100.1 hostA
setup_side B "$NS_B" "$LINK_B" 198.51.100.2 hostB
# Both daemons probe their host names at once (the slow part).
"$WORK/startA" & a=$!
"$WORK/startB" & b=$!
wait $a || exit 1
wait $b || exit 1
log "ready after $((SECONDS - START)) s"

export AVAHI_IN_A="$WORK/inA" AVAHI_IN_B="$WORK/inB"
export AVAHI_STOP_A="$WORK/stopA" AVAHI_STOP_B="$WORK/stopB"
export AVAHI_START_A="$WORK/startA" AVAHI_START_B="$WORK/startB"
export AVAHI_STOP_BUS_A="$WORK/stopbusA" AVAHI_STOP_BUS_B="$WORK/stopbusB"
export AVAHI_START_BUS_A="$WORK/startbusA" AVAHI_START_BUS_B="$WORK/startbusB"
export AVAHI_ADDR_A=198.51.100.1 AVAHI_ADDR_B=198.51.100.2
export AVAHI_HOST_A=hostA AVAHI_HOST_B=hostB
CASE=$1
[ -n "$INSIDE" ] && set -- "$WORK/in$INSIDE" "$@"
# In the background and waited for: bash acts on a trapped signal (and so
# tears down) only between commands, and `wait` is such a point.
# --foreground keeps COMMAND in our process group, so that a driver that
# kills the group reaches it too.
timeout --foreground -k 5 "${AVAHI_PAIR_TIMEOUT:-120}" "$@" <&0 &
COMMAND_PID=$!
wait "$COMMAND_PID"
status=$?
COMMAND_PID=
[ "$status" -eq 124 ] && log "$CASE ran out of its ${AVAHI_PAIR_TIMEOUT:-120} s"
exit "$status"
