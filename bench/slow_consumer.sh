#!/usr/bin/env bash
# Slow consumers: what K clients that never read do to everyone else.
#
#   bench/slow_consumer.sh [--seconds D] [--stuck "0 1 10 50"] [--fanout PATH] [RELAY]
#
# For each K, bench_fanout starts RELAY (default build/server/natterbox-relay)
# and logs in 100 clients; 10 of them post 2000 messages/s in all, 400-byte
# lines, for D seconds (default 10) after a 1 s warm-up, and K of them stop
# reading after their welcome. Each client is sent 800 KB/s, so a stuck
# client's socket is full within a second and the relay meets it early in
# the run; 200 k deliveries/s is well below what the relay manages with no
# stuck client, so what the table shows is the stuck clients' doing, not
# saturation. Every 200 ms a fresh connection times the greeting; at the end
# the relay gets SIGTERM with every client still connected.
#
# Prints a Markdown table on stdout, one row per K; bench_fanout's progress
# and reports go to stderr. Exit 0 when every healthy client got every line
# in order in every run, 1 otherwise, 2 for bad arguments.
#
# Run from anywhere after `./dev bench` or a plain build of bench_fanout and
# natterbox-relay. Everything goes to 127.0.0.1 only.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=10
STUCK_LIST="0 1 10 50"
FANOUT=$ROOT/build/bench/bench_fanout
RELAY=$ROOT/build/server/natterbox-relay
CLIENTS=100
SENDERS=10
RATE=2000
BYTES=400
PROBE_MS=200

usage() { sed -n '4p' "$0" | sed 's/^# *//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_EACH=${2:?}; shift 2 ;;
    --stuck) STUCK_LIST=${2:?}; shift 2 ;;
    --fanout) FANOUT=${2:?}; shift 2 ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) RELAY=$1; shift ;;
  esac
done
[ -x "$RELAY" ] || { echo "no relay at $RELAY (cmake --build build --target natterbox-relay)" >&2; exit 2; }
[ -x "$FANOUT" ] || { echo "no bench_fanout at $FANOUT (cmake --build build --target bench_fanout)" >&2; exit 2; }

# field NAME < json: a bare number or word after "NAME":
field() { sed -n "s/.*\"$1\":\(-\{0,1\}[0-9a-z.]*\).*/\1/p"; }
ms() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1000 }'; }

echo "bench_fanout --clients $CLIENTS --senders $SENDERS --rate $RATE --bytes $BYTES" \
  "--seconds $SECONDS_EACH --probe-ms $PROBE_MS --stuck K --relay $RELAY"
echo
echo "| K | every line arrived | latency p50 / p99 / max (ms) | greet p50 / max (ms) | stop (ms) | stuck dropped |"
echo "|---|---|---|---|---|---|"
ALL_OK=1
for K in $STUCK_LIST; do
  echo "== K = $K" >&2
  JSON=$("$FANOUT" --relay "$RELAY" --clients "$CLIENTS" --senders "$SENDERS" --rate "$RATE" \
    --bytes "$BYTES" --seconds "$SECONDS_EACH" --warmup 1 --probe-ms "$PROBE_MS" --stuck "$K" |
    tail -n 1) || true
  echo "$JSON" >&2
  if [ -z "$JSON" ] || grep -q '"error":' <<<"$JSON"; then
    echo "| $K | no report: $(sed -n 's/.*"error":"\([^"]*\)".*/\1/p' <<<"$JSON") | | | | |"
    ALL_OK=0
    continue
  fi
  # Latency covers only what arrived: a row with lines missing is a lower bound.
  arrived=no
  if [ "$(field complete <<<"$JSON")" = true ] && [ "$(field order_ok <<<"$JSON")" = true ]; then
    arrived=yes
  else
    ALL_OK=0
    [ "$(field order_ok <<<"$JSON")" = true ] || arrived="$arrived, out of order"
    missing=$(field undelivered <<<"$JSON")
    [ "${missing:-0}" -gt 0 ] && arrived="$arrived, $missing deliveries missing"
  fi
  read -r p50 p99 max < <(sed -n \
    's/.*"latency_us":{"p50":\([0-9.]*\),"p99":\([0-9.]*\),"max":\([0-9.]*\)}.*/\1 \2 \3/p' <<<"$JSON")
  latency="$(ms "$p50") / $(ms "$p99") / $(ms "$max")"
  [ "$(field latency_samples <<<"$JSON")" = 0 ] && latency="none arrived"
  read -r g50 gmax probes missed < <(sed -n \
    's/.*"greet_ms":{"p50":\([0-9.]*\),"max":\([0-9.]*\),"probes":\([0-9]*\),"missed":\([0-9]*\).*/\1 \2 \3 \4/p' \
    <<<"$JSON")
  greet="$g50 / $gmax"
  [ "$missed" = "$probes" ] && greet="none"
  [ "$missed" -gt 0 ] && greet="$greet ($missed of $probes probes got none in 10 s)"
  stop="$(field stop_ms <<<"$JSON")"
  case "$(field relay_exit <<<"$JSON")" in
    0) ;;
    -1) stop="$stop (no clean exit)" ;;
    *) stop="$stop (exit $(field relay_exit <<<"$JSON"))" ;;
  esac
  echo "| $K | $arrived | $latency | $greet | $stop | $(field stuck_dropped <<<"$JSON") of $K |"
done
echo
echo "Latency is over the lines that arrived; greet: connect to greeting of a fresh connection;" \
  "stop: SIGTERM to exit; stuck dropped: leave notices of stuck clients that reached the" \
  "healthy ones by the end of the drain."
[ "$ALL_OK" -eq 1 ]
