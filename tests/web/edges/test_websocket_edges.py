"""The relay's web port at the edges of the WebSocket protocol, seen by a
client that shares no code with the relay: Debian's python3-websockets.

Each case is a browser ("edge") that logs in, sends its frames, and is
either relayed or closed. Two more peers stay logged in through a whole
table, a plain TCP line client and another WebSocket client: they must see
the edge join, see what it said (and nothing of what it was closed for), see
it leave, and still chat afterwards. A case that went wrong shows there even
when the edge itself looks fine.

Run with /usr/bin/python3 -m unittest discover -s tests/web/edges -v;
NB_RELAY names the relay binary (default: build/server/natterbox-relay).
"""

import struct
import unittest

from line_client import joined, left
from relay_case import RelayCase
from ws_client import Opcode, WsClient, masked_frame, own_origin, unmasked_frame

LONGEST = 16383  # the longest protocol line, and so the longest message


# The steps of a case: each sends one thing, or waits for one.
def text(data, fin=True):
    return lambda ws: ws.send_text(data, fin)


def binary(data, fin=True):
    return lambda ws: ws.send_binary(data, fin)


def cont(data, fin=True):
    return lambda ws: ws.send_continuation(data, fin)


def ping(data):
    return lambda ws: ws.send_ping(data)


def pong(data):
    return lambda ws: ws.send_pong(data)


def close(code=None, reason=""):
    return lambda ws: ws.send_close(code, reason)


def raw(data):
    return lambda ws: ws.send_raw(data)


def answered(payload):
    """Waits for the pong to a ping, so a pong held back to the end of the message fails."""

    def step(ws):
        got = ws.read_pong()
        if got != payload:
            raise AssertionError(f"pong {got[:40]!r}, ping was {payload[:40]!r}")

    return step


def with_header_bits(frame, set_bits=0, clear_bits=0):
    """A serialized frame with bits of its first header byte changed, which the
    library's serializer refuses to do for reserved bits and control frames."""
    return bytes([(frame[0] | set_bits) & ~clear_bits & 0xFF]) + frame[1:]


def header_only(first, length):
    """A masked frame's header announcing length payload bytes, without them."""
    return bytes([first, 0x80 | 127]) + struct.pack("!Q", length) + b"\x01\x02\x03\x04"


def close_payload(code, reason=b""):
    return struct.pack("!H", code) + reason


FIN = 0x80
RSV1 = 0x40
X = b"x"


