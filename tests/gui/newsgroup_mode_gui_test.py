#!/usr/bin/env python3
"""Newsgroup mode of the real zaf, under Xvfb, against a private INN instance: every command
from its key and its button, confirmations, rescans, new groups, and a long list.

Run inside an xharness session with one test name, e.g.
    xharness session -- newsgroup_mode_gui_test.py NewsgroupMode.test_every_command_from_its_key
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modes_kit import (NG_BUTTONS, ModeTest, NewsgroupTest, all_status, names_of,  # noqa: E402
                       newsrc_for)
from zafgui import (attributes, children, fetch_article, mapped_children, newsrc_groups, ng_line,  # noqa: E402
                    origin_in, pointer_into, wait_for, xdotool, xh)


class NewsgroupMode(NewsgroupTest):
    def test_startup_lists_the_subscribed_groups_with_unread_news(self):
        z = self.start()
        lines = z.read_list()
        w = len(lines[0]) - 41
        # The name column is as wide as the longest subscribed name, not the window.
        self.assertEqual(w, max(len(n) for n, subscribed, _ in newsrc_groups(self.newsrc)
                                if subscribed))
        self.assertEqual(names_of(lines), ["zaf.sample.discuss", "zaf.test.alpha",
                                           "zaf.test.big"])
        self.assertEqual(lines, self.expected(w))
        z.screenshot(os.path.join(os.environ.get("ZAF_BINARY_DIR", "/tmp"),
                                  "tests/gui/ngmode.png"))
        # Exit leaves the .newsrc as it was.
        z.key("x")
        self.assertEqual(z.wait_exit(), "exit 0")
        self.assertEqual(z.read_newsrc(), self.newsrc)

    def run_commands(self, z, do):
        """The commands of newsgroup mode, each through `do(command)`; the list starts as
        discuss, alpha, big."""
        # Next from the first line goes to the second group; catching up there removes it.
        z.click_line(0)
        do("ngNext")
        do("ngCatchUp")
        lines = z.wait_list(lambda l: len(l) == 2, what="catch-up of the second group")
        self.assertEqual(names_of(lines), ["zaf.sample.discuss", "zaf.test.big"])
        # Previous on the first line stays there; next on the last line wraps to the first.
        z.click_line(0)
        do("ngPrev")
        do("ngNext")
        do("ngNext")
        do("ngUnsub")
        lines = z.wait_list(lambda l: names_of(l) == ["zaf.test.big"],
                            what="unsubscribe of the wrapped-to first group")
        # Groups without news are listed while List Old is on.
        do("ngListOld")
        lines = z.wait_list(lambda l: len(l) == 4, what="old groups listed")
        self.assertEqual(names_of(lines), ["zaf.test.alpha", "zaf.test.big", "zaf.test.empty",
                                           "zaf.test.gamma"])
        w = len(lines[0]) - 41
        self.assertEqual(lines[0], ng_line("zaf.test.alpha", 0, 7, w))
        self.assertEqual(lines[2], ng_line("zaf.test.empty", 0, 0, w))
        do("ngListOld")
        z.wait_list(lambda l: len(l) == 1, what="old groups hidden")
        # Subscribe through the dialog: "Cursor position" (Return) with the cursor on the first
        # line puts the group at the beginning.
        z.click_line(0)
        do("ngSubscribe")
        self.dialog()
        z.type_text("zaf.sample.discuss")
        z.dialog_key("Return")
        lines = z.wait_list(lambda l: len(l) == 2, what="subscribed group")
        self.assertEqual(names_of(lines), ["zaf.sample.discuss", "zaf.test.big"])
        # "First" of the dialog.
        do("ngSubscribe")
        self.dialog()
        z.type_text("zaf.test.beta")
        self.click_dialog_button("First")
        lines = z.wait_list(lambda l: len(l) == 3, what="second subscribed group")
        self.assertEqual(names_of(lines), ["zaf.test.beta", "zaf.sample.discuss",
                                           "zaf.test.big"])
        # Select the first group and move it in front of the last one.
        z.click_line(0)
        do("ngSelect")
        z.click_line(2)
        do("ngMove")
        lines = z.wait_list(lambda l: names_of(l)[1] == "zaf.test.beta", what="moved group")
        self.assertEqual(names_of(lines), ["zaf.sample.discuss", "zaf.test.beta",
                                           "zaf.test.big"])
        # An article posted now appears after a rescan.
        before = lines[0]
        self.inn.post("zaf.sample.discuss", "posted during the test")
        do("ngRescan")
        lines = z.wait_list(lambda l: l and l[0] != before, what="rescanned count")
        w = len(lines[0]) - 41
        first, last = self.inn.active()["zaf.sample.discuss"]
        self.assertEqual(lines[0],
                         ng_line("zaf.sample.discuss", last - first + 1, last - first + 1, w))
        # Go to a group, back to the previous group and read the group under the cursor: each
        # opens article mode, which its Quit leaves (Exit, which restores the read state, after
        # reading the group under the cursor); then the commands whose modes come later: none
        # of them may disturb the list.
        do("ngGoto")
        self.dialog()
        z.type_text("zaf.test.gamma")
        z.dialog_key("Return")
        self.dialog_gone()
        self.leave_article_mode(z, do, "artQuit")
        do("ngPrevGroup")
        self.leave_article_mode(z, do, "artQuit")
        z.click_line(0)
        do("ngRead")
        self.leave_article_mode(z, do, "artExit")
        for c in ("ngGetList", "ngScroll", "ngScrollBack"):
            do(c)
        # The composition commands each open a composition window, which its Abort button
        # closes again.
        for c in ("ngGripe", "ngPost", "ngPostAndMail", "ngMail"):
            do(c)
            self.abort_composition(c)
        z.wait_idle()  # nothing may happen: no crash, no change of the list
        self.assertTrue(z.alive())
        lines = z.wait_list(lambda l: len(l) == 3, what="list after the other commands")
        # All-groups mode and back changes nothing.
        do("ngAllGroups")
        z.wait_list(lambda l: l and all_status(l[0]), what="all-groups mode")
        z.key("q")
        lines = z.wait_list(lambda l: len(l) == 3 and l[0].startswith("Unread"),
                            what="list after all-groups mode")
        # Checkpoint writes the .newsrc now, with the changes of the session.
        do("ngCheckPoint")
        written = wait_for(lambda: z.read_newsrc() != self.newsrc and z.read_newsrc(),
                           what="checkpoint")
        self.check_session_newsrc(written, discuss_read="")
        # Quit writes what changed since.
        z.click_line(0)
        do("ngCatchUp")
        z.wait_list(lambda l: len(l) == 2, what="catch-up after the checkpoint")
        do("ngQuit")
        self.assertEqual(z.wait_exit(), "exit 0")
        self.check_session_newsrc(z.read_newsrc(), discuss_read="1-%d" % last)

    def leave_article_mode(self, z, do, command):
        """Waits for article mode (its frame has six parts: index, info line, buttons, article,
        info line, buttons) and leaves it with `command`."""
        wait_for(lambda: len(z.frame()[1]) == 6, what="article mode")
        do(command)
        wait_for(lambda: len(z.frame()[1]) == 3, what="newsgroup mode again")

    def check_session_newsrc(self, text, discuss_read):
        groups = newsrc_groups(text)
        d = dict((g, (s, r)) for g, s, r in groups)
        a = self.inn.active()
        # Every group of the server is still there, once.
        self.assertEqual(sorted(g for g, _, _ in groups), sorted(a))
        names = [g for g, _, _ in groups]
        self.assertEqual(names[:2], ["zaf.sample.discuss", "zaf.test.beta"])
        self.assertEqual(d["zaf.sample.discuss"], (True, discuss_read))
        self.assertEqual(d["zaf.test.beta"], (True, ""))
        self.assertEqual(d["zaf.test.alpha"], (True, "1-7"))
        self.assertEqual(d["zaf.test.big"], (True, "1-4990"))
        self.assertEqual(d["zaf.test.gamma"], (True, "1-6"))
        self.assertEqual(d["zaf.test.empty"][0], True)
        self.assertEqual(d["zaf.test.readonly"], (False, ""))
        # Nothing else changed: every other group keeps its line and its place (an unsubscribed
        # group whose line had no read list is written with every article read, "1-last").
        touched = {"zaf.sample.discuss", "zaf.test.beta", "zaf.test.alpha"}

        def written_form(g, s, r):
            last = a[g][1]
            if not s and r == "" and last >= 1:
                r = "1" if last == 1 else "1-%d" % last
            return (g, s, r)
        before = [written_form(g, s, r) for g, s, r in newsrc_groups(self.newsrc)
                  if g not in touched]
        after = [(g, s, r) for g, s, r in groups if g not in touched]
        self.assertEqual(after, before)

    def click_dialog_button(self, label):
        """Presses the button of the dialog by its position: the dialog's buttons are in one row
        below the text field, in the order of their table."""
        order = {"Abort": 0, "Last group": 1, "First": 2, "Last": 3, "Cursor position": 4}
        win = int(self.dialog())
        dialog = mapped_children(win)[0][0]
        buttons = [w for w in children(dialog)
                   if attributes(w).map_state == 2 and attributes(w).height < 40]
        buttons = [w for w in buttons if attributes(w).y > 30]
        buttons.sort(key=lambda w: attributes(w).x)
        target = buttons[order[label]]
        a = attributes(target)
        ox, oy = origin_in(target, win)
        xdotool("mousemove", "--window", str(win), str(ox + a.width // 2), str(oy + a.height // 2))
        xdotool("click", "1")

    def test_every_command_from_its_key(self):
        z = self.start()
        keys = {"ngQuit": "q", "ngRead": "Return", "ngNext": "n", "ngPrev": "p",
                "ngScroll": "Next", "ngScrollBack": "Prior", "ngCatchUp": "c",
                "ngSubscribe": "s", "ngUnsub": "u", "ngGoto": "g", "ngAllGroups": "a",
                "ngRescan": "r", "ngGetList": "R", "ngPrevGroup": "minus", "ngListOld": "l",
                "ngSelect": "S", "ngMove": "M", "ngExit": "x", "ngCheckPoint": "C",
                "ngGripe": "G", "ngPost": "P", "ngPostAndMail": "B", "ngMail": "m"}
        self.assertEqual(sorted(keys), sorted(NG_BUTTONS))
        keys.update({"artQuit": "q", "artExit": "x"})

        self.run_commands(z, lambda command: z.key_and_wait(keys[command]))

    def test_every_command_from_its_button(self):
        z = self.start()
        self.assertEqual(z.button_count(), len(NG_BUTTONS))

        # Article mode's Quit and Exit: the first and the 35th button of its upper box (without
        # a sort setting the thread kills and the resort are not shown).
        art_buttons = {"artQuit": 0, "artExit": 34}

        def do(command):
            z.press(art_buttons[command] if command in art_buttons else NG_BUTTONS.index(command))
            z.wait_idle()
        self.run_commands(z, do)

    def test_confirmations_follow_the_confirm_resource(self):
        z = self.start(resources=["Zaf.confirm: ngCatchUp ngQuit ngUnsub"])
        z.click_line(0)
        z.key("c")
        self.dialog()
        # A second confirmable command while the question shows: the question and the action
        # are both replaced, so "Yes" runs what is asked.
        z.click_line(2)
        z.key("u")
        z.wait_idle()
        xh("screenshot", "root", os.path.join(z.home, "confirm.png"))
        # "No" runs nothing.
        self.answer("No")
        lines = z.wait_list(lambda l: len(l) == 3, what="list unchanged after No")
        z.click_line(0)
        z.key("c")
        self.dialog()
        self.answer("Yes")
        lines = z.wait_list(lambda l: len(l) == 2, what="catch-up after Yes")
        self.assertEqual(names_of(lines), ["zaf.test.alpha", "zaf.test.big"])
        z.key("q")
        self.dialog()
        self.answer("Yes")
        self.assertEqual(z.wait_exit(), "exit 0")

    def answer(self, label):
        win = int(self.dialog())
        dialog = mapped_children(win)[0][0]
        buttons = [w for w in children(dialog) if attributes(w).map_state == 2 and
                   attributes(w).height < 40 and attributes(w).y > 10]
        buttons.sort(key=lambda w: attributes(w).x)
        target = buttons[0 if label == "No" else 1]
        a = attributes(target)
        ox, oy = origin_in(target, win)
        xdotool("mousemove", "--window", str(win), str(ox + a.width // 2), str(oy + a.height // 2))
        xdotool("click", "1")
        self.dialog_gone()

    def test_automatic_rescan_shows_new_articles(self):
        z = self.start(resources=["Zaf.rescanTime: 2"])
        before = z.read_list()[0]
        self.inn.post("zaf.sample.discuss", "posted while idle")
        lines = z.wait_list(lambda l: len(l) == 3 and l[0] != before, timeout=20,
                            what="automatic rescan")
        w = len(lines[0]) - 41
        first, last = self.inn.active()["zaf.sample.discuss"]
        self.assertEqual(lines[0], ng_line("zaf.sample.discuss", last - first + 1,
                                           last - first + 1, w))


    def test_new_groups_on_the_server_lead_to_add_mode(self):
        z = self.start()
        self.inn.newgroup("zaf.test.fresh")
        self.inn.post("zaf.test.fresh", "first article of a new group")
        # The reader server may see the article a moment after it was filed: the rescan must
        # find it there, or the group shows no unread news once placed.
        self.assertIsNotNone(fetch_article(self.inn.port, "zaf.test.fresh",
                                           "first article of a new group"))
        z.key("r")
        lines = z.wait_list(lambda l: l == ["zaf.test.fresh"], what="add mode after a rescan")
        z.click_line(0)
        z.key("f")
        lines = z.wait_list(lambda l: len(l) == 4 and l[0].startswith("Unread"),
                            what="newsgroup mode after placing the new group")
        self.assertEqual(names_of(lines), ["zaf.test.fresh", "zaf.sample.discuss",
                                           "zaf.test.alpha", "zaf.test.big"])
        # A block that would move into itself is refused and nothing moves.
        z.click_line(0)
        z.key("S")
        z.click_line(1)
        z.key("M")
        z.wait_idle()  # nothing may move
        self.assertEqual(names_of(z.read_list()), names_of(lines))
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        groups = newsrc_groups(z.read_newsrc())
        self.assertEqual(groups[0], ("zaf.test.fresh", True, ""))
        # The next start knows the group: newsgroup mode at once.
        again = self.zaf(home=z.home)
        lines = again.wait_list(lambda l: len(l) == 4, what="newsgroup mode at the next start")
        self.assertTrue(lines[0].startswith("Unread news in zaf.test.fresh"))
        again.key("x")
        self.assertEqual(again.wait_exit(), "exit 0")

    def test_a_command_started_while_another_runs_is_dropped(self):
        # The .newsrc lives in a directory that is replaced by a plain file during the run, so
        # that the checkpoint fails (even for root) and waits in the retry dialog, inside the
        # command.
        home = __import__("tempfile").mkdtemp(prefix="zgui-home.", dir="/tmp")
        sub = os.path.join(home, "rc")
        os.mkdir(sub)
        with open(os.path.join(sub, ".newsrc"), "w") as f:
            f.write(newsrc_for(self.inn, self.STATES))
        z = self.zaf(home=home, resources=["Zaf.newsrcFile: " + os.path.join(sub, ".newsrc")])
        z.wait_list(lambda l: len(l) == 3, what="three groups")
        os.rename(sub, sub + ".away")
        with open(sub, "w") as f:
            f.write("not a directory\n")
        z.key("C")
        retry = self.dialog()
        # The checkpoint waits for an answer.  Catch-up keys now must not run, nor run later.
        z.click_line(0)
        z.key("c")
        z.key("c")
        z.wait_idle()  # nothing may run
        os.unlink(sub)
        os.rename(sub + ".away", sub)
        pointer_into(retry)
        z.dialog_key("Return")  # "retry", the default
        self.dialog_gone("retry dialog gone")
        time.sleep(1.0)  # a wait of its own: the dropped catch-ups must not run late either
        lines = z.read_list()
        self.assertEqual(len(lines), 3, lines)
        z.key("x")
        self.assertEqual(z.wait_exit(), "exit 0")


class LongList(ModeTest):
    inn_options = ("--sample", "--groups", "120")

    def test_scrolling_and_selections_of_several_groups(self):
        bulk = sorted(g for g in self.inn.active() if g.startswith("zaf.bulk."))
        self.assertEqual(len(bulk), 120)
        newsrc = newsrc_for(self.inn, dict((g, ":") for g in bulk))
        z = self.zaf(newsrc=newsrc)
        # The bulk groups have no articles: List Old shows them.  (The list is not read back
        # here: the extending click that reads it would scroll this long list.)
        z.wait_list(lambda l: l == [], what="empty list")
        z.key("l")
        # A page: the lines the view shows, less the line or two a page scroll keeps.
        page = z.wait_list_drawn(lambda n: n > 10, what="the old groups shown") - 4
        z.screenshot(os.path.join(z.home, "first-page.png"))
        # Scrolling forward puts the cursor on the new page: unsubscribing there takes a group
        # far below the first page's top.
        z.click_line(0)
        z.key("Next")
        z.wait_idle()
        z.key("u")
        z.wait_idle()
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        groups = dict((g, s) for g, s, _ in newsrc_groups(z.read_newsrc()))
        gone = [g for g in bulk if not groups[g]]
        self.assertEqual(len(gone), 1, gone)
        self.assertGreater(bulk.index(gone[0]), page)
        # Several selected groups at once: a click and an extending click select three lines.
        z2 = self.zaf(home=z.home)
        z2.wait_list(lambda l: l == [], what="empty list again")
        z2.key("l")
        z2.wait_list_drawn(lambda n: n > page, what="the old groups shown again")
        z2.click_line(0)
        z2.click_line(2, button="3")
        z2.key("u")
        z2.wait_idle()
        z2.key("q")
        self.assertEqual(z2.wait_exit(), "exit 0")
        groups = dict((g, s) for g, s, _ in newsrc_groups(z2.read_newsrc()))
        self.assertEqual([g for g in bulk[:3] if groups[g]], [])
        self.assertTrue(groups[bulk[3]])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
