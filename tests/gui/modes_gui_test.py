#!/usr/bin/env python3
"""Newsgroup mode and add mode of the real zaf, under Xvfb, against a private INN instance.

Run inside an xharness session with one test name, e.g.
    xharness session -- modes_gui_test.py NewsgroupMode.test_keys
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import (TOP_MARGIN, HostileRelay, WindowTest, Zaf, _x11, attributes, children,  # noqa: E402
                    dark_pixels, display, fetch_article, mapped_children, ng_line, newsrc_groups,
                    origin_in, pointer_into, run, wait_for, xdotool, xh)
import ctypes  # noqa: E402
import ctypes.util  # noqa: E402

# Button order of newsgroup mode (the default order of its table).
NG_BUTTONS = ["ngQuit", "ngRead", "ngNext", "ngPrev", "ngScroll", "ngScrollBack", "ngCatchUp",
              "ngSubscribe", "ngUnsub", "ngGoto", "ngAllGroups", "ngRescan", "ngGetList",
              "ngPrevGroup", "ngListOld", "ngSelect", "ngMove", "ngExit", "ngCheckPoint",
              "ngGripe", "ngPost", "ngPostAndMail", "ngMail"]
ADD_BUTTONS = ["addQuit", "addIgnoreRest", "addFirst", "addLast", "addAfter", "addUnsub",
               "addIgnore"]


def newsrc_for(inn, states):
    """A .newsrc holding every group of the server (so none is new): `states` maps a group to
    its line's separator and read list (": 1-2", "!"); other groups are unsubscribed."""
    lines = []
    for name in sorted(inn.active()):
        lines.append(name + states.get(name, "!"))
    return "\n".join(lines) + "\n"


def names_of(lines):
    return [l[15:].split(" ")[0] for l in lines]


