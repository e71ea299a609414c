#!/usr/bin/env python3
"""Lagging readers: what the output the relay holds for slow clients costs
it in memory, next to how many bytes it actually holds for them.

    bench/lagging_readers.py [--seconds 60] [--lagging 8] [--rate-kb 4]
        [--lines-per-second 10000] [--text-bytes 20] [--post-ms 1] [RELAY]

Starts RELAY (default build/server/natterbox-relay) on a port of its choice
and logs in, in this order, K lagging readers (lag0 ...), one witness and one
poster. Each lagging reader takes at most --rate-kb KB/s (KB = 1000 bytes):
every 100 ms it may read a tenth of that, and what it did not use (nothing
was there) carries over for up to a second. The witness reads everything at
once and checks that every posted line reaches it, whole and in order. The
poster sends lines of --text-bytes bytes at --lines-per-second for --seconds,
in one send every --post-ms (default 1 ms: 10 lines a send at the default
rate, which keeps this script's system calls from taking the core the relay
needs). The relay's writer makes a batch of whatever lines were queued when
it takes them, so fewer lines a send make smaller batches, and what a batch
costs beyond its bytes weighs more. The poster reads (and drops) what the
relay sends back to it, so that it is no slow reader itself. After the
posting, the run waits up to --drain-seconds for the witness to get the
last line.

Every --sample-ms the relay's memory is read from /proc/PID/status: VmRSS,
everything resident, and RssAnon, its anonymous part (malloc's heaps in
every arena, thread stacks), which is where queued lines live; the files it
maps barely move. The start value is taken with everyone logged in, before
the first post.

Bytes queued at the relay for a lagging reader L, at a sample:

    what the relay has handed to the witness's socket
      (relay lines the witness has read since the poster's join notice,
       plus what is in the kernel on the way to the witness)
    - what L has read since the same notice
    - what is in the kernel on the way to L

Every client gets the same relay lines from the poster's join notice on, so
the first term is what the relay has produced for everyone; the witness
reads as fast as it can, so the relay holds next to nothing for it, which
makes the result a lower bound, short by whatever the relay still held for
the witness. The kernel's share is read from /proc/net/tcp at the sample:
the send queue of the relay's end of the connection (written, not yet
acknowledged) plus the receive queue of the client's end (arrived, not yet
read). What is left is in the relay's own memory.

A lagging reader's receive buffer is set to --lagger-rcvbuf bytes before it
connects (default 16384; 0 keeps the system's). With the system's size, a
reader at 4 KB/s on loopback (segments of up to 64 KB) gets its window
reopened in steps so large and so far apart that the relay's socket takes
nothing for seconds at a time, and the relay's write bound (5 s) drops
every such reader within 8 to 14 s: that measures the kernel's window
steps, not what a queue costs. A small buffer reopens the window every few
KB, as a slow link would.

The relay drops a reader whose socket takes nothing for its write bound or
whose queue passes its high-water mark; that is reported (the witness sees
the leave notice; the reader's socket may also end), not an error.

Prints one JSON line on stdout and a short summary on stderr; exit 0 when
the witness got every posted line in order and the relay stopped cleanly on
SIGTERM, 1 otherwise, 2 for bad arguments. The relay it starts ends with it,
however it ends (a failure, Ctrl+C, SIGTERM or SIGHUP, even SIGKILL).
Everything goes to 127.0.0.1 only. Linux only; needs python3 (Debian's
python3 package)."""

import argparse
import json
import os
import selectors
import signal
import socket
import subprocess
import sys
import time

from relay_process import end_relay, leave_on_signal, start_relay

GREETING = b"Natterbx connection established...\r\n"
WELCOME = b"Welcome to the Natterbox.\r\n"
POSTER = "poster"
WITNESS = "witness"
# The last join notice: from it on, every client gets the same relay lines.
MARKER = f"System: {POSTER} has just logged in.\r\n".encode()
LEAVE_PREFIX = b"System: "
LEAVE_SUFFIX = b" has left the Gabworks."
POST_PREFIX = f"{POSTER}: ".encode()
LAG_TICK = 0.1  # a lagging reader's read interval, seconds
LOGIN_TIMEOUT = 10.0
# Lines the poster has made but the relay has not taken yet; once this much
# waits, the poster makes no more, so a relay that takes less than the
# target rate shows as a lower achieved rate instead of a growing backlog in
# this script.
POSTER_BACKLOG = 256 * 1024


