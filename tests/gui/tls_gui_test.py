#!/usr/bin/env python3
"""The real zaf over encrypted connections, under Xvfb, against the private INN's TLS reader
servers: STARTTLS and TLS from the first byte.  A session starts, lists the groups, enters a
group, reads an article and posts one typed in the composition window.  Without the instance's
CA among the trusted certificates, the certificate is refused and the failure dialog says why.

Run inside an xharness session with one test name, e.g.
    xharness session -- tls_gui_test.py Tls.test_starttls
"""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import (COMPOSE_RESOURCES, Composing, WindowTest, Zaf, attributes, children,  # noqa: E402
                    fetch_article, find_bitmap, origin_in, pointer_into, text_bitmap, wait_for,
                    xdotool, xh)

# The face of the dialogs' labels (the application defaults' *font).
LABEL_FACE = "-misc-fixed-medium-r-normal--15-*-*-*-c-90-iso8859-1"


def newsrc_for_all(inn, states):
    """A .newsrc naming every group of the server (so none is new): `states` maps a group to
    its line's separator and read list; other groups are unsubscribed."""
    return "".join(name + states.get(name, "!") + "\n" for name in sorted(inn.active()))


class Port:
    """The instance as Zaf sees it, with another reader port."""

    def __init__(self, inn, port):
        self.dir = inn.dir
        self.port = port


class Tls(Composing, WindowTest):
    inn_options = ("--sample", "--tls")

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
        self.started(z)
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

    def dialog(self, title):
        """The dialog whose title starts with `title`, once it shows."""
        return int(wait_for(lambda: xh("wait-window", "--name", "^" + title, "--timeout", "5",
                                       check=False), timeout=60, what="dialog " + title))

    def click_button(self, dialog, index):
        """Clicks the index-th button (left to right) of the lowest row of `dialog`."""
        form = children(dialog)[0]
        shown = [w for w in children(form) if attributes(w).map_state == 2]
        row = max(attributes(w).y for w in shown)
        buttons = sorted((w for w in shown if attributes(w).y == row),
                         key=lambda w: attributes(w).x)
        a = attributes(buttons[index])
        ox, oy = origin_in(buttons[index], dialog)
        xdotool("mousemove", "--window", str(dialog), str(ox + a.width // 2),
                str(oy + a.height // 2))
        xdotool("click", "1")

    def shows(self, dialog, text, shot):
        xh("screenshot", str(dialog), shot)
        a = attributes(dialog)
        return find_bitmap(shot, "%dx%d+0+0" % (a.width, a.height),
                           text_bitmap(LABEL_FACE, text)) is not None

    def test_an_untrusted_authority_is_named_in_the_failure_dialog(self):
        """The system's trust store does not hold the instance's CA: its root, sent along by
        the server, is self-signed but not trusted.  Refused, the failure dialog (over the
        Messages window) gives the reason, and so does standard error at exit."""
        port = self.port_file("tls-port")
        z = Zaf(Port(self.inn, port), newsrc="zaf.test.alpha: 1\n",
                resources=["Zaf.nntpTLS: tls"])
        self.started(z)
        reason = "the certificate was issued by an authority that is not trusted"
        question = self.dialog("ZAF: The certificate of the NNTP server `127.0.0.1'")
        self.assertTrue(self.shows(question, reason, os.path.join(z.home, "question.png")))
        pointer_into(question)
        z.dialog_key("Return")  # "Refuse", the default
        failed = self.dialog("ZAF: Failed to connect to NNTP server `127.0.0.1'")
        shot = os.path.join(z.home, "failed.png")
        self.assertTrue(self.shows(failed, "Port %d: %s." % (port, reason), shot),
                        "the reason in the failure dialog")
        if os.environ.get("ZAF_SHOTS"):
            shutil.copy(shot, os.path.join(os.environ["ZAF_SHOTS"], "tls-refused.png"))
        self.click_button(failed, 0)  # "exit"
        self.assertEqual(z.wait_exit(), "exit 255")
        with open(z.log, errors="replace") as f:
            log = f.read()
        self.assertIn("zaf: Failed to connect to NNTP server `127.0.0.1'.\n\tPort %d: %s.\n"
                      % (port, reason), log)
        self.assertEqual(z.read_newsrc(), "zaf.test.alpha: 1\n")

    def test_starttls(self):
        self.session("starttls-port", "starttls")

    def test_tls_from_the_first_byte(self):
        self.session("tls-port", "tls")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
