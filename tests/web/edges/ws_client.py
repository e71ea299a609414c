"""A browser's side of the relay's web port, done by the websockets library.

The library (Debian's python3-websockets) makes the handshake, checks the
relay's answer and every frame the relay sends, masks and frames what is
sent, and answers the relay's close as a browser would. Its sans-I/O
connection runs here on a plain blocking socket, so a test decides when
each frame goes and can put a ping between the fragments of a message.

Frames a conforming client never sends (unmasked, with a reserved opcode)
come from the library's own frame serializer, asked for exactly that, and
go out past the connection's state; only what the serializer refuses to make
at all (a reserved bit, an over-long control frame, a length header without
its payload) is written as bytes.
"""

import collections
import os
import socket
import sys
import time
import unittest

from relay_process import TIMEOUT

MISSING = (
    f"python3-websockets is not installed for {sys.executable} "
    "(apt-get install python3-websockets); the WebSocket edge tests need it"
)
try:
    from websockets import frames
    from websockets.uri import parse_uri
except ImportError as error:
    # A machine that is meant to run every test must not pass by skipping.
    if os.environ.get("CI") == "true":
        raise ImportError(MISSING) from error
    raise unittest.SkipTest(MISSING) from error

try:  # websockets 11 and later
    from websockets.client import ClientProtocol
    from websockets.protocol import State
except ImportError:  # websockets 10 (Debian 12)
    from websockets.client import ClientConnection as ClientProtocol
    from websockets.connection import State

Opcode = frames.Opcode
Frame = frames.Frame
DATA_OPCODES = (Opcode.TEXT, Opcode.BINARY, Opcode.CONT)


class _CountingProtocol(ClientProtocol):
    """Counts the bytes that follow the relay's close frame in what was read
    with it; the library drops them unseen, but a relay must send none."""

    after_close = 0

    def recv_frame(self, frame):
        # Before the library's own handling, which drops them.
        if frame.opcode is Opcode.CLOSE:
            self.after_close = len(self.reader.buffer)
        super().recv_frame(frame)


def own_origin(port):
    return f"http://127.0.0.1:{port}"


def masked_frame(opcode, payload, fin=True):
    """A client's frame, made by the library's serializer whatever the opcode."""
    return Frame(opcode, payload, fin).serialize(mask=True)


def unmasked_frame(opcode, payload, fin=True):
    return Frame(opcode, payload, fin).serialize(mask=False)


