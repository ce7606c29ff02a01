#!/usr/bin/env python3
"""The real window against a hostile server: the test world's scripted server as a relay in
front of the private INN instance (zafgui.HostileRelay), answering chosen commands with an
endless body, a trickle or a stall, or refusing service in its greeting.  The window must stay
usable, the Cancel window must end a fetch the user waits for, nothing half-fetched may stay in
the temporary directory, and the .newsrc must be exact after quitting.

Run inside an xharness session with one test name, e.g.
    xharness session -- hostile_gui_test.py Hostile.test_an_endless_article_is_cancelled
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import HostileRelay, wait_for  # noqa: E402
from article_kit import (ArticleTest, ArticleZaf, press_cancel_window,  # noqa: E402
                         read_numbers)


def files_under(top):
    """{path: size} of the files below `top`."""
    out = {}
    for root, _, names in os.walk(top):
        for n in names:
            p = os.path.join(root, n)
            try:
                out[p] = os.path.getsize(p)
            except OSError:
                pass
    return out


class Hostile(ArticleTest):
    def start_relayed(self, relay, states, resources=()):
        self.addCleanup(relay.stop)
        return self.start(states, resources, server=relay)

    def read_alpha(self, z):
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test", "the first article")

    def timed(self, what):
        start = time.monotonic()
        result = what()
        return result, time.monotonic() - start

    def quit_and_read(self, z):
        """Quits (article mode, then newsgroup mode) and returns the read lists that changed."""
        self.quit_from_article_mode(z)
        return self.newsrc_changes(z)

    def assert_no_leftovers(self, z, before):
        """Nothing of the run stays in the temporary directory (the home, as TMPDIR) but the
        files a run keeps: the .newsrc and its backup, the log and the cache file."""
        kept = (".newsrc", ".newsrc.bak", "zaf.log", ".zafcache")
        left = {p: s for p, s in files_under(z.home).items()
                if p not in before and not os.path.basename(p).startswith(kept)}
        self.assertEqual(left, {})

    def test_an_endless_article_is_cancelled(self):
        # Article 3 never ends, at 1.5 MB a second; the user reads it and presses Cancel.
        relay = HostileRelay(self.inn.port, mode="endless", on="ARTICLE 3", rate=1500000)
        z = self.start_relayed(relay, {"zaf.test.alpha": ":"})
        before = files_under(z.home)
        self.read_alpha(z)
        z.click_index_line(2)
        z.key("Return")
        # While the window is up, the article's file grows in the cache.
        press_cancel_window(lambda: wait_for(lambda: max(files_under(z.home).values()) > 500000,
                                             timeout=10, what="the endless article arriving"))
        # What was fetched of it is gone, and the window answers at once.
        wait_for(lambda: max(files_under(z.home).values()) < 100000, timeout=5,
                 what="the half-fetched article removed")
        numbers, took = self.timed(z.index_numbers)
        self.assertEqual(numbers[:4], [1, 2, 3, 4])
        self.assertLess(took, 5)
        # Reading goes on over a new connection.
        z.click_index_line(3)
        z.key("Return")
        z.wait_shown("zaf-thread-4@zaf.test", "the article after the cancelled one")
        self.assertGreaterEqual(relay.connections(), 2)
        changes = self.quit_and_read(z)
        # The cancelled article is neither read nor missing.
        self.assertEqual(read_numbers(changes["zaf.test.alpha"]), {1, 4})
        self.assert_no_leftovers(z, before)

    def test_keys_go_on_while_the_article_prefetch_trickles(self):
        # Article 2, fetched ahead while article 1 is shown, comes one byte every 200 ms.
        relay = HostileRelay(self.inn.port, mode="trickle", on="ARTICLE 2", every_ms=200)
        # Articles are fetched ahead from a server found fast enough: any speed is here.
        z = self.start_relayed(relay, {"zaf.test.alpha": ":"}, ["Zaf.prefetchMinSpeed: 0"])
        before = files_under(z.home)
        self.read_alpha(z)
        wait_for(lambda: "ARTICLE 2" in relay.lines(), what="the prefetch of article 2")
        # The index is read back (clicks and a selection) while the prefetch waits.
        numbers, took = self.timed(z.index_numbers)
        self.assertEqual(numbers[:3], [1, 2, 3])
        self.assertLess(took, 5)
        z.key("Down", "Down", "Up")
        # Reading another article needs the connection: the prefetch is given up.
        z.click_index_line(2)
        start = time.monotonic()
        z.key("Return")
        z.wait_shown("zaf-thread-3@zaf.test", "article 3 while article 2 trickles")
        self.assertLess(time.monotonic() - start, 8)
        changes = self.quit_and_read(z)
        self.assertEqual(read_numbers(changes["zaf.test.alpha"]), {1, 3})
        self.assert_no_leftovers(z, before)

    def test_a_stalled_group_prefetch_is_moved_past(self):
        # The prefetch of the next group asks for its numbers: the answer stops after 5 bytes.
        relay = HostileRelay(self.inn.port, mode="stall", on="GROUP zaf.test.beta", nth=1,
                             after_bytes=5, stall_ms=60000, then="close")
        z = self.start_relayed(relay, {"zaf.test.alpha": ":", "zaf.test.beta": ":"})
        self.read_alpha(z)
        wait_for(lambda: "GROUP zaf.test.beta" in relay.lines(), what="the prefetch of beta")
        numbers, took = self.timed(z.index_numbers)
        self.assertEqual(numbers[:2], [1, 2])
        self.assertLess(took, 5)
        # Back to the list and into the stalled group: asked again, and shown.
        z.key("q")
        wait_for(lambda: not z.in_article_mode(), what="newsgroup mode")
        start = time.monotonic()
        z.click_line(1)
        z.key("Return")
        wait_for(z.in_article_mode, timeout=10, what="article mode of beta")
        self.assertLess(time.monotonic() - start, 8)
        self.assertGreaterEqual(relay.lines().count("GROUP zaf.test.beta"), 2)
        self.quit_from_article_mode(z)
        changes = self.newsrc_changes(z)
        self.assertEqual(read_numbers(changes["zaf.test.alpha"]), {1})
        self.assertEqual(len(read_numbers(changes["zaf.test.beta"])), 1)

    def test_a_refusing_greeting_gets_no_more_words(self):
        relay = HostileRelay.refusing("502 You have no permission to talk (fake)")
        self.addCleanup(relay.stop)
        z = self.started(ArticleZaf(relay, newsrc="zaf.test.alpha: 1\n"))
        # The retry dialog names the server's words; nothing more went to the server.
        self.dialog()
        wait_for(lambda: relay.closes() >= 1, what="the connection closed")
        self.assertEqual(relay.lines(), [])
        self.dialog_button(0)  # "exit"
        self.assertEqual(z.wait_exit(), "exit 255")
        with open(z.log, encoding="latin-1") as f:
            log = f.read()
        self.assertIn("502 You have no permission to talk (fake)", log)
        self.assertEqual(relay.lines(), [])
        self.assertEqual(z.read_newsrc(), "zaf.test.alpha: 1\n")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
