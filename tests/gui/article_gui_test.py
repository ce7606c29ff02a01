#!/usr/bin/env python3
"""Article mode of the real zaf, under Xvfb, against a private INN instance: reading a group by
keys and by buttons as a person would, and the .newsrc that the session leaves.

Run inside an xharness session with one test name, e.g.
    xharness session -- article_gui_test.py ArticleMode.test_reading_by_keys

What the window shows is read back as a person would copy it: the article view's visible text
and the index's lines are selected with the pointer and read from cut buffer 0.  Selecting
index lines moves the index's cursor, so the tests read the index only where the next command
takes a line they click anyway.
"""

import base64
import ctypes
import os
import re
import shutil
import signal
import socket
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import (TOP_MARGIN, WindowTest, Zaf, _x11, attributes, child_pids,  # noqa: E402
                    children, clear_cut_buffer, cut_buffer, dark_pixels, display,
                    fetch_article, find_bitmap, mapped_children, newsrc_groups, raw_articles,
                    text_bitmap, origin_in, pointer_into, primary_utf8, run, wait_for, wait_idle,
                    xdotool, xh)

# The buttons of the two boxes in the order of their tables.
ART_BUTTONS = ["artQuit", "artNextUnread", "artNext", "artPrev", "artLast", "artCurrent", "artUp",
               "artDown", "artNextGroup", "artGotoArticle", "artCatchUp", "artFedUp",
               "artMarkRead", "artMarkUnread", "artSub", "artUnsub", "artScroll",
               "artScrollBack", "artScrollLine", "artScrollBackLine", "artScrollEnd",
               "artScrollBeginning", "artScrollIndex", "artScrollIndexBack", "artSubNext",
               "artSubPrev", "artThreadParent", "artKillSubject", "artKillAuthor",
               "artKillThread", "artKillSubthread", "artSubSearch", "artContinue", "artPost",
               "artPostAndMail", "artMail", "artExit", "artCheckPoint", "artGripe",
               "artListOld", "artResort"]
ART_SPEC_BUTTONS = ["artSave", "artSaveAttachment", "artReply", "artForward", "artFollowup",
                    "artFollowupAndReply", "artCancel", "artSupersede", "artRot13", "artXlate", "artHeader",
                    "artPrint"]
# The keys of the application defaults.
ART_KEYS = {"artQuit": "q", "artNextUnread": "N", "artNext": "n", "artPrev": "p",
            "artLast": "L", "artCurrent": "Return", "artUp": "Up", "artDown": "Down",
            "artNextGroup": "G", "artGotoArticle": "g", "artCatchUp": "c", "artFedUp": "alt+c",
            "artMarkRead": "j", "artMarkUnread": "u", "artUnsub": "U", "artScroll": "Next",
            "artScrollBack": "b", "artSubNext": "ctrl+n", "artSubPrev": "ctrl+p",
            "artThreadParent": "asciicircum", "artSubSearch": "slash",
            "artContinue": "backslash", "artExit": "x", "artCheckPoint": "W",
            "artListOld": "l", "artResort": "O", "artRot13": "X", "artHeader": "h",
            "ngRead": "Return", "ngQuit": "q", "reading key": "space"}
# Every button shown: the posting commands (the server takes articles), the thread kills
# (thread sort), the header toggle (local dates) and the resort (a sort setting).
ALL_SHOWN = ("Zaf.sortedSubjects: thread", "Zaf.displayLocalTime: on")
# The face the index and the article view draw East Asian characters from in a UTF-8 locale.
CJK_FACE_13 = "-misc-fixed-medium-r-normal-ja-13-120-75-75-c-120-iso10646-1"
# The face of the info lines (the application defaults' *info.font) in the C locale.
INFO_FACE = "-misc-fixed-bold-r-normal--15-*-*-*-c-90-iso8859-1"


def head(line):
    """An index line's mark columns and its number, without the blank between them: "+S1"."""
    return line[:2] + line[2:].split()[0]


def newsrc_for(inn, states):
    """A .newsrc of every group of the server: `states` gives the separator and read list of a
    group's line (": 1-2"); the others are unsubscribed with every article read, which is how
    the program writes an unsubscribed group, so that their lines stay as they are."""
    lines = []
    for name, (first, last) in sorted(inn.active().items()):
        default = "!" if last < 1 else "! 1" if last == 1 else "! 1-%d" % last
        lines.append(name + states.get(name, default))
    return "\n".join(lines) + "\n"


def alpha_heads(*read):
    """The heads of zaf.test.alpha's index lines (articles 1 to 7) with the articles `read`
    marked read."""
    return ["%s %d" % ("+" if n in read else " ", n) for n in range(1, 8)]


def read(path):
    with open(path) as f:
        return f.read()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_numbers(ranges):
    """The set of article numbers of a .newsrc read list."""
    out = set()
    for part in ranges.replace(" ", "").split(","):
        if not part:
            continue
        low, _, high = part.partition("-")
        out.update(range(int(low), int(high or low) + 1))
    return out


def process_state(pid):
    """The state letter of process `pid` ("S", "Z", ...), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rindex(")") + 2:].split()[0]


def message_lines(text):
    """The lines of the Information window's text without the time before a message."""
    return [re.sub(r"^\d\d:\d\d:\d\d: ", "", l.strip()) for l in text.splitlines()]


_x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]


def viewable_window_named(name):
    """A viewable top-level window (or a child of one, as the window manager's frames would
    have it) whose name is `name`; None when there is none."""
    root = _x11.XDefaultRootWindow(display())
    for w, _ in mapped_children(root):
        for candidate in [w] + [c for c, _ in mapped_children(w)]:
            text = ctypes.c_char_p()
            if _x11.XFetchName(display(), candidate, ctypes.byref(text)) and text.value:
                found = text.value.decode("latin-1") == name
                _x11.XFree(text)
                if found:
                    return candidate
    return None


