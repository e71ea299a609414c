"""A relay on loopback with two peers that stay through a whole test: a
plain TCP line client and a WebSocket client. Whatever a test does to a
third peer, these two must see it come and go and chat on undisturbed."""

import unittest

from line_client import LineClient, joined
from relay_process import RelayProcess
from ws_client import State, WsClient

OUTPUT_BEHIND = "conversation entries dropped: standard output did not keep up"


class RelayCase(unittest.TestCase):
    relay_args = ()

    def setUp(self):
        self.relay = RelayProcess(self.relay_args)
        self.addCleanup(self.relay.stop)
        self.tcp = LineClient.login(self.relay.chat_port, b"tcp")
        self.addCleanup(self.tcp.close)
        self.web = WsClient.login(self.relay.web_port, b"web")
        self.addCleanup(self.web.close)
        self.tcp.expect(joined(b"web"))
        self.watchers = (self.tcp, self.web)
        self.rounds = 0

    def tearDown(self):
        # Stopped here rather than in a cleanup so that whatever it reported
        # on standard error is all there: nothing but the two port lines, and
        # maybe the note that its standard output fell behind a flood, which
        # on a busy machine it may.
        self.relay.stop()
        reports = [line for line in self.relay.stderr[2:] if not line.endswith(OUTPUT_BEHIND)]
        self.assertEqual(reports, [], "the relay reported failures")

    def join(self, name):
        edge = WsClient.login(self.relay.web_port, name)
        self.addCleanup(edge.close)
        for watcher in self.watchers:
            self.assertEqual(watcher.read_line(), joined(name))
        return edge

    def expect_watchers(self, line):
        for watcher in self.watchers:
            self.assertEqual(watcher.read_line(), line)

    def check_others_chat_on(self):
        """The two peers that stayed are still relayed to, both ways; their
        next lines are these, so nothing else reached them in between."""
        self.rounds += 1
        tag = str(self.rounds).encode()
        self.tcp.send_line(b"still here " + tag)
        self.expect_watchers(b"tcp: still here " + tag)
        self.web.send_text(b"me too " + tag)
        self.expect_watchers(b"web: me too " + tag)

    def expect_clean_close(self, edge, code):
        """The relay answers with a close frame of code and then ends the TCP
        connection with a FIN, having been sent nothing it left unread."""
        self.assertEqual(edge.wait_closed(), [])
        self.assertIsNotNone(edge.protocol.close_rcvd, "no close frame from the relay")
        self.assertEqual(edge.protocol.close_rcvd.code, code)
        self.assertTrue(edge.eof)
        self.assertEqual(edge.protocol.after_close, 0, "bytes after the close frame")
        self.assertFalse(edge.reset, "the relay reset the connection instead of closing it")
        self.assertIs(edge.protocol.state, State.CLOSED)
        self.assertIsNone(edge.protocol.parser_exc, "the library found a relay frame faulty")

    def run_rows(self, rows, case):
        """case(number, *row) for each row, as a subtest named by the row's
        first item. A failed row ends the table: the two peers' lines are out
        of step from then on, and every later row would fail for it."""
        for number, row in enumerate(rows):
            finished = False
            with self.subTest(row[0]):
                case(number, *row)
                finished = True
            if not finished:
                break