class WebSocketEdges(RelayCase):
    def test_messages_that_are_protocol_lines_are_relayed_whole(self):
        long = X * LONGEST
        control = bytes(range(125))  # the longest control payload, not UTF-8
        rows = [
            ("text message", [text(b"hello")], [b"hello"]),
            (
                "fragments, one of them empty",
                [text(b"he", False), cont(b"l", False), cont(b"", False), cont(b"lo")],
                [b"hello"],
            ),
            (
                "a four-byte character cut over three fragments",
                [text(b"smile \xf0\x9f", False), cont(b"\x98", False), cont(b"\x80")],
                [b"smile \xf0\x9f\x98\x80"],
            ),
            (
                "ping between fragments, answered before the message ends",
                [
                    text(b"hel", False),
                    ping(b"are you there"),
                    answered(b"are you there"),
                    cont(b"lo"),
                ],
                [b"hello"],
            ),
            (
                "empty and longest pings between fragments",
                [
                    text(b"he", False),
                    ping(b""),
                    answered(b""),
                    cont(b"l", False),
                    ping(control),
                    answered(control),
                    cont(b"lo"),
                ],
                [b"hello"],
            ),
            (
                "unasked pong between fragments",
                [text(b"hel", False), pong(b"x"), cont(b"lo")],
                [b"hello"],
            ),
            ("binary message", [binary(b"hello")], [b"hello"]),
            ("binary message in fragments", [binary(b"hel", False), cont(b"lo")], [b"hello"]),
            # Binary messages are lines of bytes: no UTF-8 check, relayed as they are.
            ("binary message, not UTF-8", [binary(b"caf\xe9")], [b"caf\xe9"]),
            ("the longest line", [text(long)], [long]),
            (
                "the longest line in three fragments",
                [text(X * 8000, False), cont(X * 8000, False), cont(X * (LONGEST - 16000))],
                [long],
            ),
            (
                "two messages in one segment",
                [raw(masked_frame(Opcode.TEXT, b"one") + masked_frame(Opcode.BINARY, b"two"))],
                [b"one", b"two"],
            ),
        ]

        def case(number, name, steps, relayed):
            edge_name = b"edge%d" % number
            edge = self.join(edge_name)
            for step in steps:
                step(edge)
            for line in relayed:
                relay_line = edge_name + b": " + line
                self.assertEqual(edge.read_line(), relay_line)
                self.expect_watchers(relay_line)
            self.assertEqual(edge.pongs, [], "pongs the case did not ask for")
            edge.send_close(1000)
            self.expect_clean_close(edge, 1000)
            self.expect_watchers(left(edge_name))
            self.check_others_chat_on()

        self.run_rows(rows, case)

    def test_close_handshake_from_the_browser(self):
        rows = [
            ("close 1000", [close(1000)], 1000),
            ("going away, with a reason", [close(1001, "tab closed")], 1001),
            ("a code of the application's own", [close(4000, "bye")], 4000),
            # An empty close frame stands for "no code"; the answer is empty too.
            ("no code", [close()], 1005),
            # The library will not close in the middle of its own message.
            (
                "close between fragments",
                [text(b"never ", False), raw(masked_frame(Opcode.CLOSE, close_payload(1000)))],
                1000,
            ),
        ]

        def case(number, name, steps, code):
            edge_name = b"closing%d" % number
            edge = self.join(edge_name)
            for step in steps:
                step(edge)
            self.expect_clean_close(edge, code)
            # The unfinished message is dropped: the leave notice is next.
            self.expect_watchers(left(edge_name))
            self.check_others_chat_on()

        self.run_rows(rows, case)

    def test_frames_that_break_the_rules_close_that_browser_alone(self):
        too_long = X * (LONGEST + 1)
        not_a_line = "line break or NUL in a line"
        rows = [
            ("one byte over the longest line", [text(too_long)], 1009, "message too big"),
            (
                "fragments one byte over the longest line",
                [text(X * 8192, False), cont(X * (LONGEST + 1 - 8192))],
                1009,
                "message too big",
            ),
            # Refused on the header: a relay waiting for the gigabyte would hang.
            (
                "a gigabyte announced, never sent",
                [raw(header_only(FIN | 0x1, 1 << 30))],
                1009,
                "message too big",
            ),
            (
                "a length with its top bit set",
                [raw(header_only(FIN | 0x1, 1 << 63))],
                1002,
                "frame length out of range",
            ),
            (
                "unmasked frame",
                [raw(unmasked_frame(Opcode.TEXT, b"hello"))],
                1002,
                "frame not masked",
            ),
            (
                "unmasked continuation",
                [text(b"hel", False), raw(unmasked_frame(Opcode.CONT, b"lo"))],
                1002,
                "frame not masked",
            ),
            ("reserved data opcode", [raw(masked_frame(0x3, b"x"))], 1002, "unknown opcode"),
            ("reserved control opcode", [raw(masked_frame(0xB, b""))], 1002, "unknown opcode"),
            (
                "reserved bit without an extension",
                [raw(with_header_bits(masked_frame(Opcode.TEXT, b"hello"), set_bits=RSV1))],
                1002,
                "reserved bits set",
            ),
            (
                "continuation without a message",
                [raw(masked_frame(Opcode.CONT, b"x"))],
                1002,
                "continuation without a message",
            ),
            (
                "new message inside a fragmented one",
                [text(b"a", False), raw(masked_frame(Opcode.TEXT, b"b"))],
                1002,
                "new message inside a fragmented one",
            ),
            (
                "fragmented ping",
                [raw(with_header_bits(masked_frame(Opcode.PING, b"x"), clear_bits=FIN))],
                1002,
                "control frame fragmented",
            ),
            (
                "ping over 125 bytes",
                [raw(with_header_bits(masked_frame(Opcode.BINARY, X * 126), set_bits=0x8))],
                1002,
                "control frame too long",
            ),
            ("CR in a text message", [text(b"a\rb")], 1008, not_a_line),
            ("LF in the last fragment", [text(b"a", False), cont(b"\nb")], 1008, not_a_line),
            ("NUL in a binary message", [binary(b"a\x00b")], 1008, not_a_line),
            (
                "close code that never travels",
                [raw(masked_frame(Opcode.CLOSE, close_payload(1005)))],
                1002,
                "invalid close code",
            ),
            (
                "close payload of one byte",
                [raw(masked_frame(Opcode.CLOSE, b"\x03"))],
                1002,
                "malformed close frame",
            ),
            (
                "close reason not UTF-8",
                [raw(masked_frame(Opcode.CLOSE, close_payload(1000, b"\xff")))],
                1007,
                "text not UTF-8",
            ),
        ]
        not_utf8 = [
            ("Latin-1", b"caf\xe9"),
            ("overlong NUL", b"\xc0\x80"),
            ("UTF-16 surrogate", b"\xed\xa0\x80"),
            ("beyond U+10FFFF", b"\xf4\x90\x80\x80"),
            ("ends inside a character", b"caf\xc3"),
        ]
        for label, data in not_utf8:
            rows.append((f"text not UTF-8: {label}", [text(data)], 1007, "text not UTF-8"))

        def case(number, name, steps, code, reason):
            edge_name = b"breaking%d" % number
            edge = self.join(edge_name)
            for step in steps:
                try:
                    step(edge)
                except (BrokenPipeError, ConnectionResetError):
                    # The relay may close on the header of a frame whose
                    # payload is still being sent.
                    break
            self.assertEqual(edge.wait_closed(), [], "lines before the close")
            close_frame = edge.protocol.close_rcvd
            self.assertIsNotNone(close_frame, "no close frame from the relay")
            self.assertEqual((close_frame.code, close_frame.reason), (code, reason))
            self.assertEqual(edge.protocol.after_close, 0, "bytes after the close frame")
            self.assertTrue(edge.eof)
            self.assertIsNone(edge.protocol.parser_exc, "the library found a relay frame faulty")
            self.expect_watchers(left(edge_name))
            self.check_others_chat_on()

        self.run_rows(rows, case)

    def flood(self, count):
        """Has the TCP client send count lines at once, from a few bytes to the
        longest, so that frames cross the relay's buffers anywhere; the relay
        lines they make."""
        lines = [b"flood %d " % i + X * (1 + i * 7919 % (LONGEST - 16)) for i in range(count)]
        self.tcp.send_line(b"\r\n".join(lines))
        return [b"tcp: " + line for line in lines]

    def test_pongs_go_between_relayed_lines_as_whole_frames(self):
        # The browser does not read while it pings, so its lines pile up in
        # the relay; each pong must go out between two whole frames.
        edge = self.join(b"pinger")
        relayed = self.flood(200)
        payloads = [b"ping %d" % i for i in range(50)]
        for payload in payloads:
            edge.send_ping(payload)
        self.assertEqual([edge.read_line() for _ in relayed], relayed)
        for watcher in self.watchers:
            self.assertEqual([watcher.read_line() for _ in relayed], relayed)
        # Pongs the relay sent after the last line are still to be read.
        pongs, edge.pongs = edge.pongs, []
        while len(pongs) < len(payloads):
            pongs.append(edge.read_pong())
        self.assertEqual(pongs, payloads)
        edge.send_close(1000)
        self.expect_clean_close(edge, 1000)
        self.expect_watchers(left(b"pinger"))
        self.check_others_chat_on()

    def test_close_while_lines_wait_for_the_browser(self):
        # The relay's close frame comes after whole frames of lines, and
        # nothing comes after it.
        edge = self.join(b"leaver")
        relayed = self.flood(200)
        edge.send_close(1000)
        got = edge.wait_closed()
        self.assertEqual(got, relayed[: len(got)])
        self.assertIsNotNone(edge.protocol.close_rcvd, "no close frame from the relay")
        self.assertEqual(edge.protocol.close_rcvd.code, 1000)
        self.assertEqual(edge.protocol.after_close, 0, "bytes after the close frame")
        self.assertFalse(edge.reset, "the relay reset the connection instead of closing it")
        self.assertIsNone(edge.protocol.parser_exc, "the library found a relay frame faulty")
        # The leave notice may come anywhere after the browser's close.
        for watcher in self.watchers:
            got = [watcher.read_line() for _ in range(len(relayed) + 1)]
            self.assertIn(left(b"leaver"), got)
            got.remove(left(b"leaver"))
            self.assertEqual(got, relayed)
        self.check_others_chat_on()


