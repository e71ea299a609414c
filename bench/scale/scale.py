#!/usr/bin/env python3
"""Scale check for natterbox-relay: N clients log in at once, every one of
them must get every join notice; reports the relay's resident memory and
thread count with all of them logged in, and how long the relay's stop
(SIGTERM, which closes every connection and waits for the peers) takes.

    bench/scale/scale.py [--clients 5000] [--relay build/server/natterbox-relay]

Prints one JSON line. Needs python3 (Debian's python3 package)."""

import argparse
import json
import os
import resource
import selectors
import signal
import socket
import subprocess
import sys
import time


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

    relay = subprocess.Popen([args.relay, "--port", "0"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    port = int(relay.stderr.readline().split()[-1])
    n = args.clients
    sel = selectors.DefaultSelector()
    socks, pending, joins = [], [], [0] * n
    start = time.monotonic()
    for i in range(n):
        s = socket.create_connection(("127.0.0.1", port))
        s.setblocking(False)
        s.sendall(f"c{i}\r\n".encode())
        socks.append(s)
        pending.append(b"")
        sel.register(s, selectors.EVENT_READ, i)
    # Client i must see the join notices of clients i..n-1 (its own and later);
    # earlier ones may also arrive if it registered late, so count all.
    expected_last = f"System: c{n - 1} has just logged in.".encode()
    done = 0
    seen_last = [False] * n
    deadline = time.monotonic() + 300
    while done < n and time.monotonic() < deadline:
        for key, _ in sel.select(timeout=1):
            i = key.data
            data = key.fileobj.recv(1 << 16)
            if not data:
                sel.unregister(key.fileobj)
                continue
            lines = (pending[i] + data).split(b"\r\n")
            pending[i] = lines.pop()
            for line in lines:
                if line.endswith(b" has just logged in."):
                    joins[i] += 1
                if line == expected_last and not seen_last[i]:
                    seen_last[i] = True
                    done += 1
    login_s = time.monotonic() - start
    rss_mib, threads = relay_status(relay.pid)
    with open(f"/proc/{relay.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    relay_cpu_s = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    complete = all(joins[i] >= n - i for i in range(n)) and done == n
    stop_start = time.monotonic()
    relay.send_signal(signal.SIGTERM)
    code = relay.wait(timeout=60)
    stop_s = time.monotonic() - stop_start
    for s in socks:
        s.close()
    print(json.dumps({"bench": "scale", "clients": n, "all_joins_seen": complete,
                      "login_s": round(login_s, 2), "relay_cpu_s": round(relay_cpu_s, 2),
                      "bench_cpu_s": round(time.process_time(), 2), "relay_rss_mib": rss_mib,
                      "relay_threads": threads, "stop_s": round(stop_s, 2),
                      "exit_code": code}))
    return 0 if complete and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
