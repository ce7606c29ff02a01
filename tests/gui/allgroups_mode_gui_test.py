#!/usr/bin/env python3
"""All-groups mode of the real zaf, under Xvfb, against a private INN instance: every command
from its key and its button, and the list at the width of the window.

Run inside an xharness session with one test name, e.g.
    xharness session -- allgroups_mode_gui_test.py AllGroupsMode.test_every_command_from_its_key
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modes_kit import ModeTest, all_status, names_of, newsrc_for  # noqa: E402
from zafgui import attributes, newsrc_groups, wait_for, xdotool, xh  # noqa: E402


ALL_BUTTONS = ["allQuit", "allNext", "allPrev", "allScroll", "allScrollBack", "allSearch",
               "allLimit", "allSub", "allFirst", "allLast", "allAfter", "allUnsub", "allIgnore",
               "allGoto", "allSelect", "allMove", "allToggle", "allPost", "allPostAndMail",
               "allMail"]
ALL_KEYS = {"allQuit": "q", "allNext": "n", "allPrev": "p", "allScroll": "Next",
            "allScrollBack": "Prior", "allSearch": "slash", "allLimit": "L", "allSub": "s",
            "allFirst": "f", "allLast": "l", "allAfter": "a", "allUnsub": "u", "allIgnore": "i",
            "allGoto": "g", "allSelect": "S", "allMove": "M", "allToggle": "o", "allPost": "P",
            "allPostAndMail": "B", "allMail": "m"}


class AllGroupsMode(ModeTest):
    STATES = {"zaf.test.alpha": ": 1-2", "zaf.test.gamma": ": 1-6", "zaf.sample.discuss": ":"}

    def start(self, resources=()):
        self.newsrc = newsrc_for(self.inn, self.STATES)
        # The domain lets the mail command open its window (a host without one would ask).
        resources = ["Zaf.domainName: .zaf.test"] + list(resources)
        z = self.zaf(newsrc=self.newsrc, resources=resources)
        z.wait_list(lambda l: len(l) == 2 and l[0].startswith("Unread"), what="newsgroup mode")
        return z

    def statuses(self, z, predicate=lambda s: True, what="all-groups list"):
        lines = z.wait_list(lambda l: l and all(all_status(x) for x in l) and
                            predicate([all_status(x) for x in l]), what=what)
        return [all_status(x) for x in lines]

    def click_group(self, z, name):
        names = [n for n, _ in self.statuses(z, lambda s: name in dict(s), what=name)]
        z.click_line(names.index(name))

    def run_commands(self, z, do):
        """The commands of all-groups mode, each through `do(command)`."""
        z.key("a")
        rows = self.statuses(z)
        names = [n for n, _ in rows]
        self.assertEqual(names, sorted(self.inn.active())[:len(names)], "alphabetical")
        self.assertEqual(dict(rows)["zaf.test.alpha"], "subscribed")
        self.assertEqual(dict(rows)["zaf.test.beta"], "unsubscribed")
        # Subscribe beta where it stands, unsubscribe alpha: the status words change in place.
        # The read-only group to the front, big to the end, then empty after beta.
        for group, command, status in (("zaf.test.beta", "allSub", "subscribed"),
                                       ("zaf.test.alpha", "allUnsub", "unsubscribed"),
                                       ("zaf.test.readonly", "allFirst", "subscribed"),
                                       ("zaf.test.big", "allLast", "subscribed")):
            self.click_group(z, group)
            do(command)
            self.statuses(z, lambda s: dict(s)[group] == status, what=command)
        self.click_group(z, "zaf.test.empty")
        do("allAfter")
        self.dialog()
        z.type_text("zaf.test.beta")
        z.dialog_key("Return")
        self.statuses(z, lambda s: dict(s)["zaf.test.empty"] == "subscribed", what="after")
        # Without ignored groups (fullNewsrc) ignoring does nothing.
        self.click_group(z, "zaf.test.moderated")
        z.key(ALL_KEYS["allIgnore"])
        z.wait_idle()
        self.assertEqual(dict(self.statuses(z))["zaf.test.moderated"], "unsubscribed")
        # .newsrc order: the read-only group first.
        do("allToggle")
        rows = self.statuses(z, lambda s: s[0][0] == "zaf.test.readonly", what=".newsrc order")
        order = [n for n, _ in rows]
        self.assertEqual(order[order.index("zaf.test.beta") + 1], "zaf.test.empty")
        # A block of two moved in front of the fifth line.
        z.click_line(1)
        z.click_line(2, button="3")
        do("allSelect")
        moved = order[1:3]
        target = order[4]
        z.click_line(4)
        do("allMove")
        rows = self.statuses(z, lambda s: [n for n, _ in s][1] != moved[0], what="moved block")
        order = [n for n, _ in rows]
        self.assertEqual(order[order.index(moved[0]) + 1], moved[1])
        self.assertEqual(order.index(target), order.index(moved[1]) + 1)
        self.moved = moved
        do("allToggle")
        self.statuses(z, lambda s: [n for n, _ in s] == sorted(n for n, _ in s), what="alphabetical")
        # The limit narrows the list; an expression that does not compile shows it all again.
        do("allLimit")
        self.dialog()
        z.type_text("sample")
        z.dialog_key("Return")
        rows = self.statuses(z, lambda s: all("sample" in n for n, _ in s), what="limited list")
        self.assertGreater(len(rows), 0)
        do("allLimit")
        self.dialog()
        z.type_text("([")
        z.dialog_key("Return")
        self.statuses(z, lambda s: "zaf.test.alpha" in dict(s), what="whole list again")
        # Searching opens the toolkit's dialog (closed again unused: the toolkit keeps no copy
        # of an unused search text, while every search it runs leaks the text it searched for).
        z.click_line(0)
        do("allSearch")
        found = wait_for(lambda: xh("wait-window", "--name", "[Ss]earch", "--timeout", "1",
                                    check=False), what="search dialog")
        z.wait_idle()
        win = found.split()[0]
        a = attributes(int(win))
        xdotool("mousemove", "--window", win, str(a.width // 2), "12")
        z.dialog_key("ctrl+c")
        wait_for(lambda: not xh("wait-window", "--name", "[Ss]earch", "--timeout", "0.3",
                                check=False), what="search dialog closed")
        self.click_group(z, "zaf.test.moderated")
        z.key(ALL_KEYS["allSub"])
        self.statuses(z, lambda s: dict(s)["zaf.test.moderated"] == "subscribed",
                      what="moderated subscribed")
        # Going to a group opens it in article mode, whose q comes back to this list.
        self.click_group(z, "zaf.test.beta")
        do("allGoto")
        wait_for(lambda: len(z.frame()[1]) == 6, what="article mode")
        z.key("q")
        wait_for(lambda: len(z.frame()[1]) == 3, what="all-groups mode again")
        self.statuses(z, lambda s: dict(s).get("zaf.test.beta") == "subscribed",
                      what="all-groups list again")
        # The other commands leave the list as it is; the mail command's window is closed again
        # with its Abort button.
        for c in ("allNext", "allPrev", "allScroll", "allScrollBack"):
            do(c)
        do("allMail")
        self.abort_composition("allMail")
        self.assertTrue(z.alive())
        do("allQuit")
        ng = z.wait_list(lambda l: l and l[0].startswith("Unread"), what="newsgroup mode")
        # Subscribed with unread news, in .newsrc order.
        self.assertIn("zaf.test.beta", names_of(ng))
        self.assertNotIn("zaf.test.alpha", names_of(ng))
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        self.check_newsrc(z.read_newsrc())

    def check_newsrc(self, text):
        before = newsrc_groups(self.newsrc)
        after = newsrc_groups(text)
        self.assertEqual(sorted(g for g, _, _ in after), sorted(g for g, _, _ in before))
        b = dict((g, (s, r)) for g, s, r in before)
        a = dict((g, (s, r)) for g, s, r in after)
        changed = {"zaf.test.beta": True, "zaf.test.alpha": False, "zaf.test.readonly": True,
                   "zaf.test.big": True, "zaf.test.empty": True, "zaf.test.moderated": True}
        for g, subscribed in changed.items():
            self.assertEqual(a[g][0], subscribed, g)
        self.assertEqual(a["zaf.test.alpha"][1], "1-2", "the read list stays")
        # Reading beta read the one article it showed (the first of its threads).
        self.assertIn(a["zaf.test.beta"][1], ("1", "2"), "beta read in article mode")
        # Every other group keeps its line (an unsubscribed group without a read list is
        # written with every article read).
        active = self.inn.active()
        for g in b:
            if g in changed:
                continue
            s, r = b[g]
            if not s and r == "" and active[g][1] >= 1:
                r = "1" if active[g][1] == 1 else "1-%d" % active[g][1]
            self.assertEqual(a[g], (s, r), g)
        # The places commanded, and no other group moved relative to the rest.
        order = [g for g, _, _ in after]
        self.assertEqual(order[order.index("zaf.test.beta") + 1], "zaf.test.empty")
        self.assertEqual(order[order.index(self.moved[0]) + 1], self.moved[1])
        rest_before = [g for g, _, _ in before if g not in changed and g not in self.moved]
        rest_after = [g for g in order if g not in changed and g not in self.moved]
        self.assertEqual(rest_after, rest_before)

    def test_every_command_from_its_key(self):
        z = self.start()
        self.assertEqual(sorted(ALL_KEYS), sorted(ALL_BUTTONS))

        self.run_commands(z, lambda command: z.key_and_wait(ALL_KEYS[command]))

    def test_the_list_follows_the_width_of_the_window(self):
        # The lines are formatted for the width of the list: a wider window widens them, the
        # status words at their ends, and a status changed afterwards changes in place.
        z = self.start()
        z.key("a")
        self.statuses(z)
        narrow = z.read_list()
        a = attributes(z.window)
        xdotool("windowsize", str(z.window), str(a.width + 300), str(a.height))
        wide = z.wait_list(lambda l: l and len(l[0]) > len(narrow[0]) + 30, what="wider lines")
        self.assertEqual([all_status(x) for x in wide[:len(narrow)]],
                         [all_status(x) for x in narrow])
        self.click_group(z, "zaf.test.beta")
        z.key(ALL_KEYS["allSub"])
        rows = self.statuses(z, lambda s: dict(s)["zaf.test.beta"] == "subscribed", what="beta")
        before = dict(map(all_status, narrow))
        for name, status in rows:
            if name != "zaf.test.beta" and name in before:
                self.assertEqual(status, before[name], name)

    def test_every_command_from_its_button(self):
        z = self.start()
        shown = [b for b in ALL_BUTTONS if b != "allIgnore"]

        def do(command):
            if z.button_count() != len(shown):
                raise AssertionError("buttons: %d" % z.button_count())
            z.press(shown.index(command))
            z.wait_idle()
        self.run_commands(z, do)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