class WebSocketHandshakes(RelayCase):
    relay_args = ("--web-origin", "http://chat.example")

    def test_handshakes_as_browsers_send_them(self):
        # The library fails the handshake if the relay takes up an extension
        # or a subprotocol it offered: the relay speaks plain lines only.
        rows = [
            (
                "Connection with keep-alive, as Firefox sends it",
                [("Connection", "keep-alive, Upgrade")],
            ),
            ("Upgrade in other letter case", [("Upgrade", "WebSocket")]),
            (
                "compression offered, as Chrome does",
                [("Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits")],
            ),
            ("subprotocols offered", [("Sec-WebSocket-Protocol", "chat, superchat")]),
        ]

        def case(number, name, headers):
            edge_name = b"browser%d" % number
            edge = WsClient.login(self.relay.web_port, edge_name, headers=headers)
            self.addCleanup(edge.close)
            self.assertNotIn("Sec-WebSocket-Extensions", edge.response.headers)
            self.assertNotIn("Sec-WebSocket-Protocol", edge.response.headers)
            self.expect_watchers(joined(edge_name))
            edge.send_close(1000)
            self.expect_clean_close(edge, 1000)
            self.expect_watchers(left(edge_name))
            self.check_others_chat_on()

        self.run_rows(rows, case)

    def test_login_sent_with_the_request(self):
        # The bytes behind the request head are the first frames, not lost
        # with the head.
        edge = WsClient.login(self.relay.web_port, b"hasty", with_request=True)
        self.addCleanup(edge.close)
        self.expect_watchers(joined(b"hasty"))
        edge.send_text(b"hello")
        self.assertEqual(edge.read_line(), b"hasty: hello")
        self.expect_watchers(b"hasty: hello")
        edge.send_close(1000)
        self.expect_clean_close(edge, 1000)
        self.expect_watchers(left(b"hasty"))
        self.check_others_chat_on()

    def test_only_allowed_origins_may_join(self):
        # The relay's own origin and the ones named with --web-origin, in any
        # letter case; any other gets 403, and nobody hears of it.
        port = self.relay.web_port
        refused = "Pages from this origin may not connect."
        rows = [
            ("own origin", own_origin(port), None),
            ("named origin", "http://chat.example", None),
            ("named origin in other letter case", "HTTP://Chat.Example", None),
            ("other origin", "http://evil.example", refused),
            ("named origin as a prefix", "http://chat.example.evil", refused),
            ("own port under another host name", f"http://localhost:{port}", refused),
            ("own address over https", f"https://127.0.0.1:{port}", refused),
            ("opaque origin of a sandboxed page", "null", refused),
            ("no origin", None, "A WebSocket connection must name its origin."),
        ]

        def case(number, name, origin, refusal):
            if refusal is None:
                edge_name = b"page%d" % number
                edge = WsClient.login(port, edge_name, origin)
                self.addCleanup(edge.close)
                self.expect_watchers(joined(edge_name))
                edge.send_close(1000)
                self.expect_clean_close(edge, 1000)
                self.expect_watchers(left(edge_name))
            else:
                edge = WsClient(port, origin)
                self.addCleanup(edge.close)
                self.assertEqual(edge.response.status_code, 403)
                self.assertEqual(bytes(edge.response.body).rstrip(b"\n"), refusal.encode())
                self.assertEqual(edge.wait_closed(), [])
                self.assertTrue(edge.eof)
                self.assertFalse(edge.reset)
            # After a refusal, no join or leave notice comes before this.
            self.check_others_chat_on()

        self.run_rows(rows, case)


if __name__ == "__main__":
    unittest.main()
