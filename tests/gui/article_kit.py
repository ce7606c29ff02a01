"""What the article-mode tests share (article_*_gui_test.py, and the hostile, MIME and
benchmark runs that read a group): the window in article mode (ArticleZaf), its test case
(ArticleTest), the buttons and keys of article mode, and helpers for .newsrc lines, dialogs and
the files the tests leave.

What the window shows is read back as a person would copy it: the article view's visible text
and the index's lines are selected with the pointer and read from cut buffer 0.  Selecting
index lines moves the index's cursor, so the tests read the index only where the next command
takes a line they click anyway.
"""

import ctypes
import os
import re
import stat

from zafgui import (TOP_MARGIN, WindowTest, Zaf, _x11, attributes, children, clear_cut_buffer,
                    cut_buffer, display, find_bitmap, mapped_children, newsrc_groups, origin_in,
                    primary_utf8, text_bitmap, wait_for, wait_idle, xdotool, xh)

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

    def by_keys(self, z):
        return lambda command: z.key_and_wait(ART_KEYS[command])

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


def compose_home(name):
    """A home directory of the test's own, named after `name` and the test's process."""
    home = "/tmp/zgui-home.%s-%d" % (name, os.getpid())
    os.makedirs(home, exist_ok=True)
    return home


def capture_script(home, name):
    """A script `name` in `home` that appends its input to a file: (script, that file)."""
    captured = os.path.join(home, name + ".captured")
    path = os.path.join(home, name)
    with open(path, "w") as f:
        f.write('#!/bin/sh\ncat >> "%s"\n' % captured)
    os.chmod(path, stat.S_IRWXU)
    return path, captured
