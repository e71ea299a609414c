#!/usr/bin/env python3
"""A client on a slow link after a big paste: does the relay keep it?

Starts a relay (--port 0), logs in a reader and a poster, has the poster
paste BURST bytes of 16,000-byte lines at once, and has the reader take RATE
bytes a second (a tenth of it every 100 ms). Prints one JSON line: whether
the reader got every line of the paste in order, or when the relay closed
its connection, and how long it took. The relay is ended on every way out.

  bench/slow_link/slow_link.py build/server/natterbox-relay [--burst 1600000] [--rate 8000]
"""
import argparse
import json
import re
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from relay_process import end_relay, leave_on_signals, start_relay  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("relay")
    parser.add_argument("--burst", type=int, default=1_600_000)
    parser.add_argument("--rate", type=int, default=8000, help="bytes a second the reader takes")
    args = parser.parse_args()

    leave_on_signals()
    relay = start_relay([args.relay, "--port", "0"], stdout=subprocess.DEVNULL,
                        stderr=subprocess.PIPE, text=True)
    try:
        port = int(re.search(r"port (\d+)", relay.stderr.readline()).group(1))
        threading.Thread(target=lambda: relay.stderr.read(), daemon=True).start()
        print(json.dumps(run(port, args.burst, args.rate)))
    finally:
        end_relay(relay)


def login(port, name):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(name.encode() + b"\r\n")
    return s


def read_until(s, marker):
    data = b""
    while marker not in data:
        data += s.recv(4096)
    return data


def drain(s):
    try:
        while s.recv(65536):
            pass
    except OSError:
        pass


def run(port, burst, rate):
    reader = login(port, "reader")
    read_until(reader, b"Welcome to the Natterbox.\r\n")
    poster = login(port, "poster")
    read_until(reader, b"poster has just logged in.\r\n")
    threading.Thread(target=drain, args=(poster,), daemon=True).start()

    texts = [("%06d" % i).encode() + b"y" * 15994 for i in range(max(1, burst // 16000))]
    start = time.monotonic()
    poster.sendall(b"".join(t + b"\r\n" for t in texts))
    expected = b"".join(b"poster: " + t + b"\r\n" for t in texts)
    got = bytearray()
    outcome = "complete"
    while len(got) < len(expected):
        try:
            piece = reader.recv(max(1, rate // 10))
        except ConnectionResetError:
            piece = b""
        if not piece:
            outcome = "closed by the relay"
            break
        got += piece
        time.sleep(0.1)
    return {
        "bench": "slow_link",
        "burst_bytes": len(expected),
        "rate_bytes_per_s": rate,
        "outcome": outcome,
        "received_bytes": len(got),
        "in_order": bytes(got) == expected[:len(got)],
        "seconds": round(time.monotonic() - start, 1),
    }


if __name__ == "__main__":
    main()
