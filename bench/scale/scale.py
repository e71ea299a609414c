#!/usr/bin/env python3
"""Scale check for natterbox-relay: N clients log in at once, every one of
them must get every join notice from its own on, in the order the relay's
standard output lists them (so this also checks that the relay's view and
its clients agree on the order); reports the relay's resident memory and
thread count with all of them logged in, and how long the relay's stop
(SIGTERM, which closes every connection and waits for the peers) takes.

    bench/scale/scale.py [--clients 5000] [--relay build/server/natterbox-relay]

Prints one JSON line. The relay it starts ends with it, however it ends (a
failure, Ctrl+C, SIGTERM or SIGHUP, even SIGKILL). Linux only; needs python3
(Debian's python3 package)."""

import argparse
import json
import os
import resource
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from relay_process import end_relay, leave_on_signal, start_relay  # noqa: E402


def relay_status(pid):
    status = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.strip()
    return int(status["VmRSS"].split()[0]) // 1024, int(status["Threads"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clients", type=int, default=5000)
    parser.add_argument("--relay", default=os.path.join(
        os.path.dirname(__file__), "..", "..", "build", "server", "natterbox-relay"))
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, leave_on_signal)

    # The relay's own record of the conversation, in the order the clients
    # get it, to judge each client's share against.
    conversation = tempfile.TemporaryFile()
    relay = start_relay([args.relay, "--port", "0"], stdout=conversation,
                        stderr=subprocess.PIPE)
    try:
        return measure(relay, conversation, args.clients)
    finally:
        end_relay(relay)


def measure(relay, conversation, n):
    """Logs n clients in, stops the relay and judges what each client got;
    prints the JSON line and returns the exit code."""
    port = int(relay.stderr.readline().split()[-1])
    sel = selectors.DefaultSelector()
    socks, pending, joins = [], [], [[] for _ in range(n)]
    start = time.monotonic()
    for i in range(n):
        s = socket.create_connection(("127.0.0.1", port))
        s.setblocking(False)
        s.sendall(f"c{i}\r\n".encode())
        socks.append(s)
        pending.append(b"")
        sel.register(s, selectors.EVENT_READ, i)
    # Every client gets every join notice from its own on, in the relay's
    # order; which ones come before its own depends on when the relay took
    # it in, not only on when it connected.
    expected_last = f"System: c{n - 1} has just logged in.".encode()
    done = 0
    seen_last = [False] * n
    deadline = time.monotonic() + 300
    # The last to connect need not be the last to log in: once everyone has
    # seen that one's notice, read on until the relay has gone quiet.
    quiet_since = None
    last_data = start
    while time.monotonic() < deadline:
        events = sel.select(timeout=0.2)
        if events:
            quiet_since = None
            last_data = time.monotonic()
        elif done == n:
            quiet_since = quiet_since or time.monotonic()
            if time.monotonic() - quiet_since >= 1:
                break
        for key, _ in events:
            i = key.data
            data = key.fileobj.recv(1 << 16)
            if not data:
                sel.unregister(key.fileobj)
                continue
            lines = (pending[i] + data).split(b"\r\n")
            pending[i] = lines.pop()
            for line in lines:
                if line.endswith(b" has just logged in."):
                    joins[i].append(line)
                if line == expected_last and not seen_last[i]:
                    seen_last[i] = True
                    done += 1
    login_s = last_data - start
    rss_mib, threads = relay_status(relay.pid)
    with open(f"/proc/{relay.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    relay_cpu_s = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    stop_start = time.monotonic()
    relay.send_signal(signal.SIGTERM)
    code = relay.wait(timeout=60)
    stop_s = time.monotonic() - stop_start
    conversation.seek(0)
    order = [line for line in conversation.read().split(b"\r\n")
             if line.endswith(b" has just logged in.")]
    position = {line: k for k, line in enumerate(order)}

    def whole_suffix(i):
        own = f"System: c{i} has just logged in.".encode()
        got = joins[i]
        return (own in got and got[0] in position
                and got == order[position[got[0]]:position[got[0]] + len(got)]
                and got[-1] == order[-1])
    short = [i for i in range(n) if not whole_suffix(i)]
    if short:
        i = short[0]
        got = joins[i]
        start = position.get(got[0], -1) if got else -1
        diff = [(k, a, b) for k, (a, b) in enumerate(zip(got, order[start:])) if a != b][:3]
        print(f"client c{i} and {len(short) - 1} more: {len(got)} join notices from relay position"
              f" {start} of {len(order)}; first differences {diff}", file=sys.stderr)
    complete = done == n and len(order) == n and not short
    for s in socks:
        s.close()
    print(json.dumps({"bench": "scale", "clients": n, "all_joins_seen": complete,
                      "login_s": round(login_s, 2), "relay_cpu_s": round(relay_cpu_s, 2),
                      "bench_cpu_s": round(time.process_time(), 2), "relay_rss_mib": rss_mib,
                      "relay_threads": threads, "stop_s": round(stop_s, 2),
                      "exit_code": code}))
    return 0 if complete and code == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(128 + signal.SIGINT)