def relay_memory_kib(pid):
    """VmRSS and RssAnon of the process, in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                values[key] = int(value.split()[0])
    return values["VmRSS"], values["RssAnon"]


def relay_cpu_s(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


LOOPBACK_HEX = "0100007F"  # 127.0.0.1 as /proc/net/tcp writes it


def loopback_queues():
    """{(local port, remote port): (send queue, receive queue)} of every TCP
    connection from 127.0.0.1 to 127.0.0.1 in this network namespace. The
    send queue is what was written and not yet acknowledged, the receive
    queue what arrived and was not yet read."""
    queues = {}
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            local, remote = fields[1], fields[2]
            if not (local.startswith(LOOPBACK_HEX) and remote.startswith(LOOPBACK_HEX)):
                continue
            tx, rx = fields[4].split(":")
            queues[(int(local[9:], 16), int(remote[9:], 16))] = (int(tx, 16), int(rx, 16))
    return queues


def post_text(seq, text_bytes):
    # Digits and letters only: the relay trims a text and reads one with a
    # comma as a list, and the witness must find each line as it was sent.
    return b"%08d" % seq + b"x" * (text_bytes - 8)


class Client:
    """One logged-in connection and what it has read."""

    def __init__(self, name, sock):
        self.name = name
        self.sock = sock
        self.port = sock.getsockname()[1]
        self.read_total = 0
        # Bytes read up to the marker's end, once it has been seen.
        self.marker_end = None
        self.head = b""  # what was read before the marker was found
        self.ended = None  # how the connection ended, if it did
        self.ended_at = None

    def find_marker(self):
        at = self.head.find(MARKER)
        if at < 0:
            return b""
        self.marker_end = self.read_total - len(self.head) + at + len(MARKER)
        rest = self.head[at + len(MARKER):]
        self.head = b""
        return rest

    def took(self, data):
        """Counts data as read; returns the part after the marker."""
        self.read_total += len(data)
        if self.marker_end is not None:
            return data
        self.head += data
        return self.find_marker()

    def stream_read(self):
        """Relay-line bytes read since the marker, None before it."""
        return None if self.marker_end is None else self.read_total - self.marker_end


def log_in(port, name, rcvbuf=0):
    """Connects and logs name in; returns the Client, with whatever came
    after the welcome counted as read."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.settimeout(LOGIN_TIMEOUT)
    sock.connect(("127.0.0.1", port))
    sock.sendall(name.encode() + b"\r\n")
    got = b""
    deadline = time.monotonic() + LOGIN_TIMEOUT
    while WELCOME not in got:
        if time.monotonic() > deadline:
            raise RuntimeError(f"{name}: no welcome within {LOGIN_TIMEOUT:.0f} s;"
                               f" got {got[:200]!r}")
        data = sock.recv(65536)
        if not data:
            raise RuntimeError(f"{name}: the relay closed the connection at login;"
                               f" got {got[:200]!r}")
        got += data
    if not got.startswith(GREETING):
        raise RuntimeError(f"{name}: no greeting first; got {got[:200]!r}")
    end = got.index(WELCOME) + len(WELCOME)
    sock.setblocking(False)
    client = Client(name, sock)
    client.took(got[end:])
    return client


class Witness:
    """Checks the posted lines as they arrive: every one, whole, in order."""

    def __init__(self, client, text_bytes):
        self.client = client
        self.text_bytes = text_bytes
        self.partial = b""
        self.next_seq = 0
        self.in_order = True
        self.first_fault = None
        self.leaves = []  # (name, seconds since the first post)
        self.last_line_at = None

    def take(self, data, now, since):
        data = self.client.took(data)
        if not data:
            return
        lines = (self.partial + data).split(b"\r\n")
        self.partial = lines.pop()
        for line in lines:
            if line.startswith(POST_PREFIX):
                expected = POST_PREFIX + post_text(self.next_seq, self.text_bytes)
                if self.in_order and line != expected:
                    self.in_order = False
                    self.first_fault = f"expected line {self.next_seq}, got {line[:80]!r}"
                self.next_seq += 1
                self.last_line_at = now
            elif line.startswith(LEAVE_PREFIX) and line.endswith(LEAVE_SUFFIX):
                self.leaves.append((line[len(LEAVE_PREFIX):-len(LEAVE_SUFFIX)].decode(),
                                    round(now - since, 2)))
            else:
                if self.in_order:
                    self.in_order = False
                    self.first_fault = f"unexpected line {line[:80]!r}"