class ModeTest(WindowTest):
    inn_options = ("--sample",)

    def zaf(self, **kw):
        return self.started(Zaf(self.inn, **kw))

    def dialog(self):
        return wait_for(lambda: xh("wait-window", "--name", "^ZAF: ", "--timeout", "10",
                                   check=False), what="dialog")

    def dialog_parts(self, z, shot_name):
        """The dialog shown and the widgets of its form from the top, [(attributes, window)];
        its screenshot is kept in ZAF_SHOTS as `shot_name` when that is set."""
        dialog = int(self.dialog())
        shot = os.path.join(z.home, "dialog.png")
        xh("screenshot", str(dialog), shot)
        if os.environ.get("ZAF_SHOTS"):
            shutil.copy(shot, os.path.join(os.environ["ZAF_SHOTS"], shot_name))
        os.unlink(shot)
        form = children(dialog)[0]
        return dialog, sorted(((attributes(w), w) for w in children(form)), key=lambda p: p[0].y)

    def dialog_gone(self, what="dialog gone"):
        wait_for(lambda: not xh("wait-window", "--name", "^ZAF: ", "--timeout", "0.2",
                                check=False), what=what)

    def abort_composition(self, command):
        win = wait_for(lambda: xh("wait-window", "--name", "^ZAF Composition$", "--timeout",
                                  "10", check=False), what="composition of " + command)
        pane = mapped_children(int(win))[0][0]
        box = max(mapped_children(pane), key=lambda k: k[1].y)[0]
        first = min(mapped_children(box), key=lambda k: (k[1].y, k[1].x))[0]
        a = attributes(first)
        ox, oy = origin_in(first, int(win))
        xdotool("mousemove", "--window", win, str(ox + a.width // 2), str(oy + a.height // 2))
        xdotool("click", "1")
        wait_for(lambda: not xh("wait-window", "--name", "^ZAF Composition$", "--timeout",
                                "0.2", check=False), what="composition of %s closed" % command)


class NewsgroupMode(ModeTest):
    STATES = {
        "zaf.test.alpha": ": 1-2",
        "zaf.test.gamma": ": 1-6",
        "zaf.test.big": ": 1-4990",
        "zaf.sample.discuss": ":",
        "zaf.test.empty": ":",
    }

    def start(self, resources=()):
        self.newsrc = newsrc_for(self.inn, self.STATES)
        # The domain lets the composition commands open their window.
        resources = ["Zaf.domainName: .zaf.test"] + list(resources)
        z = self.zaf(newsrc=self.newsrc, resources=resources)
        z.wait_list(lambda l: len(l) == 3, what="three groups")
        return z

    def expected(self, w):
        """The lines of the start-up list: the subscribed groups with unread news, in .newsrc
        order, as the newsgroup-mode list lays them out."""
        a = self.inn.active()
        read = {"zaf.test.alpha": 2, "zaf.test.big": 4990}
        rows = []
        for name, subscribed, _ in newsrc_groups(self.newsrc):
            if not subscribed:
                continue
            first, last = a[name]
            available = max(0, last - first + 1)
            unread = available - read.get(name, available if name == "zaf.test.gamma" else 0)
            if unread > 0:
                rows.append(ng_line(name, unread, available, w))
        return rows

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

        def do(command):
            z.key(keys[command])
            z.wait_idle()
        self.run_commands(z, do)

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


class Login(ModeTest):
    inn_options = ("--sample", "--auth")

    def zaf_asking_for_the_password(self):
        """zaf against the port that wants a login, asking for the password at once."""
        with open(os.path.join(self.inn.dir, "auth-port")) as f:
            self.inn.port = int(f.read().strip())
        return self.zaf(resources=["Zaf.authenticator: user/pass tester",
                                   "Zaf.authenticateOnConnect: True"])

    def test_the_password_prompt_shows_no_typed_character(self):
        z = self.zaf_asking_for_the_password()
        dialog = self.dialog()
        z.wait_idle()
        before = os.path.join(z.home, "before.png")
        after = os.path.join(z.home, "after.png")
        xh("screenshot", dialog, before)
        z.type_text("s3cret")
        z.wait_idle()
        xh("screenshot", dialog, after)
        # Six typed characters would darken well over a hundred pixels; the moving insertion
        # mark alone changes none.
        self.assertLess(abs(dark_pixels(after) - dark_pixels(before)), 10)
        z.dialog_key("Return")
        lines = z.wait_list(lambda l: len(l) > 3, timeout=20, what="add mode after the login")
        self.assertIn("zaf.test.alpha", lines)

    def test_escape_aborts_the_password_prompt(self):
        z = self.zaf_asking_for_the_password()
        prompt = self.dialog()
        self.assertEqual(xh("title", prompt), "ZAF: Enter NNTP password")
        z.type_text("s3cret")
        z.dialog_key("Escape")
        # Aborted: no password is sent, the login fails, and the retry question comes.
        retry = wait_for(lambda: xh("wait-window", "--name", "^ZAF: Failed to connect",
                                    "--timeout", "0.2", check=False),
                         what="the retry question after the aborted login")
        # Escape does not answer it ("exit" would end the program); Return retries, and the
        # password is asked for again.
        pointer_into(int(retry))
        z.dialog_key("Escape", "Return")
        wait_for(lambda: xh("wait-window", "--name", "^ZAF: Enter NNTP password", "--timeout",
                            "0.2", check=False), what="the password prompt again")
        self.assertTrue(z.alive())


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


ALL_BUTTONS = ["allQuit", "allNext", "allPrev", "allScroll", "allScrollBack", "allSearch",
               "allLimit", "allSub", "allFirst", "allLast", "allAfter", "allUnsub", "allIgnore",
               "allGoto", "allSelect", "allMove", "allToggle", "allPost", "allPostAndMail",
               "allMail"]
ALL_KEYS = {"allQuit": "q", "allNext": "n", "allPrev": "p", "allScroll": "Next",
            "allScrollBack": "Prior", "allSearch": "slash", "allLimit": "L", "allSub": "s",
            "allFirst": "f", "allLast": "l", "allAfter": "a", "allUnsub": "u", "allIgnore": "i",
            "allGoto": "g", "allSelect": "S", "allMove": "M", "allToggle": "o", "allPost": "P",
            "allPostAndMail": "B", "allMail": "m"}


def all_status(line):
    """(name, status word) of an all-groups line, or None for another kind of line."""
    f = line.split()
    if len(f) == 2 and f[1] in ("subscribed", "unsubscribed", "ignored"):
        return (f[0], f[1])
    return None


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

        def do(command):
            z.key(ALL_KEYS[command])
            z.wait_idle()
        self.run_commands(z, do)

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
        from article_kit import ArticleZaf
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



# The colour the lists mark their current line with (the "currentLine" resource's default).
CURRENT_LINE_COLOUR = "#B0C4DE"


def highlighted_rows(z, rows=6):
    """The numbers of the list's rows that show the current-line colour, or the selection's
    reverse video (a click selects the line it marks), from a screenshot."""
    view, a = z.list_view()
    ox, oy = origin_in(view, z.window)
    shot = os.path.join(z.home, "rows.png")
    mask = os.path.join(z.home, "rows-mask.png")
    z.screenshot(shot)
    run(["convert", shot, "-crop", "%dx%d+%d+%d" % (a.width, a.height, ox, oy), "+repage",
         "-fill", "white", "+opaque", CURRENT_LINE_COLOUR, "-fill", "black", "-opaque",
         CURRENT_LINE_COLOUR, mask], check=True)
    view_shot = os.path.join(z.home, "rows-view.png")
    run(["convert", shot, "-crop", "%dx%d+%d+%d" % (a.width, a.height, ox, oy), "+repage",
         view_shot], check=True)
    out = []
    line = z.line_height()
    for n in range(rows):
        band = "%dx%d+0+%d" % (a.width // 2, line - 2, TOP_MARGIN + n * line + 1)
        area = (a.width // 2) * (line - 2)
        if dark_pixels(mask, band) > area // 2 or dark_pixels(view_shot, band) > area // 2:
            out.append(n)
    return out


def send_close_request(window):
    """What a window manager sends when the user closes the window: WM_PROTOCOLS with
    WM_DELETE_WINDOW."""
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    d = display()
    e = Event()
    e.xclient.type = 33  # ClientMessage
    e.xclient.window = window
    e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    e.xclient.format = 32
    e.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    e.xclient.l[1] = 0  # CurrentTime
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XFlush(d)


class Desktop(NewsgroupMode):
    """What a person sees and does: the current line, dialogs, closing the window."""

    def popup_shown(self):
        return bool(xh("wait-window", "--name", "^ZAF: ", "--timeout", "0.2", check=False))

    def test_the_current_line_follows_keys_and_clicks(self):
        z = self.start()
        z.click_line(0)
        wait_for(lambda: highlighted_rows(z) == [0], what="first line marked after a click")
        shot = os.path.join(z.home, "rows.png")
        with open(shot, "rb") as f:
            at_first = f.read()
        steps = [("n", 1), ("n", 2), ("p", 1), ("n", 2), ("n", 0), ("p", 0)]
        for i, (key, row) in enumerate(steps):
            z.key(key)
            wait_for(lambda: highlighted_rows(z) == [row], what="row %d after %s" % (row, key))
            if i == 0:
                with open(shot, "rb") as f:
                    self.assertNotEqual(f.read(), at_first, "the screen did not change")
        z.click_line(2)
        wait_for(lambda: highlighted_rows(z) == [2], what="third line marked after a click")
        # The mark is on the line the commands act on: catching up takes zaf.test.big.
        z.key("c")
        lines = z.wait_list(lambda l: len(l) == 2, what="catch-up of the marked group")
        self.assertEqual(names_of(lines), ["zaf.sample.discuss", "zaf.test.alpha"])
        # The text itself is unchanged by the mark.
        self.assertEqual(lines, [l for l in self.expected(len(lines[0]) - 41)
                                 if "zaf.test.big" not in l])

    def test_goto_offers_the_last_name_so_typing_replaces_it(self):
        z = self.start()
        z.key("g")
        self.dialog()
        z.type_text("no.such.group")
        z.dialog_key("Return")
        wait_for(lambda: not self.popup_shown(), what="go-to dialog answered")
        # The second time the field offers "no.such.group" selected: the new name replaces it.
        z.key("g")
        self.dialog()
        z.type_text("zaf.test.beta")
        z.dialog_key("Return")
        wait_for(lambda: not self.popup_shown(), what="go-to dialog answered again")
        z.wait_idle()
        send_close_request(z.window)
        self.assertEqual(z.wait_exit(), "exit 0")
        groups = {name: subscribed for name, subscribed, _ in newsrc_groups(z.read_newsrc())}
        self.assertTrue(groups["zaf.test.beta"], "go-to did not enter zaf.test.beta")

    def test_a_dialog_field_holds_a_path(self):
        z = self.start()
        z.key("g")
        # The prompt, the field, the buttons from the top; the field's font (*Text*font) is 9
        # pixels a column: 40 columns or more, not just as wide as "Group to go to:".
        dialog, parts = self.dialog_parts(z, "goto-dialog.png")
        field = parts[1][0]
        self.assertGreaterEqual(field.width, 40 * 9)
        z.dialog_key("Escape")
        self.dialog_gone()

    def test_a_start_in_a_utf8_locale_warns_of_no_missing_charsets(self):
        # The font sets have no font for the East Asian character sets of the locale; the text
        # views draw those from their fallback fonts, so the toolkit's warning is not shown.
        before = os.environ.get("LC_ALL")
        os.environ["LC_ALL"] = "C.UTF-8"
        try:
            z = self.start()
        finally:
            if before is None:
                del os.environ["LC_ALL"]
            else:
                os.environ["LC_ALL"] = before
        z.key("g")
        self.dialog()
        z.dialog_key("Escape")
        self.dialog_gone()
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        with open(z.log) as f:
            log = f.read()
        self.assertNotIn("Missing charsets", log)

    def test_escape_closes_each_dialog(self):
        z = self.start(resources=["Zaf.confirm: ngCatchUp ngUnsub ngQuit ngExit ngGetList"])
        z.click_line(0)
        for key in ("s", "g", "c", "u", "R", "q", "x"):
            z.key(key)
            self.dialog()
            z.dialog_key("Escape")
            wait_for(lambda: not self.popup_shown(), what="dialog of %s closed by Escape" % key)
        self.assertTrue(z.alive())
        self.assertEqual(len(z.read_list()), 3)
        self.assertEqual(z.read_newsrc(), self.newsrc)

    def test_a_close_request_quits_and_writes_the_newsrc(self):
        z = self.start(resources=["Zaf.confirm: ngQuit"])
        z.click_line(0)
        z.key("c")
        z.wait_list(lambda l: len(l) == 2, what="catch-up before closing")
        # With the quit confirmation set, a close asks; a second close while it asks changes
        # nothing, and "No" keeps the program running.
        send_close_request(z.window)
        self.dialog()
        send_close_request(z.window)
        z.wait_idle()
        self.assertTrue(z.alive())
        z.dialog_key("Escape")
        wait_for(lambda: not self.popup_shown(), what="close question answered No")
        self.assertTrue(z.alive())
        send_close_request(z.window)
        self.dialog()
        z.dialog_key("Return")  # "Yes", the default
        self.assertEqual(z.wait_exit(), "exit 0")
        groups = {name: ranges for name, _, ranges in newsrc_groups(z.read_newsrc())}
        first, last = self.inn.active()["zaf.sample.discuss"]
        self.assertEqual(groups["zaf.sample.discuss"], "1-%d" % last)

    def test_the_messages_window_opens_beside_and_comes_forward_for_errors(self):
        # No place of the test's own for the window: the program chooses it.
        z = self.start(resources=["*Information.geometry: 400x120"])
        root = _x11.XDefaultRootWindow(display())

        def goto(name):
            z.key("g")
            self.dialog()
            if name:
                z.type_text(name)
            z.dialog_key("Return")
            wait_for(lambda: not self.popup_shown(), what="go-to dialog answered")

        def stacking():
            """The main window and the Information window, bottom to top."""
            return [w for w in children(root) if w in (z.window, info)]

        goto("")  # "No newsgroup name specified.": an informational message
        info = int(xh("wait-window", "--name", "Information$", "--timeout", "10"))
        main, shown = attributes(z.window), attributes(info)
        self.assertTrue(shown.x >= main.x + main.width or shown.y >= main.y + main.height or
                        shown.x + shown.width <= main.x, "Information window over the main "
                        "window: %r, main %r" % ([shown.x, shown.y, shown.width, shown.height],
                                                 [main.x, main.y, main.width, main.height],))
        # Put it under the main window, as a person's clicks would: an informational message
        # leaves it there, an error brings it forward.
        _x11.XMoveWindow(display(), info, main.x + 50, main.y + 50)
        _x11.XRaiseWindow(display(), z.window)
        _x11.XSync(display(), 0)
        self.assertEqual(stacking(), [info, z.window])
        goto("")
        z.wait_idle()
        self.assertEqual(stacking(), [info, z.window], "raised for an informational message")
        goto("no.such.group")
        wait_for(lambda: stacking() == [z.window, info], what="raised for an error")

    def test_a_failed_connection_asks_to_retry_naming_the_server(self):
        import socket
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()  # nothing listens there now

        class Closed:
            pass
        closed = Closed()
        closed.port = port
        z = self.started(Zaf(closed, newsrc="zaf.test.alpha: 1\n"))
        title = "ZAF: Failed to connect to NNTP server `127.0.0.1'."
        # Two lines: the sentence, and the port with the reason (their wording is checked
        # without a display); the second line is drawn below the first.
        dialog, parts = self.dialog_parts(z, "failed-connection.png")
        self.assertEqual(xh("title", str(dialog)), title)
        label, button = parts[0][0], parts[-1][0]
        self.assertGreater(label.height, 1.5 * button.height, "one line only")
        # "retry" tries again and asks again; "exit" ends the program, keeping the .newsrc.
        pointer_into(dialog)
        z.dialog_key("Return")
        wait_for(lambda: xh("wait-window", "--name", "^ZAF: Failed", "--timeout", "5",
                            check=False) not in ("", str(dialog)), what="the second question")
        self.assertTrue(z.alive())
        self.assertIn("connect: Connection refused", open(z.log).read())

    def test_the_icon_name_shows_the_server_and_the_unread_count(self):
        def icon_name(window):
            x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            x.XGetIconName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(ctypes.c_char_p)]
            name = ctypes.c_char_p()
            if not x.XGetIconName(display(), window, ctypes.byref(name)) or not name.value:
                return None
            return name.value.decode()
        z = self.start()
        unread = sum(int(l[15:].split()[1]) for l in z.read_list())
        wait_for(lambda: icon_name(z.window) == "zaf: 127.0.0.1 - %d unread" % unread,
                 what="the icon name with the server; it is %r" % icon_name(z.window))
        self.assertTrue(xh("title", str(z.window)).endswith(": 127.0.0.1 - %d unread" % unread))
        z.click_line(0)
        z.key("c")
        z.wait_list(lambda l: len(l) == 2, what="catch-up")
        left = sum(int(l[15:].split()[1]) for l in z.read_list())
        wait_for(lambda: icon_name(z.window) == "zaf: 127.0.0.1 - %d unread" % left,
                 what="the icon name after a catch-up")
        # An icon name of the user's own is kept.
        own = self.zaf(newsrc=self.newsrc, resources=["Zaf.iconName: news reader"],
                       home=tempfile.mkdtemp(prefix="zgui-home.", dir="/tmp"))
        own.wait_list(lambda l: len(l) == 3, what="three groups")
        self.assertEqual(icon_name(own.window), "news reader")

    def test_help_needs_no_display(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        without = run([ZAF_BIN(), "-help"], env=env, timeout=20)
        self.assertEqual(without.returncode, 0, without.stderr)
        self.assertTrue(without.stdout.startswith("Unknown options: -help\n\nusage: "),
                        without.stdout[:200])
        self.assertIn("\n [options] [-display host:display]\n", without.stdout)
        # The same text as with a display.
        with_display = run([ZAF_BIN(), "-help"], timeout=20)
        self.assertEqual(with_display.returncode, 0)
        self.assertEqual(without.stdout, with_display.stdout)


def ZAF_BIN():
    return os.environ["ZAF"]

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
