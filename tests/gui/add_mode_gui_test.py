#!/usr/bin/env python3
"""Add mode of the real zaf, under Xvfb, against a private INN instance: a first start placing
the server's groups as commanded, new groups ignored, and a first start with 100,000 groups.

Run inside an xharness session with one test name, e.g.
    xharness session -- add_mode_gui_test.py AddMode.test_first_start_places_new_groups_as_commanded
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modes_kit import ADD_BUTTONS, ModeTest, names_of, newsrc_for  # noqa: E402
from zafgui import newsrc_groups  # noqa: E402


class AddMode(ModeTest):
    def test_first_start_places_new_groups_as_commanded(self):
        z = self.zaf()
        a = self.inn.active()
        lines = z.wait_list(lambda l: len(l) > 5, what="add mode")
        self.assertEqual(lines, sorted(a)[:len(lines)])
        # With fullNewsrc on (the default) the ignore buttons are not made.
        self.assertEqual(z.button_count(), len(ADD_BUTTONS) - 2)
        # Subscribe beta at the end with its key, then alpha at the beginning with its button.
        z.click_line(lines.index("zaf.test.beta"))
        z.key("l")
        lines = z.wait_list(lambda l: "zaf.test.beta" not in l, what="beta placed")
        z.click_line(lines.index("zaf.test.alpha"))
        shown = [b for b in ADD_BUTTONS if b not in ("addIgnoreRest", "addIgnore")]
        z.press(shown.index("addFirst"))
        lines = z.wait_list(lambda l: "zaf.test.alpha" not in l, what="alpha placed")
        # gamma after beta, through the dialog.
        z.click_line(lines.index("zaf.test.gamma"))
        z.key("a")
        self.dialog()
        z.type_text("zaf.test.beta")
        z.dialog_key("Return")
        lines = z.wait_list(lambda l: "zaf.test.gamma" not in l, what="gamma placed")
        # discuss unsubscribed.
        z.click_line(lines.index("zaf.sample.discuss"))
        z.key("u")
        lines = z.wait_list(lambda l: "zaf.sample.discuss" not in l, what="discuss placed")
        # Quit places the rest unsubscribed; newsgroup mode follows.
        z.press(0)
        ng = z.wait_list(lambda l: len(l) == 3 and l[0].startswith("Unread"),
                         what="newsgroup mode")
        self.assertEqual(names_of(ng), ["zaf.test.alpha", "zaf.test.beta", "zaf.test.gamma"])
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        groups = newsrc_groups(z.read_newsrc())
        order = [g for g, _, _ in groups]
        self.assertEqual(order[:4], ["zaf.test.alpha", "zaf.test.beta", "zaf.test.gamma",
                                     "zaf.sample.discuss"])
        self.assertEqual([s for _, s, _ in groups[:4]], [True, True, True, False])
        self.assertEqual(sorted(order), sorted(a))
        self.assertFalse(any(s for _, s, _ in groups[4:]))


    def test_without_full_newsrc_new_groups_can_be_ignored(self):
        newsrc = newsrc_for(self.inn, {"zaf.test.alpha": ":"})
        first = self.zaf(newsrc=newsrc, resources=["Zaf.fullNewsrc: False"])
        first.wait_list(lambda l: len(l) == 1, what="newsgroup mode")
        first.key("q")
        self.assertEqual(first.wait_exit(), "exit 0")
        # Three groups appear on the server before the next start, a second after its last
        # visit (the server's clock counts whole seconds).
        time.sleep(1.1)  # the server's clock: the groups must come a whole second later
        for name in ("zaf.new.one", "zaf.new.three", "zaf.new.two"):
            self.inn.newgroup(name)
        z = self.zaf(home=first.home, resources=["Zaf.fullNewsrc: False"])
        lines = z.wait_list(lambda l: len(l) == 3, what="add mode with the new groups")
        self.assertEqual(lines, ["zaf.new.one", "zaf.new.three", "zaf.new.two"])
        self.assertEqual(z.button_count(), len(ADD_BUTTONS))
        z.click_line(1)
        z.key("i")  # ignore zaf.new.three
        lines = z.wait_list(lambda l: len(l) == 2, what="one group ignored")
        self.assertEqual(lines, ["zaf.new.one", "zaf.new.two"])
        z.click_line(0)
        z.key("u")  # zaf.new.one unsubscribed at the end
        z.wait_list(lambda l: len(l) == 1, what="one group placed")
        z.press(ADD_BUTTONS.index("addIgnoreRest"))
        z.wait_list(lambda l: len(l) == 1 and l[0].startswith("Unread"), what="newsgroup mode")
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        groups = newsrc_groups(z.read_newsrc())
        names = [g for g, _, _ in groups]
        self.assertEqual(names[-1], "zaf.new.one")
        self.assertEqual(groups[-1][1], False)
        self.assertNotIn("zaf.new.two", names)
        self.assertNotIn("zaf.new.three", names)


class ManyGroups(ModeTest):
    inn_options = ("--groups", "100000")

    def test_first_start_with_100000_groups(self):
        z = self.zaf()
        count = len(self.inn.active())
        lines = z.wait_list(lambda l: len(l) > 10, timeout=60, what="add mode")
        self.assertTrue(lines[3].startswith("zaf.bulk.g0000"))
        start = time.time()
        z.key("q")
        z.wait_list(lambda l: l == [] or l[0].startswith("Unread"), timeout=30,
                    what="newsgroup mode")
        placing = time.time() - start
        # Placing them line by line takes minutes; one pass takes well under a second on an
        # idle machine.  The bound leaves room for a loaded machine and the sanitizer build.
        self.assertLess(placing, 20.0, "placing %d groups took %.1f s" % (count, placing))
        z.key("q")
        self.assertEqual(z.wait_exit(60), "exit 0")
        groups = newsrc_groups(z.read_newsrc())
        self.assertEqual(len(groups), count)
        self.assertEqual(sorted(g for g, _, _ in groups), sorted(self.inn.active()))
        print("placed %d groups in %.2f s" % (count, placing))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
