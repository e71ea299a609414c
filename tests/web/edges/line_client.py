"""A plain TCP chat client: the relay's byte lines, read with timeouts."""

import collections
import socket
import time

from relay_process import TIMEOUT

GREETING = b"Natterbx connection established..."
WELCOME = b"Welcome to the Natterbox."


def joined(name):
    return b"System: " + name + b" has just logged in."


def left(name):
    return b"System: " + name + b" has left the Gabworks."


class LineClient:
    """One connection to the chat port; every line from the relay ends in CR LF."""

    def __init__(self, port):
        self._sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self._lines = collections.deque()
        self._partial = b""  # received after the last LF

    @classmethod
    def login(cls, port, name):
        client = cls(port)
        client.expect(GREETING)
        client.send_line(name)
        client.expect(joined(name))
        client.expect(WELCOME)
        return client

    def close(self):
        self._sock.close()

    def send_line(self, text):
        self._sock.sendall(text + b"\r\n")

    def read_line(self):
        """The next line without its CR LF; fails on a timeout or the relay's close."""
        deadline = time.monotonic() + TIMEOUT
        while not self._lines:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line within {TIMEOUT} s; have {self._partial[:200]!r}")
            self._sock.settimeout(left)
            try:
                data = self._sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise AssertionError(f"the relay closed; have {self._partial[:200]!r}")
            # Split once per receive: a flood of long lines stays linear.
            lines = (self._partial + data).split(b"\n")
            self._partial = lines.pop()
            self._lines.extend(lines)
        line = self._lines.popleft()
        if not line.endswith(b"\r"):
            raise AssertionError(f"a line without CR before its LF: {line[:200]!r}")
        return line[:-1]

    def expect(self, line):
        got = self.read_line()
        if got != line:
            raise AssertionError(f"expected {line[:200]!r}, got {got[:200]!r}")