def read_some(client, budget, now, since):
    """Reads up to budget bytes without waiting; returns the bytes (b"" when
    none were there). Marks the client ended on end of stream or an error."""
    try:
        data = client.sock.recv(budget)
    except (BlockingIOError, InterruptedError):
        return b""
    except OSError as e:
        client.ended = type(e).__name__
        client.ended_at = round(now - since, 2)
        return b""
    if not data:
        client.ended = "closed"
        client.ended_at = round(now - since, 2)
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("relay", nargs="?", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "server", "natterbox-relay"))
    parser.add_argument("--seconds", type=float, default=60.0, help="posting time (default 60)")
    parser.add_argument("--lagging", type=int, default=8, help="lagging readers (default 8)")
    parser.add_argument("--rate-kb", type=float, default=4.0,
                        help="each lagging reader's rate, KB/s of 1000 bytes (default 4)")
    parser.add_argument("--lines-per-second", type=float, default=10000.0,
                        help="the poster's target rate (default 10000)")
    parser.add_argument("--text-bytes", type=int, default=20,
                        help="bytes of each posted text, 8 or more (default 20)")
    parser.add_argument("--post-ms", type=float, default=1.0,
                        help="the poster sends what it has due this often (default 1)")
    parser.add_argument("--sample-ms", type=int, default=250,
                        help="memory and queue sampling interval (default 250)")
    parser.add_argument("--lagger-rcvbuf", type=int, default=16384,
                        help="a lagging reader's SO_RCVBUF, 0 for the system's (default 16384)")
    parser.add_argument("--drain-seconds", type=float, default=10.0,
                        help="how long to wait for the witness after the posting (default 10)")
    parser.add_argument("--series", action="store_true",
                        help="put every sample in the JSON line too")
    args = parser.parse_args()
    if (args.seconds <= 0 or args.lagging < 1 or args.rate_kb <= 0 or args.lines_per_second <= 0
            or args.text_bytes < 8 or args.sample_ms < 1 or args.post_ms <= 0
            or args.lagger_rcvbuf < 0):
        parser.error("--seconds, --rate-kb, --lines-per-second, --post-ms and --sample-ms must"
                     " be positive, --lagging 1 or more, --text-bytes 8 or more")
    if not os.access(args.relay, os.X_OK):
        print(f"no relay at {args.relay} (ninja -C build natterbox-relay)", file=sys.stderr)
        return 2
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, leave_on_signal)

    relay = start_relay([args.relay, "--port", "0"], stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    clients = []
    try:
        return measure(relay, args, clients)
    finally:
        for c in clients:
            c.sock.close()
        end_relay(relay)


def first_report(fd, timeout=10.0):
    """The relay's first line on standard error, read straight from the
    descriptor (a buffered reader could take later reports with it), and
    whatever came after it."""
    got = b""
    deadline = time.monotonic() + timeout
    with selectors.DefaultSelector() as sel:
        sel.register(fd, selectors.EVENT_READ)
        while b"\n" not in got:
            if not sel.select(timeout=max(deadline - time.monotonic(), 0)):
                raise RuntimeError(f"the relay said nothing within {timeout:.0f} s")
            chunk = os.read(fd, 4096)
            if not chunk:
                raise RuntimeError(f"the relay ended before it said its port: {got!r}")
            got += chunk
    line, _, rest = got.partition(b"\n")
    return line.decode(errors="replace"), rest


def measure(relay, args, clients):
    report_fd = relay.stderr.fileno()
    first, reports = first_report(report_fd)
    if not first.startswith("Listening on port "):
        raise RuntimeError(f"the relay did not say its port: {first!r}")
    port = int(first.split()[-1])

    laggers = [log_in(port, f"lag{i}", args.lagger_rcvbuf) for i in range(args.lagging)]
    clients.extend(laggers)
    witness = Witness(log_in(port, WITNESS), args.text_bytes)
    clients.append(witness.client)
    poster = log_in(port, POSTER)
    clients.append(poster)

    sel = selectors.DefaultSelector()
    sel.register(witness.client.sock, selectors.EVENT_READ, "witness")
    sel.register(poster.sock, selectors.EVENT_READ, "poster")
    os.set_blocking(report_fd, False)
    sel.register(report_fd, selectors.EVENT_READ, "reports")

    rss0, anon0 = relay_memory_kib(relay.pid)
    cpu0 = relay_cpu_s(relay.pid)
    tick_bytes = args.rate_kb * 1000 * LAG_TICK
    allowance = [0.0] * len(laggers)
    total_lines = int(args.lines_per_second * args.seconds)
    made = 0  # lines put in the poster's backlog
    backlog = bytearray()
    posted_until = None  # when the last posted byte went out
    start = time.monotonic()
    post_end = start + args.seconds
    next_tick = start
    next_sample = start
    post_tick = args.post_ms / 1000
    next_post = start + post_tick
    drain_deadline = None
    samples = []
    peak = {"rss_kib": rss0, "anon_kib": anon0, "queued": 0, "queued_at": None,
            "queued_of": None, "queued_kernel": 0, "rss_kib_at_queued": rss0}
    last_queued = {}  # a lagging reader's name -> its latest estimate

    def sample(now):
        rss, anon = relay_memory_kib(relay.pid)
        queues = loopback_queues()

        def in_kernel(c):
            return queues.get((port, c.port), (0, 0))[0] + queues.get((c.port, port), (0, 0))[1]
        worst = None
        produced = witness.client.stream_read()
        if produced is not None:
            produced += in_kernel(witness.client)
            left = {name for name, _ in witness.leaves}
            for c in laggers:
                read = c.stream_read()
                # A connection the relay has dropped is no longer in its
                # table even before the witness sees the leave notice.
                if read is None or c.ended or c.name in left or (port, c.port) not in queues:
                    continue
                kernel = in_kernel(c)
                queued = produced - read - kernel
                last_queued[c.name] = queued
                if worst is None or queued > worst[0]:
                    worst = (queued, c.name, kernel)
        peak["rss_kib"] = max(peak["rss_kib"], rss)
        peak["anon_kib"] = max(peak["anon_kib"], anon)
        if worst and worst[0] > peak["queued"]:
            peak.update(queued=worst[0], queued_of=worst[1], queued_kernel=worst[2],
                        queued_at=round(now - start, 2), rss_kib_at_queued=rss)
        samples.append([round(now - start, 2), rss, anon, worst[0] if worst else None])

    while True:
        now = time.monotonic()
        posting = posted_until is None
        if posting and now >= next_post:
            next_post = max(next_post + post_tick, now)
            due = min(total_lines, int((min(now, post_end) - start) * args.lines_per_second))
            while made < due and len(backlog) < POSTER_BACKLOG:
                backlog += post_text(made, args.text_bytes) + b"\r\n"
                made += 1
            if now >= post_end:
                total_lines = made  # what could not be made in time is not posted
            if backlog:
                try:
                    n = poster.sock.send(backlog)
                    del backlog[:n]
                except (BlockingIOError, InterruptedError):
                    pass
            if made == total_lines and not backlog:
                posted_until = time.monotonic()
                drain_deadline = posted_until + args.drain_seconds
        elif not posting and (witness.next_seq >= made or now >= drain_deadline
                              or witness.client.ended):
            break

        if now >= next_tick:
            next_tick += LAG_TICK
            if next_tick < now:  # the loop was held up: no burst to catch up
                next_tick = now + LAG_TICK
            for i, c in enumerate(laggers):
                if c.ended:
                    continue
                allowance[i] = min(allowance[i] + tick_bytes, tick_bytes / LAG_TICK)
                if allowance[i] >= 1:
                    data = read_some(c, int(allowance[i]), now, start)
                    allowance[i] -= len(data)
                    c.took(data)
        if now >= next_sample:
            next_sample += args.sample_ms / 1000
            if next_sample < now:
                next_sample = now + args.sample_ms / 1000
            sample(now)

        wake = min(next_tick, next_sample, next_post if posting else next_tick)
        timeout = wake - time.monotonic()
        for key, _ in sel.select(timeout=max(timeout, 0)):
            now = time.monotonic()
            if key.data == "witness":
                data = read_some(witness.client, 1 << 18, now, start)
                if data:
                    witness.take(data, now, start)
                elif witness.client.ended:
                    sel.unregister(key.fileobj)
            elif key.data == "poster":
                data = read_some(poster, 1 << 18, now, start)
                if not data and poster.ended:
                    sel.unregister(key.fileobj)
            else:
                try:
                    chunk = os.read(report_fd, 65536)
                except BlockingIOError:
                    continue
                if not chunk:
                    sel.unregister(report_fd)
                reports += chunk
        if poster.ended and posted_until is None:
            break

    end = time.monotonic()
    sample(end)
    cpu = relay_cpu_s(relay.pid) - cpu0
    for c in clients:
        c.sock.close()
    clients.clear()
    stop_start = time.monotonic()
    relay.send_signal(signal.SIGTERM)
    try:
        code = relay.wait(timeout=30)
    except subprocess.TimeoutExpired:
        code = None
    stop_s = time.monotonic() - stop_start
    if code is not None:  # the relay has ended: what is left of its reports is all there
        try:
            while chunk := os.read(report_fd, 65536):
                reports += chunk
        except OSError:
            pass

    post_s = (posted_until or end) - start
    witness_s = (witness.last_line_at or end) - start
    left = dict(witness.leaves)
    dropped = {}
    for c in laggers:
        if c.name in left or c.ended:
            dropped[c.name] = {"leave_notice_s": left.get(c.name), "socket": c.ended,
                               "socket_end_s": c.ended_at,
                               "last_queued_estimate": last_queued.get(c.name)}
    complete = witness.in_order and witness.next_seq == made and not witness.client.ended
    growth = (peak["rss_kib"] - rss0) * 1024
    anon_growth = (peak["anon_kib"] - anon0) * 1024
    queued = peak["queued"]
    result = {
        "bench": "lagging_readers",
        "lagging": args.lagging, "rate_kb_s": args.rate_kb,
        "lines_per_second_target": args.lines_per_second, "text_bytes": args.text_bytes,
        "seconds": args.seconds, "post_ms": args.post_ms, "lagger_rcvbuf": args.lagger_rcvbuf,
        "lines_posted": made,
        "posted_lines_per_s": round(made / post_s) if post_s > 0 else None,
        "witness_lines_per_s": round(witness.next_seq / witness_s) if witness_s > 0 else None,
        "witness_lines": witness.next_seq, "witness_in_order": complete,
        "witness_fault": witness.first_fault,
        "relay_rss_start_kib": rss0, "relay_rss_peak_kib": peak["rss_kib"],
        "relay_rss_growth_bytes": growth,
        "relay_anon_start_kib": anon0, "relay_anon_peak_kib": peak["anon_kib"],
        "relay_anon_growth_bytes": anon_growth,
        "queued_peak_bytes": queued, "queued_peak_of": peak["queued_of"],
        "queued_peak_at_s": peak["queued_at"], "kernel_bytes_at_queued_peak": peak["queued_kernel"],
        "relay_rss_growth_at_queued_peak_bytes": (peak["rss_kib_at_queued"] - rss0) * 1024,
        "growth_per_queued_byte": round(growth / queued, 2) if queued > 0 else None,
        "anon_growth_per_queued_byte": round(anon_growth / queued, 2) if queued > 0 else None,
        "laggers_dropped": len(dropped), "dropped": dropped,
        "relay_cpu_s": round(cpu, 2), "bench_cpu_s": round(time.process_time(), 2),
        "relay_reports": reports.decode(errors="replace").splitlines()[:20],
        "stop_s": round(stop_s, 2), "exit_code": code,
    }
    if args.series:
        result["samples"] = {"columns": ["s", "rss_kib", "anon_kib", "worst_queued_bytes"],
                             "rows": samples}
    print(json.dumps(result))

    mib = 1 << 20
    print(f"lagging_readers: {args.lagging} readers at {args.rate_kb:g} KB/s,"
          f" {made} lines of {args.text_bytes} bytes posted at"
          f" {result['posted_lines_per_s']} lines/s (target {args.lines_per_second:g})",
          file=sys.stderr)
    print(f"  relay RSS {rss0 / 1024:.1f} -> {peak['rss_kib'] / 1024:.1f} MiB"
          f" (+{growth / mib:.1f} MiB; anonymous +{anon_growth / mib:.1f} MiB);"
          f" worst reader's queue at most {queued / mib:.2f} MiB ({peak['queued_of']},"
          f" at {peak['queued_at']} s, {peak['queued_kernel'] / 1024:.0f} KiB more in the kernel)",
          file=sys.stderr)
    if complete:
        seen = "got every line in order"
    else:
        seen = "FAILED: " + (witness.first_fault or f"{witness.next_seq} of {made} lines")
    drops = ", ".join(
        f"{name} (leave notice at {d['leave_notice_s']} s"
        + (f", socket {d['socket']} at {d['socket_end_s']} s)" if d["socket"] else ")")
        for name, d in dropped.items())
    print(f"  RSS growth per queued byte: {result['growth_per_queued_byte']}; witness {seen};"
          f" laggers dropped: {len(dropped)}" + (f": {drops}" if drops else ""), file=sys.stderr)
    return 0 if complete and code == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(128 + signal.SIGINT)
    except (RuntimeError, OSError) as e:
        print(f"lagging_readers: {e}", file=sys.stderr)
        sys.exit(1)
