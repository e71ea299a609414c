#!/usr/bin/env bash
# Soak run of natterbox-relay: hours of normal use squeezed into minutes.
#
#   bench/soak/soak.sh [--seconds N] [--interval S] [--clients N] [--relay PATH] [--fanout PATH]
#
# Starts the relay on a free loopback port, measures the rate at which
# bench_fanout saturates it (5 s), then runs bench_fanout at half that rate
# for N seconds (default 600) while short-lived clients log in and leave
# about five times a second. Every S seconds (default 5) it samples the
# relay's RSS, threads and open descriptors from /proc. At the end it stops
# the relay with SIGTERM and prints one JSON line on stdout: start, end and
# max of each sample, the same once every client has gone, the logins of the
# churn, bench_fanout's own report and the relay's exit status. Progress goes
# to stderr. Exit 0 when the relay exited 0 and every bench_fanout client got
# every message in order.
#
# Not part of CI: it runs for minutes and loads both cores. Everything goes
# to 127.0.0.1 only.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SECONDS_TOTAL=600
INTERVAL=5
CLIENTS=100
RELAY=$ROOT/build/server/natterbox-relay
FANOUT=$ROOT/build/bench/bench_fanout

usage() { sed -n '4p' "$0" | sed 's/^# *//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_TOTAL=${2:?}; shift 2 ;;
    --interval) INTERVAL=${2:?}; shift 2 ;;
    --clients) CLIENTS=${2:?}; shift 2 ;;
    --relay) RELAY=${2:?}; shift 2 ;;
    --fanout) FANOUT=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
[ -x "$RELAY" ] || { echo "no relay at $RELAY (cmake --build build --target natterbox-relay)" >&2; exit 2; }
[ -x "$FANOUT" ] || { echo "no bench_fanout at $FANOUT (cmake --build build --target bench_fanout)" >&2; exit 2; }

WORK=$(mktemp -d)
RELAY_PID=
CHURN_PID=
cleanup() {
  [ -n "$CHURN_PID" ] && kill "$CHURN_PID" 2>/dev/null || true
  [ -n "$RELAY_PID" ] && kill -KILL "$RELAY_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# --- the relay -------------------------------------------------------------
"$RELAY" --port 0 >/dev/null 2>"$WORK/relay.err" &
RELAY_PID=$!
for _ in $(seq 100); do
  grep -q '^Listening on port ' "$WORK/relay.err" 2>/dev/null && break
  sleep 0.1
done
PORT=$(sed -n 's/^Listening on port \([0-9]*\)$/\1/p' "$WORK/relay.err")
[ -n "$PORT" ] || { echo "the relay did not start: $(cat "$WORK/relay.err")" >&2; exit 1; }
echo "relay pid $RELAY_PID on port $PORT" >&2

# rss_kib threads fds of the relay, one line.
sample() {
  local rss threads fds
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$RELAY_PID/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$RELAY_PID/status")
  fds=$(find "/proc/$RELAY_PID/fd" -mindepth 1 -maxdepth 1 | wc -l)
  echo "$rss $threads $fds"
}

# A JSON number from a flat JSON line: json_field NAME < line
json_field() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }

IDLE_BEFORE=$(sample)

# --- the saturated rate ----------------------------------------------------
"$FANOUT" --connect "127.0.0.1:$PORT" --clients "$CLIENTS" --seconds 5 --warmup 1 \
  >"$WORK/calibrate.json" 2>/dev/null || true
MESSAGES=$(json_field messages <"$WORK/calibrate.json")
[ -n "$MESSAGES" ] || { echo "bench_fanout gave no report when calibrating" >&2; exit 1; }
SATURATED=$((MESSAGES / 5))
RATE=$((SATURATED / 2))
echo "saturated at $SATURATED messages/s; soaking at $RATE for ${SECONDS_TOTAL}s" >&2

# --- the load ----------------------------------------------------------------
DEADLINE=$(($(date +%s) + SECONDS_TOTAL))
"$FANOUT" --connect "127.0.0.1:$PORT" --clients "$CLIENTS" --rate "$RATE" \
  --seconds "$((SECONDS_TOTAL > 2 ? SECONDS_TOTAL - 1 : 1))" --warmup 1 \
  >"$WORK/fanout.json" 2>"$WORK/fanout.err" &
FANOUT_PID=$!