class WsClient:
    """One WebSocket connection to /chat.

    Everything the relay sends is read in order; the relay's data messages
    must be binary, each holding whole lines ending in CR LF, which
    read_line hands out one by one.
    """

    def __init__(self, port, origin="own", headers=(), early=b""):
        """Opens the connection with the library's handshake request, in
        which each (name, value) of headers replaces the library's value or
        is added; early: bytes sent right behind the request, before the
        response, as frames of a client in a hurry."""
        if origin == "own":
            origin = own_origin(port)
        self._sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.protocol = _CountingProtocol(parse_uri(f"ws://127.0.0.1:{port}/chat"), origin=origin)
        self._events = collections.deque()
        self._message = None  # the frames so far of a fragmented message from the relay
        self._lines = collections.deque()
        self.pongs = []  # payloads of the pongs the relay sent
        self.reset = False  # the relay's TCP close was a reset
        self.eof = False
        request = self.protocol.connect()
        for name, value in headers:
            if name in request.headers:
                del request.headers[name]
            request.headers[name] = value
        self.protocol.send_request(request)
        self.send_raw(b"".join(self.protocol.data_to_send()) + early)
        self.response = self._next_event("the handshake response")

    @classmethod
    def login(cls, port, name, origin="own", headers=(), with_request=False):
        """A logged-in connection; with_request: the login message goes right
        behind the handshake request instead of after the greeting."""
        from line_client import GREETING, WELCOME, joined

        early = masked_frame(Opcode.TEXT, name) if with_request else b""
        client = cls(port, origin, headers, early)
        if client.response.status_code != 101:
            raise AssertionError(f"handshake refused: {client.response.status_code}")
        client.expect(GREETING)
        if not with_request:
            client.send_text(name)
        client.expect(joined(name))
        client.expect(WELCOME)
        return client

    # Sending.

    def send_text(self, data, fin=True):
        self.protocol.send_text(data, fin)
        self._flush()

    def send_binary(self, data, fin=True):
        self.protocol.send_binary(data, fin)
        self._flush()

    def send_continuation(self, data, fin=True):
        self.protocol.send_continuation(data, fin)
        self._flush()

    def send_ping(self, data):
        self.protocol.send_ping(data)
        self._flush()

    def send_pong(self, data):
        self.protocol.send_pong(data)
        self._flush()

    def send_close(self, code=None, reason=""):
        self.protocol.send_close(code, reason)
        self._flush()

    def send_raw(self, data):
        """Bytes past the library's connection, which never learns of them."""
        self._sock.sendall(data)

    def close(self):
        self._sock.close()

    # Receiving.

    def read_line(self):
        """The relay's next line without its CR LF."""
        while not self._lines:
            event = self._next_event("a line")
            if not isinstance(event, Frame):
                raise AssertionError(f"expected a line, got {event!r}")
            if event.opcode is Opcode.PONG:
                self.pongs.append(bytes(event.data))
                continue
            if event.opcode is Opcode.CLOSE:
                raise AssertionError(f"expected a line, got a close: {self.protocol.close_rcvd}")
            self._take_data(event)
        return self._lines.popleft()

    def expect(self, line):
        got = self.read_line()
        if got != line:
            raise AssertionError(f"expected {line[:200]!r}, got {got[:200]!r}")

    def read_pong(self):
        """The payload of the relay's next pong; no line may come before it."""
        if self.pongs:
            return self.pongs.pop(0)
        event = self._next_event("a pong")
        if not (isinstance(event, Frame) and event.opcode is Opcode.PONG):
            raise AssertionError(f"expected a pong, got {event!r}")
        return bytes(event.data)

    def wait_closed(self):
        """Reads up to the end of the TCP connection.

        Returns the lines that came before the relay's close frame; the close
        itself is in protocol.close_rcvd, the bytes that came after it in
        protocol.after_close, and whether the connection ended in a reset in
        self.reset.
        """
        lines = list(self._lines)
        self._lines.clear()
        while not self.eof:
            event = self._next_event("the end of the connection")
            if event is None:
                break
            if isinstance(event, Frame) and event.opcode is Opcode.PONG:
                self.pongs.append(bytes(event.data))
            elif isinstance(event, Frame) and event.opcode in DATA_OPCODES:
                self._take_data(event)
                lines.extend(self._lines)
                self._lines.clear()
        return lines

    def _take_data(self, frame):
        if frame.opcode is Opcode.TEXT or (frame.opcode is Opcode.CONT and self._message is None):
            raise AssertionError(f"the relay sent {frame}; its lines go in binary messages")
        if frame.opcode is Opcode.BINARY:
            self._message = b""
        self._message += frame.data
        if not frame.fin:
            return
        message, self._message = self._message, None
        if not message.endswith(b"\r\n"):
            raise AssertionError(f"a message that does not end a line: {message[-200:]!r}")
        lines = message[:-2].split(b"\r\n")
        if any(b"\n" in line or b"\r" in line for line in lines):
            raise AssertionError(f"a line break that is not CR LF in {message[:200]!r}")
        self._lines.extend(lines)

    def _next_event(self, what):
        """The next handshake response or frame but a ping; None once the connection has ended."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            while self._events:
                event = self._events.popleft()
                if isinstance(event, Frame) and event.opcode is Opcode.PING:
                    continue  # the library has answered it
                return event
            if self.eof:
                return None
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"waited {TIMEOUT} s for {what}")
            self._sock.settimeout(left)
            try:
                data = self._sock.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                self.reset = True
                data = b""
            if data and self.protocol.close_rcvd is not None:
                self.protocol.after_close += len(data)
            if data:
                self.protocol.receive_data(data)
            else:
                self.eof = True
                self.protocol.receive_eof()
            self._events.extend(self.protocol.events_received())
            self._flush()

    def _flush(self):
        for data in self.protocol.data_to_send():
            try:
                if data:
                    self._sock.sendall(data)
                else:
                    self._sock.shutdown(socket.SHUT_WR)
            except OSError:
                # Only the answer to the relay's close, and the end of our
                # side after it, may find the connection gone: the relay
                # closes once its own close frame has left.
                if self.protocol.close_rcvd is None and not self.eof:
                    raise
