"""The real window and many messages: a .newsrc of 160,000 lines that cannot be parsed (each one
a message) leaves the window answering the pointer at once, and the Information window holds
the first messages of that kind and the count of the rest, not all of them."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import LoopbackServer, Zaf, cut_buffer, clear_cut_buffer, xh, xdotool, attributes, wait_for  # noqa: E402
import time  # noqa: E402

GROUPS = [("zaf.msg.g%d" % i, 20, 1, "y") for i in range(5)]
BAD = 160000


class ManyMessages(unittest.TestCase):
    def test_a_newsrc_of_many_bad_lines_leaves_the_window_answering(self):
        server = LoopbackServer(GROUPS)
        text = "".join("%s: 1-10\n" % g[0] for g in GROUPS)
        text += "".join("bad.line%06d 1-5\n" % i for i in range(BAD))
        z = Zaf(server, newsrc=text)
        try:
            start = time.time()
            z.start()
            lines = z.wait_list(lambda l: any("zaf.msg.g4" in x for x in l), timeout=60,
                                what="the newsgroup list")
            self.assertEqual(len(lines), len(GROUPS))
            answered = time.time() - start
            # Every line reported: 86 s before the messages were gathered; the floor of this
            # start without bad lines is about a second.
            self.assertLess(answered, 30, "window answered after %.1f s" % answered)
            info = int(xh("wait-window", "--name", "Information$", "--timeout", "10"))
            # The newest messages are in view: the count of the hidden ones and the last line.
            a = attributes(info)
            clear_cut_buffer()
            xdotool("mousemove", "--window", str(info), "20", "30")
            xdotool("click", "--repeat", "5", "--delay", "80", "1")
            # The fifth click selects everything: the first and the last message then stand in
            # the cut buffer (the checks below say what is wrong when they never do).
            last = "Unable to parse line %d in .newsrc file." % (len(GROUPS) + BAD)
            try:
                wait_for(lambda: last in cut_buffer() and "were not shown" in cut_buffer(),
                         timeout=10, what="the whole window in the cut buffer")
            except AssertionError:
                pass
            shown = cut_buffer()
            self.assertIn("%d more messages of this kind were not shown" % (BAD - 200), shown)
            self.assertIn("Unable to parse line %d in .newsrc file." % (len(GROUPS) + BAD),
                          shown)
            self.assertEqual(shown.count("Unable to parse line"), 201, shown[:2000])
            self.assertTrue(a.width > 0)
        finally:
            z.kill()
            shutil.rmtree(z.home, ignore_errors=True)
            server.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