# Clients that log in, read for a second and leave, about five a second.
# Each reads from the moment it connects: the relay writes to every
# connection at the pace of the slowest reader (up to its write bound), so a
# churn client slow to start reading would stall everyone and measure
# itself, not the relay.
churn() {
  local n=0
  while [ "$(date +%s)" -lt "$DEADLINE" ]; do
    n=$((n + 1))
    (
      exec 3<>"/dev/tcp/127.0.0.1/$PORT" || exit 0
      cat <&3 >/dev/null &
      reader=$!
      printf 'churn-%d\r\n' "$n" >&3
      sleep 1
      kill "$reader" 2>/dev/null || true
    ) &
    sleep 0.2
  done
  wait
  echo "$n" >"$WORK/churn.count"
}
churn &
CHURN_PID=$!

first=; last=; max_rss=0; max_threads=0; max_fds=0; samples=0
while kill -0 "$FANOUT_PID" 2>/dev/null; do
  sleep "$INTERVAL"
  kill -0 "$RELAY_PID" 2>/dev/null || { echo "the relay died" >&2; break; }
  # Samples under load only; the idle one after it is taken below.
  kill -0 "$FANOUT_PID" 2>/dev/null || break
  read -r rss threads fds < <(sample)
  samples=$((samples + 1))
  [ -n "$first" ] || first="$rss $threads $fds"
  last="$rss $threads $fds"
  [ "$rss" -gt "$max_rss" ] && max_rss=$rss
  [ "$threads" -gt "$max_threads" ] && max_threads=$threads
  [ "$fds" -gt "$max_fds" ] && max_fds=$fds
  echo "t+$((samples * INTERVAL))s rss ${rss} KiB, $threads threads, $fds fds" >&2
done
FANOUT_STATUS=0
wait "$FANOUT_PID" || FANOUT_STATUS=$?
# bench_fanout counts the churn's leave notices as something to report, so
# its own verdict is not complete here; what counts is that each of its
# clients received every message ("received N of N") in order.
SHORT_CLIENTS=$(sed -n 's/.*received \([0-9]*\) of \([0-9]*\),.*/\1 \2/p' "$WORK/fanout.err" |
  awk '$1 != $2 {n++} END {print n + 0}')
wait "$CHURN_PID" || true
CHURN_PID=
JOINS=$(cat "$WORK/churn.count" 2>/dev/null || echo 0)

# --- after the load: every client gone -------------------------------------
IDLE_AFTER=
for _ in $(seq 100); do
  IDLE_AFTER=$(sample)
  [ "$(echo "$IDLE_AFTER" | cut -d' ' -f2)" = "$(echo "$IDLE_BEFORE" | cut -d' ' -f2)" ] && break
  sleep 0.1
done
CPU_TICKS=$(awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$RELAY_PID/stat")
kill -TERM "$RELAY_PID"
RELAY_STATUS=0
wait "$RELAY_PID" || RELAY_STATUS=$?
RELAY_PID=

read -r s_rss s_threads s_fds <<<"${first:-0 0 0}"
read -r e_rss e_threads e_fds <<<"${last:-0 0 0}"
read -r b_rss b_threads b_fds <<<"$IDLE_BEFORE"
read -r a_rss a_threads a_fds <<<"$IDLE_AFTER"
FANOUT_JSON=$(tail -n 1 "$WORK/fanout.json")
[ -n "$FANOUT_JSON" ] || FANOUT_JSON=null
printf '{"soak":"relay","seconds":%d,"interval":%d,"clients":%d,"saturated_rate":%d,"rate":%d,' \
  "$SECONDS_TOTAL" "$INTERVAL" "$CLIENTS" "$SATURATED" "$RATE"
printf '"churn_logins":%d,"samples":%d,' "$JOINS" "$samples"
printf '"rss_kib":{"start":%d,"end":%d,"max":%d,"idle_before":%d,"idle_after":%d},' \
  "$s_rss" "$e_rss" "$max_rss" "$b_rss" "$a_rss"
printf '"threads":{"start":%d,"end":%d,"max":%d,"idle_before":%d,"idle_after":%d},' \
  "$s_threads" "$e_threads" "$max_threads" "$b_threads" "$a_threads"
printf '"fds":{"start":%d,"end":%d,"max":%d,"idle_before":%d,"idle_after":%d},' \
  "$s_fds" "$e_fds" "$max_fds" "$b_fds" "$a_fds"
printf '"relay_cpu_s":%s,"relay_exit":%d,"fanout_exit":%d,"clients_short":%d,"fanout":%s}\n' \
  "$(awk -v t="$CPU_TICKS" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.1f", t / hz}')" \
  "$RELAY_STATUS" "$FANOUT_STATUS" "$SHORT_CLIENTS" "$FANOUT_JSON"
[ "$RELAY_STATUS" -eq 0 ] && [ "$SHORT_CLIENTS" -eq 0 ] && grep -q '"order_ok":true' <<<"$FANOUT_JSON"
