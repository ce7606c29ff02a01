#!/usr/bin/env python3
"""The hostile relay of the window tests (zafgui.HostileRelay, tests/support/fake_nntp_tool) in
front of the session's INN, with a plain socket for a client: the hostile answers come as
promised, every other line reaches the server, the log tells what the client sent when, and
the tool ends when asked to or when its parent goes.

Run inside an xharness session with a news server:
    xharness session --inn -- hostile_relay_test.py
"""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import HostileRelay, wait_for  # noqa: E402

INN_PORT = int(os.environ.get("INN_PORT", "0"))


class Client:
    """One connection, read line by line."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.file = self.sock.makefile("rb")

    def line(self):
        return self.file.readline().decode("latin-1")

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r\n")

    def command(self, line):
        self.send(line)
        return self.line().rstrip("\r\n")

    def close(self):
        self.file.close()
        self.sock.close()


class HostileRelayTest(unittest.TestCase):
    def setUp(self):
        self.relays = []

    def tearDown(self):
        for relay in self.relays:
            relay.stop()

    def relay(self, *args, **kwargs):
        relay = HostileRelay(*args, **kwargs)
        self.relays.append(relay)
        return relay

    def test_a_trickled_reply_comes_a_byte_at_a_time_and_the_log_has_the_times(self):
        relay = self.relay(INN_PORT, mode="trickle", on="GROUP zaf.test.alpha", every_ms=20)
        c = Client(relay.port)
        self.assertTrue(c.line().startswith("200 "))
        t0 = time.monotonic()
        reply = c.command("GROUP zaf.test.alpha")
        elapsed = time.monotonic() - t0
        self.assertRegex(reply, r"^211 \d+ \d+ \d+ zaf\.test\.alpha$")
        self.assertGreaterEqual(elapsed, 0.020 * (len(reply) + 1))
        # Another line goes straight through.
        t1 = time.monotonic()
        self.assertTrue(c.command("GROUP zaf.test.beta").startswith("211 "))
        self.assertLess(time.monotonic() - t1, 0.5)
        c.close()
        self.assertEqual(relay.lines(), ["GROUP zaf.test.alpha", "GROUP zaf.test.beta"])
        self.assertEqual(relay.since(t1), ["GROUP zaf.test.beta"])
        self.assertEqual(relay.since(time.monotonic()), [])
        self.assertEqual(relay.connections(), 1)

    def test_an_endless_body_then_the_real_article_on_the_next_connection(self):
        relay = self.relay(INN_PORT, mode="endless", on="ARTICLE 2", nth=1)
        c = Client(relay.port)
        c.line()
        self.assertTrue(c.command("GROUP zaf.test.alpha").startswith("211 "))
        self.assertEqual(c.command("ARTICLE 2"), "220 2 <endless-2@zaf.test> article")
        size = 0
        while size < 1 << 20:
            line = c.line()
            self.assertNotEqual(line, ".\r\n")
            self.assertTrue(line.endswith("\r\n"), "the stream ended")
            size += len(line)
        c.close()
        wait_for(lambda: relay.closes() == 1, what="the relay to see the client close")
        c = Client(relay.port)
        c.line()
        c.command("GROUP zaf.test.alpha")
        status = c.command("ARTICLE 2")
        self.assertRegex(status, r"^220 2 <[^>]+@zaf\.test> article$")
        self.assertNotIn("endless", status)
        while c.line() not in (".\r\n", ""):
            pass
        c.close()
        self.assertEqual(relay.connections(), 2)
        self.assertEqual([conn for _, conn, line in relay.timed_lines() if line == "ARTICLE 2"],
                         [1, 2])

    def test_a_stall_sends_the_first_bytes_then_closes(self):
        relay = self.relay(INN_PORT, mode="stall", on="DATE", after_bytes=4, stall_ms=500,
                           then="close")
        c = Client(relay.port)
        c.line()
        t0 = time.monotonic()
        c.send("DATE")
        self.assertEqual(c.sock.recv(100), b"111 ")
        self.assertEqual(c.sock.recv(100), b"")
        self.assertGreaterEqual(time.monotonic() - t0, 0.5)
        c.close()
        self.assertIn("-- closed after the stall", [e for _, _, e in relay.events()])

    def test_a_refusing_server_records_the_client_and_the_tool_ends_with_its_input(self):
        relay = self.relay(None, refuse="502 No service for you")
        c = Client(relay.port)
        self.assertEqual(c.line(), "502 No service for you\r\n")
        c.send("QUIT")
        c.close()
        wait_for(lambda: relay.closes() == 1, what="the server to see the client close")
        self.assertEqual(relay.lines(), ["QUIT"])
        relay.stop()
        self.assertEqual(relay.process.returncode, 0)
        self.assertEqual(relay.lines(), ["QUIT"])
        # A parent that goes closes the tool's standard input, which ends it.
        orphan = self.relay(INN_PORT)
        orphan.process.stdin.close()
        self.assertEqual(orphan.process.wait(10), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