def press_cancel_window(before=None):
    """Waits for the Cancel window of long operations (looked for without starting a program
    for each look, since it may be up for a moment only), runs `before` when it is up, presses
    its button and waits until it is gone."""
    cancel = wait_for(lambda: viewable_window_named("Cancel"), timeout=10, step=0.01,
                      what="the cancel window")
    if before:
        before()
    a = attributes(cancel)
    xdotool("mousemove", "--window", str(cancel), str(a.width // 2), str(a.height // 2),
            "click", "1")
    wait_for(lambda: not xh("wait-window", "--name", "^Cancel$", "--timeout", "0.2",
                            check=False), what="the cancel window gone")


class ArticleZaf(Zaf):
    """The window in article mode: the frame's parts top to bottom are the index, its info line,
    the upper box, the article view, its info line and the lower box."""

    def parts(self):
        _, parts = self.frame()
        return parts

    def in_article_mode(self):
        return len(self.parts()) == 6

    def index_view(self):
        return self.parts()[0][0]

    def article_view(self):
        return self.parts()[3][0]

    def box_buttons(self, box):
        kids = [(w, attributes(w)) for w in children(box)]
        kids = [(w, a) for w, a in kids if a is not None and a.map_state == 2]
        kids.sort(key=lambda k: (k[1].y, k[1].x))
        return [w for w, _ in kids]

    def upper_buttons(self):
        return self.box_buttons(self.parts()[2][0])

    def lower_buttons(self):
        return self.box_buttons(self.parts()[5][0])

    def key(self, *keys):
        # The index has the keyboard focus wherever the pointer is in the frame.
        view = self.parts()[3] if self.in_article_mode() else self.list_view()
        w, a = view
        ox, oy = origin_in(w, self.window)
        xdotool("mousemove", "--window", str(self.window), str(ox + a.width - 60),
                str(oy + a.height - 20))
        xdotool("key", "--delay", "40", *keys)

    def article_text(self, utf8=False):
        """The visible text of the article view: from the cut buffer (Latin-1 bytes), or with
        `utf8` as characters from the selection (in any locale)."""
        w = self.article_view()
        a = attributes(w)
        clear_cut_buffer()
        self.click_window(w, 30, 6, "1", fresh=True)
        self.click_window(w, a.width - 30, a.height - 6, "3")
        self.wait_idle(background=False)
        return primary_utf8() if utf8 else cut_buffer()

    def shown_id(self):
        m = re.search(r"Message-ID: <([^>]*)>", self.article_text())
        return m.group(1) if m else None

    def wait_shown(self, message_id, what=None):
        last = []

        def check():
            last[:] = [self.shown_id()]
            return last[0] == message_id
        try:
            wait_for(check, timeout=15, step=0.3, what=what or message_id)
        except AssertionError:
            raise AssertionError("waited for %s; shown %r" % (message_id, last))

    def index_lines(self, utf8=False):
        """The index lines in view; the index's cursor ends up on the last of them.  The pointer
        stays inside the lines wholly in view, so that the view does not scroll.  Read as
        article_text reads."""
        w = self.index_view()
        a = attributes(w)
        height = self.line_height(w)
        full = max(1, (a.height - 2 * TOP_MARGIN - 16) // height)
        last_y = TOP_MARGIN + height * (full - 1) + height // 2
        clear_cut_buffer()
        self.click_window(w, 120, TOP_MARGIN + height // 2, "1", fresh=True)
        self.click_window(w, 120, last_y, "3")
        self.wait_idle(background=False)
        text = primary_utf8() if utf8 else cut_buffer()
        self.click_window(w, 120, last_y, "1", fresh=True)  # no double click with the last one
        self.wait_idle(background=False)
        return [l for l in text.split("\n") if l != ""]

    def index_numbers(self):
        return [int(l[2:].split()[0]) for l in self.index_lines()]

    def index_heads(self):
        """The mark columns and the number of each index line in view ("+S1", " P12")."""
        return [head(l) for l in self.index_lines()]

    def click_index_line(self, n, button="1"):
        height = self.line_height(self.index_view())
        self.click_window(self.index_view(), 120, TOP_MARGIN + height * n + height // 2, button)

    def info_line_shows(self, text):
        """Whether the top info line shows `text`, as the info line's face draws it."""
        w, a = self.parts()[1]
        ox, oy = origin_in(w, self.window)
        shot = os.path.join(self.home, "info-line.png")
        self.screenshot(shot)
        return find_bitmap(shot, "%dx%d+%d+%d" % (a.width, a.height, ox, oy),
                           text_bitmap(INFO_FACE, text)) is not None

    def messages(self):
        """The text of the Information window (the program's log)."""
        info = int(xh("wait-window", "--name", "Information$", "--timeout", "10"))
        clear_cut_buffer()
        xdotool("mousemove", "--window", str(info), "20", "30")
        xdotool("click", "--repeat", "5", "--delay", "80", "1")
        self.wait_idle()
        return cut_buffer()


class ArticleTest(WindowTest):
    def start(self, states, resources=ALL_SHOWN, home=None, server=None):
        """zaf with a .newsrc of `states` (newsrc_for's) against the INN instance (or
        `server`), once it shows the newsgroup list."""
        self.assertTrue([n for n, s in states.items() if s.startswith(":")])
        self.newsrc = newsrc_for(self.inn, states)
        return self.started(ArticleZaf(server or self.inn, newsrc=self.newsrc,
                                       resources=list(resources), home=home), listed=True)

    def quit_from_article_mode(self, z):
        """q back to newsgroup mode, q again: the program ends with status 0."""
        z.key("q")
        wait_for(lambda: not z.in_article_mode(), what="newsgroup mode")
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")

    def dialog(self):
        return int(wait_for(lambda: xh("wait-window", "--name", "^ZAF: ", "--timeout", "10",
                                       check=False), what="dialog"))

    def dialog_button(self, index):
        """Clicks the index-th button (left to right) of the dialog shown."""
        win = self.dialog()
        dialog = mapped_children(win)[0][0]
        # The buttons are the lowest row of the dialog, below the prompt and the text field.
        shown = [w for w in children(dialog) if attributes(w).map_state == 2]
        row = max(attributes(w).y for w in shown)
        buttons = [w for w in shown if attributes(w).y == row]
        buttons.sort(key=lambda w: attributes(w).x)
        target = buttons[index]
        a = attributes(target)
        ox, oy = origin_in(target, win)
        xdotool("mousemove", "--window", str(win), str(ox + a.width // 2), str(oy + a.height // 2))
        xdotool("click", "1")
        wait_for(lambda: not xh("wait-window", "--name", "^ZAF: ", "--timeout", "0.2",
                                check=False), what="dialog gone")

    def answer(self, text, button=None):
        """Types `text` into the dialog shown and presses its default button (Return) or the
        button numbered `button`."""
        self.dialog()
        xdotool("type", "--delay", "20", text)
        if button is None:
            xdotool("key", "Return")
        else:
            self.dialog_button(button)
        wait_idle()

    def wait_marks(self, z, expected, what):
        """Waits until the first index lines begin with `expected` (mark columns and number)."""
        seen = []

        def check():
            seen[:] = z.index_heads()[:len(expected)]
            return seen == expected
        try:
            wait_for(check, timeout=15, step=0.3, what=what)
        except AssertionError:
            raise AssertionError("waited for %s: %r; the index shows %r" % (what, expected, seen))

    def newsrc_changes(self, z):
        """{group: read list} of the lines that changed from the .newsrc of the start."""
        before = {g: (s, r) for g, s, r in newsrc_groups(self.newsrc)}
        after = {g: (s, r) for g, s, r in newsrc_groups(z.read_newsrc())}
        self.assertEqual(sorted(before), sorted(after))
        for g in before:
            self.assertEqual(before[g][0], after[g][0], g)
        return {g: after[g][1] for g in after if after[g] != before[g]}


class ArticleMode(ArticleTest):
    def by_keys(self, z):
        def do(command):
            z.key(ART_KEYS[command])
            z.wait_idle()
        return do

    def by_buttons(self, z):
        def do(command):
            if command == "reading key":
                z.key("space")
            elif command == "ngRead":
                z.press(1)
            elif command == "ngQuit":
                z.press(0)
            elif command in ART_SPEC_BUTTONS:
                z.click_window(z.lower_buttons()[ART_SPEC_BUTTONS.index(command)])
            else:
                z.click_window(z.upper_buttons()[ART_BUTTONS.index(command)])
            z.wait_idle()
        return do

    def run_reading(self, z, do):
        """zaf.test.alpha, every article unread, sorted by thread: 1, 2, 3 (a reply to 2), 4
        (the second reply to 1), 5, 6, 7."""
        z.click_line(0)
        do("ngRead")
        z.wait_shown("zaf-thread-1@zaf.test", "the first unread article")
        self.assertEqual(len(z.upper_buttons()), len(ART_BUTTONS))
        self.assertEqual(len(z.lower_buttons()), len(ART_SPEC_BUTTONS))
        # Down the thread and back to a parent; the subject to its end, which goes on with the
        # first unread article from the top.
        steps = [("artNext", "zaf-thread-2"), ("artNext", "zaf-thread-3"),
                 ("artThreadParent", "zaf-thread-2"), ("artSubNext", "zaf-thread-3"),
                 ("artSubNext", "zaf-thread-4"), ("artSubNext", "zaf-nolines-1"),
                 ("artPrev", "zaf-thread-4"), ("artLast", "zaf-nolines-1")]
        for command, shown in steps:
            do(command)
            z.wait_shown(shown + "@zaf.test", "%s showing %s" % (command, shown))
        # Rotation and headers flip the article shown; a second press flips it back.
        do("artRot13")
        wait_for(lambda: "Guvf negvpyr unf ab Yvarf urnqre." in z.article_text(), what="rot13")
        do("artRot13")
        wait_for(lambda: "This article has no Lines header." in z.article_text(),
                 what="rot13 off")
        plain = z.article_text()
        do("artHeader")
        wait_for(lambda: z.article_text() != plain, what="the other header form")
        do("artHeader")
        wait_for(lambda: z.article_text() == plain, what="the header form back")
        # Article 1 marked unread: the next unread article skips it, the next one does not.
        self.assertEqual(z.index_heads(), ["+ 1", "+ 2", "+ 3", "+ 4", "+ 5", "  6", "  7"])
        z.click_index_line(0)
        do("artMarkUnread")
        z.click_index_line(4)
        do("artCurrent")
        do("artNextUnread")
        z.wait_shown("zaf-dot-1@zaf.test", "next unread skipping a line marked unread")
        # Go to an article by number, and to a text that is no number.
        do("artGotoArticle")
        self.answer("3")
        z.wait_shown("zaf-thread-3@zaf.test", "article 3 by number")
        do("artGotoArticle")
        self.answer("abc")
        self.assertIn("Invalid article number `abc'.", z.messages())
        self.assertEqual(z.index_heads(), ["u 1", "+ 2", "+ 3", "+ 4", "+ 5", "+ 6", "  7"])
        # Article 7 marked read: nothing is left to read, and the next article leaves the group.
        z.click_index_line(6)
        do("artMarkRead")
        z.click_index_line(5)
        do("artCurrent")
        do("artNextUnread")
        wait_for(lambda: not z.in_article_mode(), what="back in newsgroup mode")
        z.click_line(0)
        do("ngQuit")
        self.assertEqual(z.wait_exit(), "exit 0")
        # Exactly the articles read: all but the one marked unread.
        self.assertEqual(self.newsrc_changes(z), {"zaf.test.alpha": "2-7"})

    def test_reading_by_keys(self):
        z = self.start({"zaf.test.alpha": ":"})
        self.run_reading(z, self.by_keys(z))

    def test_reading_by_buttons(self):
        z = self.start({"zaf.test.alpha": ":"})
        self.run_reading(z, self.by_buttons(z))

    def test_the_reading_key_pages_then_reads_the_next_unread_article(self):
        # Article 1 of zaf.test.gamma is several pages long (lines of 1500 and 3000 characters,
        # wrapped).
        z = self.start({"zaf.test.gamma": ": 3-6"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-long-1@zaf.test")
        # Reading the text back selects it all, which brings its end into view: back to the top.
        z.key("less")
        z.wait_idle()
        presses = 0
        while True:
            z.key("space")
            presses += 1
            z.wait_idle()
            text = z.article_text()
            if "zaf-utf8-1@zaf.test" in text:
                break
            self.assertLess(presses, 12, "never reached the next article")
            # Still the long article, at a later page: its header is out of view.
            self.assertNotIn("Message-ID:", text)
        self.assertGreaterEqual(presses, 2)
        self.quit_from_article_mode(z)
        self.assertEqual(self.newsrc_changes(z), {"zaf.test.gamma": "1-6"})

    def test_earlier_articles_join_the_index_and_resort_orders_them(self):
        # By author: Alice wrote 1, 5, 6 and 7, Bob 2, Carol 3, Dave 4.  Only 5 to 7 are unread.
        z = self.start({"zaf.test.alpha": ": 1-4"}, resources=("Zaf.sortedSubjects: author",))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-nolines-1@zaf.test")
        for shown in ("zaf-thread-4", "zaf-thread-3", "zaf-thread-2", "zaf-thread-1"):
            z.key("p")
            z.wait_shown(shown + "@zaf.test", "previous article " + shown)
        self.assertEqual(z.index_numbers(), [1, 2, 3, 4, 5, 6, 7])
        z.click_index_line(0)
        z.key("Return")
        z.key("O")
        z.wait_idle()
        self.assertEqual(z.index_numbers(), [1, 5, 6, 7, 2, 3, 4])
        # Exit restores the read state of the start: 5 was read in this session.
        z.click_index_line(0)
        z.key("x")
        wait_for(lambda: not z.in_article_mode(), what="newsgroup mode after exit")
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        self.assertEqual(self.newsrc_changes(z), {})

    def test_listing_old_articles(self):
        z = self.start({"zaf.test.alpha": ": 1-4"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-nolines-1@zaf.test")
        self.assertEqual(z.index_numbers(), [5, 6, 7])
        z.click_index_line(0)
        z.key("Return")
        z.key("l")
        wait_for(lambda: z.index_numbers() == [1, 2, 3, 4, 5, 6, 7], what="every article listed")
        self.assertEqual([l[0] for l in z.index_lines()], ["+"] * 5 + [" "] * 2)
        # The dialog form (Control): a text that is no number lists nothing.
        z.key("ctrl+l")
        self.answer("abc")
        self.assertIn("Invalid article number `abc'.", z.messages())
        z.click_index_line(4)
        self.quit_from_article_mode(z)
        self.assertEqual(self.newsrc_changes(z), {"zaf.test.alpha": "1-5"})

    def test_searching_catching_up_and_listing_old_articles(self):
        # zaf.test.big: threads of ten, "Big thread t" from article 10t+1; 4981 to 5000 unread.
        z = self.start({"zaf.test.big": ": 1-4980"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-big-4981@zaf.test")
        # An expression forward (the "Forward" button), then continued.
        z.key("slash")
        self.answer("Big thread 499$", button=1)
        z.wait_shown("zaf-big-4991@zaf.test", "forward search")
        z.key("backslash")
        z.wait_shown("zaf-big-4992@zaf.test", "continued search")
        # Backwards (Return: "Back") into articles that are not listed: the index grows.
        z.key("slash")
        self.answer("Big thread 497$")
        z.wait_shown("zaf-big-4980@zaf.test", "backward search among earlier articles")
        z.key("slash")
        self.answer("no such subject", button=1)
        z.wait_shown("zaf-big-4980@zaf.test", "a search that finds nothing")
        numbers = z.index_numbers()
        self.assertEqual(numbers[0], 4980)
        # Catch up to a selection: the lines above its end are read, then the first unread.
        z.click_index_line(0)
        z.click_index_line(5, "3")
        z.key("c")
        z.wait_shown("zaf-big-%d@zaf.test" % numbers[6], "catch-up to the selection")
        marks = [l[0] for l in z.index_lines()]
        self.assertEqual(marks[:7], ["+"] * 7)
        # Old articles listed from five before the first one listed: the index grows upwards.
        z.click_index_line(6)
        z.key("Return")
        z.key("ctrl+l")
        self.answer("+5")
        for _ in range(3):
            z.click_window(z.upper_buttons()[ART_BUTTONS.index("artScrollIndexBack")])
        wait_for(lambda: z.index_numbers()[0] == 4975, what="articles from 4975 listed")
        z.click_index_line(0)
        self.quit_from_article_mode(z)
        read = read_numbers(self.newsrc_changes(z)["zaf.test.big"])
        self.assertEqual(read - set(range(1, 4981)),
                         ({4981, 4991, 4992} | set(numbers[:7])) - set(range(1, 4981)))

    def test_a_search_through_earlier_articles_stops_at_cancel(self):
        # Backwards with no match: the search walks through the 4980 read articles before the
        # index, asking the server for their subjects (about a second), until Cancel is pressed.
        z = self.start({"zaf.test.big": ": 1-4980"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-big-4981@zaf.test")
        info = z.parts()[1][0]
        shot = os.path.join(os.environ.get("ZAF_SHOT_DIR", z.home), "info.png")

        def info_ink():
            a = attributes(info)
            ox, oy = origin_in(info, z.window)
            z.screenshot(shot)
            return dark_pixels(shot, "%dx%d+%d+%d" % (a.width, a.height, ox, oy))
        before = info_ink()  # "Operations apply to current selection or cursor position"
        z.key("slash")
        self.dialog()
        xdotool("type", "--delay", "20", "matches no subject at all")
        # The window is up for about a second: it is looked for without starting a program for
        # each look, and pressed as soon as it shows.
        xdotool("key", "Return")
        press_cancel_window()
        z.wait_idle()
        # "search aborted" is on the info line: a quarter of the text before (whose ink, with
        # the line's frame, is `before`); a search that ended without a match would say more.
        self.assertLess(info_ink(), before * 0.8)
        # The index is as before the search, and reading goes on.
        self.assertEqual(z.index_numbers()[:2], [4981, 4982])
        z.click_index_line(0)
        z.key("Return")
        z.key("n")
        z.wait_shown("zaf-big-4982@zaf.test")
        self.quit_from_article_mode(z)
        self.assertEqual(read_numbers(self.newsrc_changes(z)["zaf.test.big"]),
                         set(range(1, 4983)))

    def test_articles_that_vanish_after_entering_are_not_available(self):
        z = self.start({"zaf.test.alpha": ":"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        for message_id in ("<zaf-thread-4@zaf.test>", "<zaf-nolines-1@zaf.test>"):
            self.inn.cancel(message_id)
        for shown in ("zaf-thread-2", "zaf-thread-3", "zaf-dot-1"):
            z.key("N")
            z.wait_shown(shown + "@zaf.test")
        messages = z.messages()
        self.assertIn("Article number 4 not available.", messages)
        self.assertIn("Article number 5 not available.", messages)
        self.assertEqual(z.index_numbers(), [1, 2, 3, 6, 7])
        z.click_index_line(3)
        z.key("Return")
        z.key("N")
        z.wait_shown("zaf-cross-1@zaf.test")
        z.key("N")
        wait_for(lambda: not z.in_article_mode(), what="newsgroup mode")
        self.assertTrue(z.alive())
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        read = read_numbers(self.newsrc_changes(z)["zaf.test.alpha"])
        self.assertEqual(read - {4, 5}, {1, 2, 3, 6, 7})

    def test_a_wider_window_widens_the_index(self):
        z = self.start({"zaf.test.alpha": ":"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        z.key("n")
        z.wait_shown("zaf-thread-2@zaf.test")
        narrow = len(z.index_lines()[0])
        z.click_index_line(1)
        z.key("Return")
        a = attributes(z.window)
        xdotool("windowsize", str(z.window), str(a.width + 300), str(a.height))
        wait_for(lambda: len(z.index_lines()[0]) > narrow + 30, what="a wider index")
        # The cursor stays on the article shown: the next article follows it.
        z.click_index_line(1)
        z.key("Return")
        z.key("n")
        z.wait_shown("zaf-thread-3@zaf.test", "the next article after a resize")

    def kill_in_alpha(self, steps):
        """Reads zaf.test.alpha from its article 1 and gives the kill commands of `steps`, each
        (index line to click first or None, key or button command, Message-ID of the article
        then shown or None when the group is left, the index's heads then or None); returns
        the zaf and its News directory once the group is left."""
        z = self.start({"zaf.test.alpha": ":"},
                       resources=ALL_SHOWN + ("Zaf.stayInArticleMode: off",))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        for line, command, shown, heads in steps:
            if line is not None:
                z.click_index_line(line)
            if command in ART_BUTTONS:
                z.click_window(z.upper_buttons()[ART_BUTTONS.index(command)])
            else:
                z.key(command)
            if shown:
                z.wait_shown(shown, "the next unread article after " + command)
            else:
                wait_for(lambda: not z.in_article_mode(), what="nothing left to read")
            if heads:
                self.assertEqual(z.index_heads(), heads)
        return z, os.path.join(z.home, "News")

    def quit_with_alpha_read(self, z):
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        self.assertEqual(self.newsrc_changes(z), {"zaf.test.alpha": "1-7"})

    def test_kill_commands_mark_articles_read_and_store_entries_by_scope(self):
        # K (Shift: the group's kill file) on article 1 kills the four "Thread root" articles;
        # Control-k on article 5 kills its subject for every group; the button (no modifier)
        # kills Alice's articles 6 and 7 for this session only, which leaves the group.
        z, news = self.kill_in_alpha([
            (None, "K", "zaf-nolines-1@zaf.test", alpha_heads(1, 2, 3, 4, 5)),
            (4, "ctrl+k", "zaf-dot-1@zaf.test", None),
            (None, "artKillAuthor", None, None)])
        local = read(os.path.join(news, "zaf", "test", "alpha", "KILL"))
        global_ = read(os.path.join(news, "KILL"))
        self.assertRegex(local, r"(?m)^/\^Subject: \.\*Thread root/[^\n]*:j$")
        self.assertRegex(global_, r"(?m)^/\^Subject: \.\*No Lines header/[^\n]*:j$")
        self.assertEqual(len(local.splitlines()) + len(global_.splitlines()), 2)
        self.assertNotIn("From", local + global_)
        self.quit_with_alpha_read(z)

    def test_kill_keys_for_the_session_the_author_and_the_thread(self):
        # T on article 1 (Shift: the group's kill file): 1 starts the thread, so its own
        # Message-ID is looked for in the References of 2, 3 and 4; k on 5 kills its subject for
        # this session only; A on 6 kills Alice's articles (1, 5, 6, 7) locally, which leaves
        # the group.
        z, news = self.kill_in_alpha([
            (None, "T", "zaf-nolines-1@zaf.test", alpha_heads(1, 2, 3, 4, 5)),
            (4, "k", "zaf-dot-1@zaf.test", alpha_heads(1, 2, 3, 4, 5, 6)),
            (5, "A", None, None)])
        self.assertEqual(read(os.path.join(news, "zaf", "test", "alpha", "KILL")),
                         "/^References: .*<zaf-thread-1@zaf\\.test>/h:j\n"
                         "/^From: .*Alice <alice@zaf\\.test>/h:j\n")
        self.assertFalse(os.path.exists(os.path.join(news, "KILL")))
        self.quit_with_alpha_read(z)

    # ---- kill files applied on entering a group ----

    # zaf.test.big, threads of ten: "Big thread t" is 10t+1, its follow-ups 10t+2.. "Re: Big
    # thread t" with References of the root and the parent; article k is by "Poster k%7".  4961
    # to 5000 are unread; the local file was applied up to 4965 (THRU), so 4966 to 5000 are
    # looked at.
    KILL_LOCAL = ("THRU 4965\n"
                  "# zaf.test.big: comments stay as they are\n"
                  "\n"
                  "  & so do blank lines and ampersands\n"
                  "/Big thread 496$/:j\n"
                  "/^Message-ID: <zaf-big-4972@/ht30u1700000000:j\n"
                  "/No such subject/t1u1700000000:j\n"
                  "/unterminated\n"
                  "/^Message-ID: <zaf-big-4975@/h:t\n"
                  "/^Message-ID: <zaf-big-4985@/h:T\n"
                  "/^Message-ID: <zaf-big-4999@/h:s\n")
    KILL_GLOBAL = ("# the global kill file\n"
                   "include   big-extra \n"
                   "/^Subject: Big thread 499$/h:j\n"
                   "/^From: Poster 3 /h:m\n")
    KILL_EXTRA = ("# included by the global file\n"
                  "/^Message-ID: <zaf-big-4978@/ht30u1700000000:j\n")

    def kill_home(self):
        home = self.compose_home("killfiles")
        shutil.rmtree(home, ignore_errors=True)
        saved = os.path.join(home, "saved")
        os.makedirs(os.path.join(saved, "zaf", "test", "big"))
        files = {"local": os.path.join(saved, "zaf", "test", "big", "KILL"),
                 "global": os.path.join(saved, "KILL"),
                 "extra": os.path.join(saved, "big-extra")}
        for name, text in (("local", self.KILL_LOCAL), ("global", self.KILL_GLOBAL),
                           ("extra", self.KILL_EXTRA)):
            with open(files[name], "w") as f:
                f.write(text)
        resources = ("Zaf.sortedSubjects: thread", "Zaf.saveDir: " + saved,
                     "Zaf.verboseKill: jmst", "Zaf.killTimeout: 7")
        return home, saved, files, resources

    def run_kill_session(self, home, resources, newsrc, first_shown):
        """A session that enters zaf.test.big and quits: the index lines in view after the
        entry, the Information window's text and the use times the session could give."""
        since = int(time.time())
        z = self.start({"zaf.test.big": newsrc}, home=home, resources=resources)
        z.click_line(0)
        z.key("Return")
        z.wait_shown(first_shown)
        lines = z.index_heads()
        messages = z.messages()
        z.click_index_line(0)
        self.quit_from_article_mode(z)
        self.newsrc_after = self.newsrc_changes(z)
        return lines, messages, range(since, int(time.time()) + 1)

    def kill_file_texts(self, files, times):
        """The kill files, with every use time the session could have given written "NOW"."""
        out = {}
        for name, path in files.items():
            out[name] = re.sub(r"u(\d+)", lambda m: "uNOW" if int(m.group(1)) in times
                               else m.group(0), read(path))
        return out

    def test_kill_files_applied_on_entry_mark_exactly_the_matching_articles(self):
        home, saved, files, resources = self.kill_home()
        stamps = {name: os.stat(path) for name, path in files.items()}
        lines, messages, times = self.run_kill_session(home, resources, ": 1-4960",
                                                       "zaf-big-4961@zaf.test")
        # Killed: 4966-4970 by subject (4961-4965 are at or below THRU), 4972 and 4978 (an
        # expiring entry of the local and of the included file), 4975 and its follow-up 4976
        # (t: the entry on 4975's Message-ID), 4985 and the rest of its thread but the root (T:
        # the entry on the root's Message-ID), 4991 (the global file); then the global file
        # made Poster 3's killed articles 4966 and 4987 unread again.  4999 was saved ("S").
        unread = [4962, 4963, 4964, 4965, 4966, 4971, 4973, 4974, 4977, 4979, 4980, 4981,
                  4987] + list(range(4992, 5001))
        expected = ["+ 4961"] + ["%s%d" % (" S" if n == 4999 else "  ", n) for n in unread]
        self.assertEqual(lines, expected[:len(lines)])
        self.assertGreaterEqual(len(lines), 8)
        self.assertEqual(self.newsrc_after,
                         {"zaf.test.big": "1-4961,4967-4970,4972,4975-4976,4978,4982-4986,"
                                          "4988-4991"})
        # verboseKill: one line per article and action, and the summaries (one per step of the
        # work, so their counts add up).
        for text, count in (("killed - Re: Big thread 496", 5),
                            ("killed - Re: Big thread 497", 4),
                            ("killed thread - Re: Big thread 497", 1),
                            ("killed - Re: Big thread 498", 9),
                            ("killed thread - Re: Big thread 498", 1),
                            ("killed - Big thread 499", 1),
                            ("marked unread - Re: Big thread 496", 1),
                            ("marked unread - Re: Big thread 498", 1),
                            ("saved - Re: Big thread 499", 1),
                            ("killed - Big thread 498", 0), ("killed - Big thread 496", 0)):
            self.assertEqual(message_lines(messages).count(text), count, text)
        for what, total in (("killed (\\d+) articles?", 19), ("killed (\\d+) threads?", 2),
                            ("marked (\\d+) articles? unread", 2), ("saved (\\d+) articles?", 1)):
            counts = re.findall(what + " in zaf\\.test\\.big", messages)
            self.assertEqual(sum(int(c) for c in counts), total, what)
        self.assertIn("Error in KILL file entry `/unterminated'\n\tin KILL file `%s':\n\t"
                      "no slash terminating the regular expression." % files["local"], messages)
        # The saved article, in the save directory under the group's name.
        saved_text = read(os.path.join(saved, "Zaf.test.big"))
        self.assertEqual(re.findall(r"(?m)^Message-ID: (.*)$", saved_text),
                         ["<zaf-big-4999@zaf.test>"])
        # The local file: THRU advanced, comments and the line in error kept, the matched
        # expiring entry with its new use time, the unmatched one gone, the two thread entries
        # appended; the included file with its entry's use time; the global file untouched.
        thread_entries = ("/^References: .*<zaf-big-4975@zaf\\.test>/ht7uNOW:j\n"
                          "/^References: .*<zaf-big-4981@zaf\\.test>/ht7uNOW:j\n")
        local = (self.KILL_LOCAL.replace("THRU 4965", "THRU 5000")
                 .replace("4972@/ht30u1700000000", "4972@/ht30uNOW")
                 .replace("/No such subject/t1u1700000000:j\n", "") + thread_entries)
        self.assertEqual(self.kill_file_texts(files, times),
                         {"local": local, "global": self.KILL_GLOBAL,
                          "extra": self.KILL_EXTRA.replace("u1700000000", "uNOW")})
        after = {name: os.stat(path) for name, path in files.items()}
        self.assertEqual((after["global"].st_ino, after["global"].st_mtime_ns),
                         (stamps["global"].st_ino, stamps["global"].st_mtime_ns))
        # A second session with every article unread again and one new article: only the new
        # one (5001) is looked at; the files but the local one (THRU) are not written again.
        self.inn.post("zaf.test.big", "Re: Big thread 496")
        written = {name: read(path) for name, path in files.items()}
        lines, messages, _ = self.run_kill_session(home, resources, ": 1-4960",
                                                   "zaf-big-4961@zaf.test")
        self.assertEqual(lines, ["+ 4961"] + ["  %d" % n for n in range(4962, 4961 + len(lines))])
        self.assertEqual(self.newsrc_after, {"zaf.test.big": "1-4961,5001"})
        self.assertEqual([l for l in message_lines(messages) if "killed" in l],
                         ["killed - Re: Big thread 496", "killed 1 article in zaf.test.big"])
        self.assertEqual({name: read(path) for name, path in files.items()},
                         dict(written, local=written["local"].replace("THRU 5000", "THRU 5001")))
        again = {name: os.stat(path) for name, path in files.items()}
        for name in ("global", "extra"):
            self.assertEqual((again[name].st_ino, again[name].st_mtime_ns),
                             (after[name].st_ino, after[name].st_mtime_ns), name)

    # ---- compositions (the window's helpers are those of compose_gui_test.py) ----

    def composition(self):
        return int(wait_for(lambda: xh("wait-window", "--name", "^ZAF Composition$",
                                       "--timeout", "15", check=False),
                            what="composition window"))

    def no_composition(self):
        wait_for(lambda: not xh("wait-window", "--name", "^ZAF Composition$", "--timeout",
                                "0.2", check=False), what="composition window gone")

    def composition_keys(self, win, *keys, text=None):
        """Keys typed with the pointer in the composition's text (the keys go where it is),
        after `text` when given."""
        pane = mapped_children(win)[0][0]
        parts = sorted((k for k in mapped_children(pane) if k[1].width >= 50),
                       key=lambda k: k[1].y)
        view, a = parts[1]
        ox, oy = origin_in(view, win)
        xdotool("mousemove", "--window", str(win), str(ox + a.width - 40), str(oy + a.height - 40))
        if text is not None:
            xdotool("type", "--delay", "25", text)
        xdotool("key", "--delay", "60", *keys)

    def compose_home(self, name):
        home = "/tmp/zgui-home.%s-%d" % (name, os.getpid())
        os.makedirs(home, exist_ok=True)
        return home

    def capture_script(self, home, name):
        captured = os.path.join(home, name + ".captured")
        path = os.path.join(home, name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\ncat >> "%s"\n' % captured)
        os.chmod(path, stat.S_IRWXU)
        return path, captured

    def test_a_follow_up_and_a_reply_from_article_mode(self):
        home = self.compose_home("artcompose")
        mailer, mailed = self.capture_script(home, "mailer")
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
            "*Composition.geometry: 600x500+660+0", "Zaf.mailer: " + mailer))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        z.key("n")
        z.wait_shown("zaf-thread-2@zaf.test")
        # A follow-up to article 2 (References 1) by F starts with the article quoted; aborted,
        # its text is in the dead letter.
        quoted = ("|> Alice wrote:\n|> > This is the root of the test thread.\n|> \n"
                  "|> A first reply.\n")
        z.key("F")
        win = self.composition()
        self.composition_keys(win, "alt+a")
        self.no_composition()
        dead_letter = os.path.join(home, "dead.letter")
        dead = wait_for(lambda: os.path.exists(dead_letter) and read(dead_letter),
                        what="dead letter")
        self.assertRegex(dead, r"(?m)^Newsgroups: zaf\.test\.alpha$")
        self.assertRegex(dead, r"(?m)^Subject: Re: Thread root$")
        self.assertRegex(dead, r"(?m)^References: <zaf-thread-1@zaf\.test> "
                               r"<zaf-thread-2@zaf\.test>$")
        self.assertIn("\n\nIn article <zaf-thread-2@zaf.test>,\n Bob <bob@zaf.test> writes:\n" +
                      quoted, dead)
        # A reply to it by r goes to the mailer, addressed to its author, without the article.
        z.key("r")
        win = self.composition()
        self.composition_keys(win, "alt+s", text="A reply typed in the window.\n")
        self.no_composition()
        text = wait_for(lambda: os.path.exists(mailed) and read(mailed), what="mail")
        self.assertRegex(text, r"(?m)^To: .*bob@zaf\.test")
        self.assertRegex(text, r"(?m)^Subject: Re: Thread root$")
        self.assertNotIn("you write:", text)
        self.assertNotIn("|> ", text)
        # R replies with the article: the text typed goes before the quotation.
        os.unlink(mailed)
        z.key("R")
        win = self.composition()
        self.composition_keys(win, "alt+s", text="Above the quotation.\n")
        self.no_composition()
        text = wait_for(lambda: os.path.exists(mailed) and read(mailed), what="second mail")
        self.assertRegex(text, r"(?m)^To: .*bob@zaf\.test")
        self.assertIn("\n\nAbove the quotation.\nIn article <zaf-thread-2@zaf.test>,\n"
                      " you write:\n" + quoted, text)
        self.quit_from_article_mode(z)

    def test_cancelling_ones_own_article_and_refusing_anothers(self):
        home = self.compose_home("artcancel")
        resources = ALL_SHOWN + ("Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
                                 "*Composition.geometry: 600x500+660+0")
        # An article of one's own, posted from the composition window.
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=resources)
        z.key("P")
        win = self.composition()
        self.composition_keys(win, "ctrl+n", "ctrl+e", text="zaf.test.alpha")
        self.composition_keys(win, *(["ctrl+n"] * 6), text="To be cancelled")
        self.composition_keys(win, "alt+s", text="A posting withdrawn later.\n")
        self.no_composition()
        article = fetch_article(self.inn.port, "zaf.test.alpha", "To be cancelled")
        self.assertIsNotNone(article)
        message_id = re.search(r"(?m)^Message-ID: <([^>]*)>", article).group(1)
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        # Another session reads it (the only unread article) and cancels it by its key; another's
        # article is refused (by the button).
        last = self.inn.active()["zaf.test.alpha"][1]
        z = self.start({"zaf.test.alpha": ": 1-%d" % (last - 1)}, home=home, resources=resources)
        do = self.by_buttons(z)
        z.click_line(0)
        do("ngRead")
        z.wait_shown(message_id, "the own article")
        # The cancel asks first (the application defaults list artCancel in confirm), naming
        # the article; No leaves it on the server.
        z.key("C")
        self.cancel_question("To be cancelled")
        self.dialog_button(0)
        # The answer runs before the next key: by the second question a cancel would be done.
        z.key("C")
        self.cancel_question("To be cancelled")
        self.assertTrue(self.server_has(message_id))
        self.dialog_button(1)
        wait_for(lambda: "Article has been cancelled." in z.messages(), what="cancelled")
        self.assertEqual(z.messages().count("Article has been cancelled."), 1)
        wait_for(lambda: not self.server_has(message_id), what="the article gone from the server")
        # Another's article is refused before any question.
        self.refused_for_anothers(z, do, "artCancel", "cancel", "^ZAF: Cancel")
        self.assertTrue(self.server_has("zaf-thread-1@zaf.test"))
        self.quit_from_article_mode(z)

    def refused_for_anothers(self, z, do, command, verb, window):
        """Goes to article 1 (another's) with `do` and gives `command` there: refused ("Not
        entitled to VERB the article"), it opens no window named `window`."""
        do("artGotoArticle")
        self.answer("1")
        z.wait_shown("zaf-thread-1@zaf.test", "another's article")
        do(command)
        wait_for(lambda: "Not entitled to %s the article" % verb in z.messages(),
                 what="refusal")
        self.assertFalse(xh("wait-window", "--name", window, "--timeout", "0.5", check=False))

    def cancel_question(self, subject):
        """Waits for the cancel question naming `subject` (its window is named after its first
        line) and photographs it."""
        wait_for(lambda: xh("wait-window", "--name", "^ZAF: Cancel the article `%s'$" % subject,
                            "--timeout", "10", check=False), what="the cancel question")
        xh("screenshot", "root", "/tmp/zgui-cancel-question-%d.png" % os.getpid())

    def post_own(self, z, subject, body):
        """Posts an article to zaf.test.alpha from the composition window of `z` (newsgroup
        mode); its text as the server has it."""
        z.key("P")
        win = self.composition()
        self.composition_keys(win, "ctrl+n", "ctrl+e", text="zaf.test.alpha")
        self.composition_keys(win, *(["ctrl+n"] * 6), text=subject)
        self.composition_keys(win, "alt+s", text=body)
        self.no_composition()
        article = fetch_article(self.inn.port, "zaf.test.alpha", subject)
        self.assertIsNotNone(article)
        return article

    def test_superseding_ones_own_article_replaces_it_on_the_server(self):
        home = self.compose_home("artsupersede")
        resources = ALL_SHOWN + ("Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
                                 "*Composition.geometry: 600x500+660+0")
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=resources)
        old = self.post_own(z, "To be superseded", "The first version.\n")
        old_id = re.search(r"(?m)^Message-ID: (<[^>]*>)", old).group(1)
        old_id = old_id.strip()
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        last = self.inn.active()["zaf.test.alpha"][1]
        z = self.start({"zaf.test.alpha": ": 1-%d" % (last - 1)}, home=home, resources=resources)
        z.click_line(0)
        z.key("Return")
        z.wait_shown(old_id.strip("<>"), "the own article")
        # S opens the old text with a new Message-ID and Supersedes; the text is changed and sent.
        z.key("S")
        win = self.composition()
        self.assertEqual(xh("title", str(win)), "ZAF Composition")
        wait_idle()
        xh("screenshot", "root", "/tmp/zgui-supersede-%d.png" % os.getpid())
        self.composition_keys(win, "ctrl+a", text="A corrected line.\n")
        self.composition_keys(win, "alt+s")
        self.no_composition()
        wait_for(lambda: "Article posted." in z.messages(), what="posted")
        new = fetch_article(self.inn.port, "zaf.test.alpha", "To be superseded")
        self.assertIsNotNone(new)
        self.assertIn("Supersedes: %s" % old_id, new)
        new_id = re.search(r"(?m)^Message-ID: (<[^>]*>)", new).group(1)
        self.assertNotEqual(new_id, old_id)
        self.assertIn("A corrected line.\nThe first version.\n", new.replace("\r\n", "\n"))
        wait_for(lambda: not self.server_has(old_id.strip("<>")),
                 what="the old article gone from the server")
        self.assertTrue(self.server_has(new_id.strip("<>")))
        # Another's article is refused.
        do = self.by_buttons(z)
        self.refused_for_anothers(z, do, "artSupersede", "supersede", "^ZAF Composition$")
        self.quit_from_article_mode(z)

    def test_ones_own_posting_is_read_after_a_rescan(self):
        home = self.compose_home("artownread")
        resources = ALL_SHOWN + ("Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
                                 "*Composition.geometry: 600x500+660+0")
        last = self.inn.active()["zaf.test.alpha"][1]
        # Everything read, so that only new articles count.
        z = self.start({"zaf.test.alpha": ": 1-%d" % last, "zaf.test.big": ":"}, home=home,
                       resources=resources)
        before = z.read_list()
        self.post_own(z, "Read by its author", "Nobody needs to read this twice.\n")
        # Someone else's new article comes in beside it.
        self.inn.post("zaf.test.alpha", "Written by another")
        z.key("r")
        lines = z.wait_list(lambda l: any("zaf.test.alpha" in x for x in l),
                            what="zaf.test.alpha back in the list")
        line = [x for x in lines if "zaf.test.alpha" in x][0]
        self.assertRegex(line, r"(?<!\d)1 article(?!s)", "%r (before: %r)" % (line, before))
        # Reading the group lists the other article only: the own one is read.
        z.click_line(lines.index(line))
        z.key("Return")
        wait_for(lambda: z.in_article_mode(), what="article mode")
        index = wait_for(lambda: z.index_lines(), what="the index")
        self.assertEqual(len(index), 1, index)
        self.assertIn("Written by another", index[0])
        self.quit_from_article_mode(z)

    def test_forwarding_and_answering_an_encoded_article(self):
        """f forwards the article shown by mail; F and the forward carry its text decoded from
        quoted-printable, in the characters the article view shows: in the C locale and in a
        UTF-8 one."""
        article = ("From: Ann <ann@zaf.test>\nNewsgroups: zaf.test.alpha\nSubject: Encoded body\n"
                   "Message-ID: <zaf-qp-forward@zaf.test>\nMIME-Version: 1.0\n"
                   "Content-Type: text/plain; charset=ISO-8859-1\n"
                   "Content-Transfer-Encoding: quoted-printable\n\n"
                   "Gr=FC=DFe aus K=F6ln, a soft =\nbreak.\nA=3DB\n")
        self.inn.post_article(article)
        last = self.inn.active()["zaf.test.alpha"][1]
        saved = os.environ.get("LC_ALL")
        self.addCleanup(lambda: os.environ.pop("LC_ALL", None) if saved is None else
                        os.environ.__setitem__("LC_ALL", saved))
        # The window's text, and so the dead letter, is in the locale's charset.
        for locale, charset in (("C", "latin-1"), ("C.UTF-8", "utf-8")):
            with self.subTest(locale=locale):
                os.environ["LC_ALL"] = locale
                self.forward_and_answer_encoded(locale, last, charset)

    def forward_and_answer_encoded(self, locale, last, charset):
        home = self.compose_home("artforward-" + locale)
        mailer, mailed = self.capture_script(home, "mailer")
        z = self.start({"zaf.test.alpha": ": 1-%d" % (last - 1)}, home=home,
                       resources=ALL_SHOWN + (
                           "Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
                           "*Composition.geometry: 600x500+660+0", "Zaf.mailer: " + mailer))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-qp-forward@zaf.test")
        # The forward starts on its empty To line.
        z.key("f")
        win = self.composition()
        self.composition_keys(win, "alt+s", text="friend@example.invalid")
        self.no_composition()
        text = wait_for(lambda: os.path.exists(mailed) and read_bytes(mailed),
                        what="forwarded mail").decode("utf-8")
        head, body = text.split("\n\n", 1)
        self.assertRegex(head, r"(?m)^To: friend@example\.invalid$")
        self.assertRegex(head, r"(?m)^Subject: Encoded body  \[zaf\.test\.alpha\]$")
        self.assertRegex(head, r"(?m)^From: \S+@\S+ \(.*\)$")
        self.assertRegex(head, r"(?m)^Content-Type: text/plain; charset=UTF-8$")
        self.assertRegex(head, r"(?m)^Content-Transfer-Encoding: 8bit$")
        self.assertIn("------ Forwarded Article <zaf-qp-forward@zaf.test>\n"
                      "------ From Ann <ann@zaf.test>\n\n"
                      "Grüße aus Köln, a soft break.\nA=B\n\n"
                      "------ End of Forwarded Article\n", body)
        # F quotes the decoded text (in the window's charset, as the article view has it).
        z.key("F")
        win = self.composition()
        self.composition_keys(win, "alt+a")
        self.no_composition()
        dead_letter = os.path.join(home, "dead.letter")
        dead = wait_for(lambda: os.path.exists(dead_letter) and read_bytes(dead_letter),
                        what="dead letter").decode(charset)
        self.assertIn("In article <zaf-qp-forward@zaf.test>,\n Ann <ann@zaf.test> writes:\n"
                      "|> Grüße aus Köln, a soft break.\n|> A=B\n", dead)
        self.assertNotIn("=FC", dead)
        self.quit_from_article_mode(z)

    def server_has(self, message_id):
        """Whether the server has the article `message_id`."""
        with socket.create_connection(("127.0.0.1", self.inn.port), timeout=10) as s:
            f = s.makefile("rwb")
            f.readline()
            f.write(("STAT <%s>\r\n" % message_id).encode())
            f.flush()
            return f.readline().decode("latin-1").startswith("223")

    def test_escape_answers_the_dialogs_of_article_mode(self):
        home = self.compose_home("artescape")
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.confirm: artCatchUp artFedUp artUnsub",))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        heads = z.index_heads()
        # The text dialogs (the save prompt names every kind of target) and the confirmations.
        dialogs = [("s", "ZAF: FileName, |Command, +FolderName, or @FolderName"),
                   ("bar", "ZAF: FileName, |Command, +FolderName, or @FolderName"),
                   ("g", "ZAF: Article Number"), ("slash", "ZAF: Regular Expression"),
                   ("c", "ZAF: OK to Catchup"), ("alt+c", "ZAF: Are you sure"),
                   ("U", "ZAF: OK to unsubscribe")]
        for key, title in dialogs:
            z.key(key)
            dialog = self.dialog()
            self.assertEqual(xh("title", str(dialog)), title)
            pointer_into(dialog)
            xdotool("key", "Escape")
            wait_for(lambda: not xh("wait-window", "--name", "^ZAF: ", "--timeout", "0.2",
                                    check=False), what="%s answered by Escape" % title)
        # Nothing was saved, caught up, left or unsubscribed.
        self.assertTrue(z.in_article_mode())
        self.assertEqual(z.index_heads(), heads)
        news = os.path.join(home, "News")
        self.assertEqual(os.listdir(news) if os.path.isdir(news) else [], [])
        self.quit_from_article_mode(z)
        groups = {name: subscribed for name, subscribed, _ in newsrc_groups(z.read_newsrc())}
        self.assertTrue(groups["zaf.test.alpha"])

    def test_save_and_print_mark_the_lines(self):
        home = self.compose_home("artsave")
        printer, printed = self.capture_script(home, "printer")
        saved = os.path.join(home, "News")  # the default saveDir, ~/News
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.printCommand: " + printer,))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        # A first save: the dialog then offers its text, selected (the X selection), and the
        # lines selected before the next save are still the ones it saves.
        z.click_index_line(4)
        z.key("s")
        self.answer("first")
        wait_for(lambda: any("first" in names for _, _, names in os.walk(saved)),
                 what="the first save")
        # Three lines selected, saved as ~/News/art.%d: one file per article, "S" on each line.
        z.click_index_line(0)
        z.click_index_line(2, "3")
        z.key("s")
        self.answer("~/News/art.%d")
        files = {}
        for root, _, names in os.walk(saved):
            for name in names:
                with open(os.path.join(root, name)) as f:
                    files[name] = f.read()
        self.assertEqual(sorted(files), ["art.1", "art.2", "art.3", "first"])
        self.assertIn("Message-ID: <zaf-nolines-1@zaf.test>", files["first"])
        for n in (1, 2, 3):
            self.assertIn("Message-ID: <zaf-thread-%d@zaf.test>" % n, files["art.%d" % n])
        # The fourth line printed through the print command: "P".
        z.click_index_line(3)
        z.key("P")
        text = wait_for(lambda: os.path.exists(printed) and read(printed), what="print")
        self.assertIn("Message-ID: <zaf-thread-4@zaf.test>", text)
        self.assertNotIn("Message-ID: <zaf-thread-1@", text)
        # "P" once the print command has ended.
        self.wait_marks(z, ["+S1", " S2", " S3", " P4", " S5"], "the marks of the saved lines")

    def post_with_id(self, group, message_id, subject, body):
        article = ("From: tester@zaf.test\nNewsgroups: %s\nSubject: %s\nMessage-ID: <%s>\n\n%s"
                   % (group, subject, message_id, body))
        self.inn.post_article(article)

    def test_mailboxes_mh_folders_rmail_files_and_pipes(self):
        import mailbox
        group = "zaf.test.save"
        self.inn.newgroup(group)
        bodies = {"zaf-save-1": "From the start of a line.\nFrom here too\nlast line\n",
                  "zaf-save-2": "Second article.\n"}
        for n, (mid, body) in enumerate(sorted(bodies.items()), 1):
            self.post_with_id(group, mid + "@zaf.test", "Save %d" % n, body)
        wait_for(lambda: self.inn.active().get(group, (0, 0))[1] == 2, what="both posted")
        home = self.compose_home("artmail")
        saved = os.path.join(home, "saved")
        mail = os.path.join(home, "Mail")
        os.makedirs(mail)
        # Debian's nmh, with a private profile: the real refile files into the folder.
        with open(os.path.join(home, ".mh_profile"), "w") as f:
            f.write("Path: %s\n" % mail)
        mh_bin = "/usr/bin/mh"
        self.assertTrue(os.access(os.path.join(mh_bin, "refile"), os.X_OK), "nmh's refile")
        z = self.start({group: ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.saveDir: " + saved, "Zaf.saveMode: mailbox,headers,onedir",
            "Zaf.mhPath: " + mh_bin))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-save-1@zaf.test")

        def both():
            z.click_index_line(0)
            z.click_index_line(1, "3")

        def save(text, *answers):
            z.key("w")
            self.dialog()
            xdotool("key", "ctrl+a", "ctrl+k")  # the text of the last save is offered
            self.answer(text)
            for button in answers:
                self.dialog_button(button)
                wait_idle()

        # A mailbox of two messages, read back by Python's mailbox module.
        both()
        save("mbox")
        box = wait_for(lambda: len(mailbox.mbox(os.path.join(saved, "mbox"))) == 2
                       and mailbox.mbox(os.path.join(saved, "mbox")), what="the mailbox")
        got = {m["Message-ID"].strip("<>").split("@")[0]: m for m in box}
        self.assertEqual(sorted(got), sorted(bodies))
        for mid, body in bodies.items():
            self.assertEqual(got[mid]["Newsgroups"], group)
            text = got[mid].get_payload()
            self.assertNotIn("\nFrom ", "\n" + text, "From lines escaped")
            self.assertEqual(re.sub(r"(?m)^>From ", "From ", text).rstrip("\n"),
                             body.rstrip("\n"))
        # The MH folder does not exist: declined ("No"), nothing is made or marked; accepted
        # ("Yes"), it is made private and refile files into it.  Read back as an MH folder.
        z.click_index_line(0)
        save("+lists/zaf", 0)
        self.assertEqual(os.listdir(mail), [])
        z.click_index_line(0)
        save("+lists/zaf", 1)
        zaf = os.path.join(mail, "lists", "zaf")
        wait_for(lambda: os.path.exists(os.path.join(zaf, "1")), what="filed into the new folder")
        self.assertEqual([stat.S_IMODE(os.stat(d).st_mode) for d in (os.path.dirname(zaf), zaf)],
                         [0o700, 0o700])
        z.click_index_line(1)
        save("+lists/zaf")
        # Python's reader wants the sequences file, which refile writes only for a sequence.
        open(os.path.join(zaf, ".mh_sequences"), "w").close()
        folder = mailbox.MH(zaf, create=False)
        wait_for(lambda: len(folder) == 2, what="two messages in the MH folder")
        self.assertEqual(sorted(m["Message-ID"] for m in folder),
                         ["<zaf-save-1@zaf.test>", "<zaf-save-2@zaf.test>"])
        self.assertEqual(sorted(m.get_payload() for m in folder), sorted(bodies.values()))
        # An RMAIL file: created after the question (its second button: "Yes"), then appended to.
        rmail = os.path.join(saved, "RMAIL")
        z.click_index_line(0)
        save("@RMAIL", 1)
        wait_for(lambda: os.path.exists(rmail) and len(mailbox.Babyl(rmail)) == 1,
                 what="the RMAIL file")
        z.click_index_line(1)
        save("@RMAIL")
        wait_for(lambda: len(mailbox.Babyl(rmail)) == 2, what="the RMAIL file appended to")
        self.assertEqual([m["Message-ID"] for m in mailbox.Babyl(rmail)],
                         ["<zaf-save-1@zaf.test>", "<zaf-save-2@zaf.test>"])
        # The reader takes the line break before the 037 as the end of the message.
        self.assertEqual([m.get_payload() + "\n" for m in mailbox.Babyl(rmail)],
                         [bodies["zaf-save-1"], bodies["zaf-save-2"]])
        # The marks stand apart from the number.
        self.assertEqual([l[:4] for l in z.index_lines()[:2]], ["+S 1", " S 2"])
        self.quit_from_article_mode(z)

    def test_pipes_and_failures(self):
        home = self.compose_home("artpipe")
        count = os.path.join(home, "count")
        mail = os.path.join(home, "Mail")
        os.makedirs(os.path.join(mail, "zaf"))
        with open(os.path.join(home, ".mh_profile"), "w") as f:
            f.write("Path: %s\n" % mail)
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.mhPath: " + os.path.join(home, "no-mh"),))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        # Article 1 through wc -l: the figure is its line count with the whole header.
        # The dialog offers "|" to be continued with the command.
        z.click_index_line(0)
        z.key("bar")
        self.answer(" wc -l > " + count)
        figure = wait_for(lambda: os.path.exists(count) and read(count).strip(), what="wc -l")
        fetched = fetch_article(self.inn.port, "zaf.test.alpha", "Thread root")
        self.assertEqual(int(figure), len(fetched.rstrip("\n").split("\n")))
        # A failing command and a missing refile: no mark on their lines.
        z.click_index_line(1)
        z.key("bar")
        self.answer(" exit 3")
        z.click_index_line(2)
        z.key("w")
        self.dialog()
        xdotool("key", "ctrl+a", "ctrl+k")
        self.answer("+zaf")
        wait_for(lambda: "MH refile `%s/no-mh/refile' could not be started" % home
                 in z.messages(), what="the missing refile reported")
        self.assertEqual(os.listdir(os.path.join(mail, "zaf")), [])
        self.wait_marks(z, ["+S1", "  2", "  3"], "a mark for the pipe that exited with status 0")

    def test_a_pipe_that_waits_leaves_the_window_usable(self):
        # The command takes its article only when the test writes a line into the gate (a FIFO),
        # so it waits as long as the test wants: the window must go on meanwhile.
        home = self.compose_home("artslowpipe")
        gate = os.path.join(home, "gate")
        if os.path.exists(gate):
            os.unlink(gate)
        os.mkfifo(gate)
        slow = os.path.join(home, "slow")
        with open(slow, "w") as f:
            f.write('#!/bin/sh\necho $$ > "$HOME/slow.$1.pid"\nread go < "$HOME/gate"\n'
                    'cat > "$HOME/slow.$1"\n')
        os.chmod(slow, stat.S_IRWXU)
        printer, printed = self.capture_script(home, "printer")
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.printCommand: " + printer,))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        articles = raw_articles(self.inn.port, "zaf.test.alpha")

        def started(name):
            pid_file = os.path.join(home, "slow.%s.pid" % name)
            pid = int(wait_for(lambda: os.path.exists(pid_file) and read(pid_file).strip(),
                               what="the command %s started" % name))
            # A test that fails before the gate opens leaves no command waiting on it.
            self.addCleanup(lambda: process_state(pid) in ("S", "R") and
                            os.kill(pid, signal.SIGTERM))
            return pid

        def open_gate():
            def writer():
                try:
                    return os.open(gate, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:  # ENXIO: the command does not read it yet
                    return None
            fd = wait_for(writer, what="the command reading the gate")
            os.write(fd, b"go\n")
            os.close(fd)

        # Article 1 into the waiting command; the window answers keys at once: Down moves the
        # index cursor to article 2, which Return shows.
        z.click_index_line(0)
        z.key("bar")
        self.answer(" $HOME/slow a")
        first = started("a")
        z.key("Down")
        z.key("Return")
        z.wait_shown("zaf-thread-2@zaf.test", "article 2 shown while the pipe waits")
        # A second pipe runs beside the first and is done first: its line gets its mark, the
        # first one's not yet; its ended process is reaped.
        z.click_index_line(2)
        z.key("bar")
        self.answer(" cat > $HOME/second")
        second = os.path.join(home, "second")
        wait_for(lambda: os.path.exists(second) and read_bytes(second) == articles[3],
                 what="article 3 through the second pipe")
        self.wait_marks(z, ["+ 1", "+ 2", " S3"], "the mark of the pipe that ended")
        self.assertEqual(child_pids(z.pid, zombies_only=True), [])
        self.assertIn(process_state(first), ("S", "R"), "the first command waits")
        # The gate opens: the first command takes the whole article, its end is on the info line
        # and its line gets its mark.
        open_gate()
        out = os.path.join(home, "slow.a")
        wait_for(lambda: os.path.exists(out) and read_bytes(out) == articles[1],
                 what="article 1 through the waiting pipe, whole")
        ended = "Command `$HOME/slow a' for article 1 exited with status 0"
        wait_for(lambda: z.info_line_shows(ended), what="the end on the info line")
        z.screenshot(os.path.join(home, "pipe-ended.png"), window="root")
        self.wait_marks(z, ["+S1", "+ 2", " S3"], "the mark of the waiting pipe")
        # Printing goes through the print command the same way.
        z.click_index_line(3)
        z.key("P")
        wait_for(lambda: os.path.exists(printed) and
                 read_bytes(printed) == articles[4], what="article 4 printed")
        self.wait_marks(z, ["+S1", "+ 2", " S3", " P4"], "the mark of the printed line")
        # Quitting while a pipe waits does not wait for it: the command runs on, and still gets
        # its whole article (the program's temporary directory is gone by then).
        z.click_index_line(4)
        z.key("bar")
        self.answer(" $HOME/slow b")
        last = started("b")
        self.quit_from_article_mode(z)
        self.assertIn(process_state(last), ("S", "R"), "the command runs on after the program")
        open_gate()
        out = os.path.join(home, "slow.b")
        wait_for(lambda: os.path.exists(out) and read_bytes(out) == articles[5],
                 what="article 5 through the pipe that outlived the program")

    def test_the_end_of_a_group_goes_on_as_stay_in_article_mode_says(self):
        # alpha 7 and gamma 6 are unread; the next unread article after alpha 7 is in gamma
        # with stayInArticleMode, and newsgroup mode comes back without it.
        cases = (("on", True, {"zaf.test.alpha": "1-7", "zaf.test.gamma": "1-6"}),
                 ("off", False, {"zaf.test.alpha": "1-7"}))
        for stay, reads_on, changes in cases:
            with self.subTest(stayInArticleMode=stay):
                z = self.start({"zaf.test.alpha": ": 1-6", "zaf.test.gamma": ": 1-5"},
                               resources=("Zaf.stayInArticleMode: " + stay,))
                z.click_line(0)
                z.key("Return")
                z.wait_shown("zaf-cross-1@zaf.test")
                z.key("N")
                if reads_on:
                    z.wait_shown("zaf-oddfrom-2@zaf.test", "the next group's unread article")
                    self.assertTrue(z.in_article_mode())
                    z.key("q")
                wait_for(lambda: not z.in_article_mode(), what="newsgroup mode")
                z.key("q")
                self.assertEqual(z.wait_exit(), "exit 0")
                self.assertEqual(self.newsrc_changes(z), changes)
                z.kill()

    def test_a_utf8_article_in_a_utf8_locale(self):
        # An encoded Subject longer than its column (Cyrillic, two bytes a letter) beside a
        # plain one, and a body of accented letters, Greek, Cyrillic and CJK in 8 bits.
        subject = "Привет, мир: длинная тема с ударением — ёлка, щука и Ärger über Öl" * 3
        encoded = "=?UTF-8?B?%s?=" % base64.b64encode(subject.encode()).decode()
        body = "Grüße aus Köln — naïve café.\nПривет, мир!\nελληνικά, 日本語.\n한국어 中文.\n"
        article = ("From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@zaf.test>\n"
                   "Newsgroups: zaf.test.empty\nSubject: %s\nMessage-ID: <zaf-u8-1@zaf.test>\n"
                   "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                   "Content-Transfer-Encoding: 8bit\n\n%s" % (encoded, body))
        self.inn.post_article(article)
        self.inn.post("zaf.test.empty", "Plain ASCII subject")
        wait_for(lambda: self.inn.active()["zaf.test.empty"][1] >= 2, what="both articles")
        saved = os.environ.get("LC_ALL")
        os.environ["LC_ALL"] = "C.UTF-8"
        self.addCleanup(lambda: os.environ.pop("LC_ALL") if saved is None else
                        os.environ.__setitem__("LC_ALL", saved))
        z = self.start({"zaf.test.empty": ":"}, resources=("Zaf.sortedSubjects: number",
                                                           "Zaf.displayLineCount: off"))
        z.click_line(0)
        z.key("Return")
        wait_for(z.in_article_mode, what="article mode")
        z.wait_idle()
        z.screenshot(os.path.join(os.environ.get("ZAF_SHOT_DIR", z.home), "utf8-article.png"))
        z.wait_shown("zaf-u8-1@zaf.test")
        # Read back as UTF-8 from the selection that reading the view made.
        z.article_text()
        text = primary_utf8()
        for shown in ("Subject: " + subject, "From: Jürgen Müller", "Grüße aus Köln — naïve café.",
                      "Привет, мир!", "ελληνικά, 日本語.", "한국어 中文."):
            self.assertIn(shown, text)
        # Japanese, Korean and Chinese characters, which the font set has no font for, are
        # drawn with their glyphs from the view's fallback face, not as other characters.
        shot = os.path.join(os.environ.get("ZAF_SHOT_DIR", z.home), "utf8-article-selected.png")
        z.screenshot(shot)
        w = z.article_view()
        a = attributes(w)
        ox, oy = origin_in(w, z.window)
        for shown in ("日本語", "한국어", "中文"):
            self.assertIsNotNone(find_bitmap(shot, "%dx%d+%d+%d" % (a.width, a.height, ox, oy),
                                             text_bitmap(CJK_FACE_13, shown)), shown)
        view = z.index_view()
        height = z.line_height(view)
        z.click_window(view, 120, TOP_MARGIN + height // 2, "1")
        z.click_window(view, 120, TOP_MARGIN + height + height // 2, "3")
        z.wait_idle()
        lines = [l for l in primary_utf8().split("\n") if l]
        self.assertEqual(len(lines), 2, lines)
        utf8, plain = lines
        # Both lines take the same columns; the subject is cut on a character: its start, whole.
        self.assertEqual(len(utf8), len(plain))
        self.assertEqual(utf8[:5], "+  1 ")
        author = plain.index("tester@zaf.test")
        cut = utf8[5:author].rstrip()
        self.assertTrue(subject.startswith(cut) and len(cut) < len(subject), utf8)
        # The author column starts where the plain line's does.
        self.assertEqual(utf8.index("Jürgen Müller"), author)
        self.quit_from_article_mode(z)

    def test_an_ascii_article_looks_the_same_in_a_utf8_locale(self):
        # The same window in the "C" locale (8-bit fonts) and in a UTF-8 locale (font sets):
        # the same pixels, with the index's current line marked and the article's text
        # selected.
        saved = os.environ.get("LC_ALL")
        self.addCleanup(lambda: os.environ.pop("LC_ALL", None) if saved is None else
                        os.environ.__setitem__("LC_ALL", saved))
        shots = []
        for locale in ("C", "C.UTF-8"):
            os.environ["LC_ALL"] = locale
            z = self.start({"zaf.test.alpha": ":"}, resources=ALL_SHOWN)
            z.click_line(0)
            z.key("Return")
            shot = os.path.join(os.environ.get("ZAF_SHOT_DIR", z.home), "ascii-%s.png" % locale)

            wait_for(z.in_article_mode, what="article mode")
            z.wait_idle()
            z.article_text()
            z.wait_idle()
            z.screenshot(shot)
            shots.append(shot)
            self.quit_from_article_mode(z)
        r = run(["compare", "-metric", "AE", *shots, "null:"])
        self.assertEqual(r.stderr.strip(), "0", "pixels that differ: %s" % r.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
