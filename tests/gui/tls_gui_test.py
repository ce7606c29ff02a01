#!/usr/bin/env python3
"""The real zaf over encrypted connections, under Xvfb, against the private INN's TLS reader
servers: STARTTLS and TLS from the first byte.  A session starts, lists the groups, enters a
group, reads an article and posts one typed in the composition window.

Run inside an xharness session with one test name, e.g.
    xharness session -- tls_gui_test.py Tls.test_starttls
"""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import COMPOSE_RESOURCES, Composing, Inn, Zaf, fetch_article  # noqa: E402


def newsrc_for_all(inn, states):
    """A .newsrc naming every group of the server (so none is new): `states` maps a group to
    its line's separator and read list; other groups are unsubscribed."""
    return "".join(name + states.get(name, "!") + "\n" for name in sorted(inn.active()))


class Port:
    """The instance as Zaf sees it, with another reader port."""

    def __init__(self, inn, port):
        self.dir = inn.dir
        self.port = port


class Tls(Composing, unittest.TestCase):
    def setUp(self):
        self.inn = Inn("--sample", "--tls")
        self.homes = []
        self.zafs = []

    def tearDown(self):
        for z in self.zafs:
            z.kill()
        for home in self.homes:
            shutil.rmtree(home, ignore_errors=True)
        self.inn.stop()

    def port_file(self, name):
        with open(os.path.join(self.inn.dir, name)) as f:
            return int(f.read().strip())

    def session(self, port_file, mode):
        """Start-up, the group list, entering a group, reading and posting in the window, over
        TLS."""
        newsrc = newsrc_for_all(self.inn, {"zaf.test.alpha": ": 1-2", "zaf.test.beta": ":"})
        ca = os.path.join(self.inn.dir, "tls", "ca.pem")
        z = Zaf(Port(self.inn, self.port_file(port_file)), newsrc=newsrc,
                resources=COMPOSE_RESOURCES + ["Zaf.nntpTLS: " + mode, "Zaf.nntpTLSCA: " + ca])
        self.zafs.append(z)
        self.homes.append(z.home)
        z.start()
        lines = z.wait_list(lambda l: len(l) == 2, what="the two subscribed groups")
        self.assertIn("zaf.test.alpha", lines[0])
        self.assertIn("zaf.test.beta", lines[1])
        # Entering a group and reading its first unread article (GROUP, XHDR and ARTICLE over
        # TLS), then back to the list: the session holds.
        z.click_line(0)
        z.press(1)  # "Read Group", the second button of newsgroup mode
        z.wait_list(lambda l: "Message-ID: <zaf-thread-3@zaf.test>" in l,
                    what="article 3 of zaf.test.alpha")
        z.key("q")
        lines = z.wait_list(lambda l: len(l) == 2, what="the list after leaving the group")
        self.assertIn("zaf.test.alpha", lines[0])
        # A posting typed in the composition window goes out over the same connection; it is
        # read back on the server's open port.
        subject = "Posted over %s %d-%d" % (mode, os.getpid(), time.time_ns())
        z.key("P")
        win = self.composition()
        self.type_into(win, "zaf.test.alpha", ("key", "ctrl+n", "ctrl+e"), subject,
                       ("key", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+n"),
                       "A line sent over %s.\n" % mode)
        self.press(win, "compSend")
        self.no_composition()
        article = fetch_article(self.inn.port, "zaf.test.alpha", subject)
        self.assertIsNotNone(article, "the posting over %s on the server" % mode)
        head, body = article.split("\n\n", 1)
        self.assertIn("\nNewsgroups: zaf.test.alpha\n", "\n" + head + "\n")
        self.assertIn("A line sent over %s." % mode, body)
        self.assertTrue(z.alive())
        with open(z.log, errors="replace") as f:
            log = f.read()
        self.assertNotIn("refused", log)
        self.assertNotIn("Lost connection", log)
        z.key("x")
        self.assertEqual(z.wait_exit(), "exit 0")

    def test_starttls(self):
        self.session("starttls-port", "starttls")

    def test_tls_from_the_first_byte(self):
        self.session("tls-port", "tls")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
