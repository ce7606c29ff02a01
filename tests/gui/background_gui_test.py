#!/usr/bin/env python3
"""The background work of the real zaf, under Xvfb, against a private INN instance behind a
recording relay: the background rescan and the prefetch of the next group.

Run inside an xharness session with one test name, e.g.
    xharness session -- background_gui_test.py Background.test_the_group_under_the_cursor_is_prefetched_and_entered_without_setup
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modes_kit import ModeTest, newsrc_for  # noqa: E402
from zafgui import HostileRelay, Zaf, newsrc_groups, ng_line, wait_for  # noqa: E402
from article_kit import ArticleZaf  # noqa: E402


def written(inn, newsrc):
    """The groups of `newsrc` as zaf writes them back unchanged: an unsubscribed group without
    a read list gets every article read."""
    a = inn.active()
    out = []
    for g, s, r in newsrc_groups(newsrc):
        if not s and r == "" and a[g][1] >= 1:
            r = "1" if a[g][1] == 1 else "1-%d" % a[g][1]
        out.append((g, s, r))
    return out


class Background(ModeTest):
    """The background rescan and the prefetch of the next group, seen through a recording relay."""

    def relayed(self, newsrc, resources=(), kind=Zaf):
        self.relay = HostileRelay(self.inn.port)
        self.addCleanup(self.relay.stop)
        return self.started(kind(self.relay, newsrc=newsrc, resources=resources))

    def test_articles_posted_while_idle_come_in_through_the_background_rescan(self):
        newsrc = newsrc_for(self.inn, {"zaf.test.alpha": ": 1-2", "zaf.sample.discuss": ":"})
        z = self.relayed(newsrc, ["Zaf.rescanTime: 1", "Zaf.cacheActive: True"])
        lines = z.wait_list(lambda l: len(l) == 2 and l[0].startswith("Unread"),
                            what="newsgroup mode")
        before = lines[0]
        z.wait_idle()
        start = time.monotonic()
        self.inn.post("zaf.sample.discuss", "posted while the user idles")
        lines = z.wait_list(lambda l: len(l) == 2 and l[0] != before, timeout=20,
                            what="the new article")
        first, last = self.inn.active()["zaf.sample.discuss"]
        w = len(lines[0]) - 41
        self.assertEqual(lines[0], ng_line("zaf.sample.discuss", last - first + 1,
                                           last - first + 1, w))
        sent = self.relay.since(start)
        self.assertIn("GROUP zaf.sample.discuss", sent)
        self.assertNotIn("LIST", sent, "group by group, not the whole list")
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        self.assertEqual(newsrc_groups(z.read_newsrc()), written(self.inn, newsrc))

    def test_the_group_under_the_cursor_is_prefetched_and_entered_without_setup(self):
        newsrc = newsrc_for(self.inn, {"zaf.test.alpha": ": 1-2", "zaf.test.gamma": ": 1-2"})
        z = self.relayed(newsrc)
        z.wait_list(lambda l: len(l) == 2 and l[0].startswith("Unread"), what="newsgroup mode")
        # Reading the list ends with a click below it, where no group is: nothing is prefetched.
        # A click on the first line prefetches it; the prefetch has ended with the check of its
        # current article.
        clicked = time.monotonic()
        z.click_line(0)
        # (The check of the current article is an XHDR, or an overview request of the one
        # article where the server has an overview.)
        checks = (["XHDR subject 3-3"], ["OVER 3-3"], ["XOVER 3-3"])
        wait_for(lambda: any(c[0] in self.relay.since(clicked) for c in checks),
                 what="prefetch of alpha")
        z.wait_idle()
        start = time.monotonic()
        z.key("Return")
        z.wait_idle()
        sent = self.relay.since(start)
        # The next group is prefetched in turn.
        self.assertIn("GROUP zaf.test.gamma", sent, self.relay.since(0))
        # Entering asked at most whether the current article is still there (its text is
        # fetched ahead only from a server found fast by reading).
        entry = sent[:sent.index("GROUP zaf.test.gamma")]
        # Reading then shows its first unread article: the article itself and the next one
        # fetched ahead, but no setup of the group (its Xref came with the prefetch).
        shown = ("ARTICLE ",)
        self.assertTrue(all(l in (c[0] for c in checks) or l.startswith(shown) for l in entry),
                        entry)
        # q leaves article mode, then the program.
        z.key("q")
        wait_for(lambda: len(z.frame()[1]) == 3, what="newsgroup mode again")
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")

    def read_next_group(self, resources=()):
        """Reads gamma's one unread article (long enough to show the server is fast), goes back
        to newsgroup mode and enters alpha after a pause; returns alpha's index as shown and the
        commands sent from pressing the key that entered it."""
        lines = newsrc_for(self.inn, {"zaf.test.gamma": ": 2-6", "zaf.test.alpha": ": 1-2"})
        lines = lines.splitlines(True)
        gamma = [l for l in lines if l.startswith("zaf.test.gamma:")]
        newsrc = "".join(gamma + [l for l in lines if l not in gamma])
        z = self.relayed(newsrc, resources, ArticleZaf)
        z.wait_list(lambda l: len(l) == 2 and l[0].startswith("Unread"), what="newsgroup mode")
        z.click_line(0)
        z.key("Return")
        wait_for(lambda: len(z.frame()[1]) == 6, what="article mode of gamma")
        z.key("q")
        z.wait_list(lambda l: len(l) == 1 and "zaf.test.alpha" in l[0], what="alpha left")
        z.click_line(0)
        z.wait_idle()
        start = time.monotonic()
        z.key("Return")
        wait_for(lambda: len(z.frame()[1]) == 6, what="article mode of alpha")
        z.wait_shown("zaf-thread-3@zaf.test")
        z.wait_idle()
        sent = self.relay.since(start)
        index = z.index_lines()
        z.key("q")
        wait_for(lambda: len(z.frame()[1]) == 3, what="newsgroup mode again")
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        return index, sent

    def test_the_next_group_after_reading_one_is_entered_without_asking_the_server(self):
        # Entering asks nothing: no GROUP, no header list, and the article shown (fetched ahead,
        # the server having shown itself fast with gamma's long article) comes from the cache.
        # Its cross-post check needs no XHDR either: the prefetch fetched its Xref, which
        # reading it without prefetching asks for.
        index, sent = self.read_next_group()
        self.assertNotIn("GROUP zaf.test.alpha", sent)
        self.assertEqual([l for l in sent if l.startswith(("XHDR", "OVER", "XOVER"))], [], sent)
        self.assertEqual([l for l in sent if l.startswith(("ARTICLE 3", "HEAD 3", "BODY 3"))],
                         [], sent)
        plain, sent = self.read_next_group(["Zaf.prefetchMax: -1"])
        self.assertIn("GROUP zaf.test.alpha", sent)
        self.assertIn("XHDR xref 3", sent)
        self.assertEqual(len(index), 5, index)
        self.assertEqual(index, plain)

    def test_a_prefetch_in_progress_is_cancelled_by_commands_and_quitting(self):
        newsrc = newsrc_for(self.inn, {"zaf.test.big": ": 1-100", "zaf.test.alpha": ": 1-2"})
        z = self.relayed(newsrc, ["Zaf.prefetchMax: 0"])
        z.wait_list(lambda l: len(l) == 2 and l[0].startswith("Unread"), what="newsgroup mode")
        # big (4,900 unread) is being prefetched under the cursor: a rescan, entering the
        # other group and quitting each come in between its steps.
        z.click_line(1)
        wait_for(lambda: "GROUP zaf.test.big" in self.relay.since(0), what="prefetch of big")
        z.key("r")
        z.wait_idle()
        z.click_line(1)
        z.key("Return")
        # The group opens in article mode, which q leaves.
        wait_for(lambda: len(z.frame()[1]) == 6, what="article mode")
        z.key("q")
        wait_for(lambda: len(z.frame()[1]) == 3, what="newsgroup mode again")
        z.click_line(0)
        z.wait_idle()
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        # Exactly the article shown on entering big was read.
        read = newsrc_for(self.inn, {"zaf.test.big": ": 1-101", "zaf.test.alpha": ": 1-2"})
        self.assertEqual(newsrc_groups(z.read_newsrc()), written(self.inn, read))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
