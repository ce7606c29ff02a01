"""The Zaf driver (one run of the real zaf in the xharness session, its window tree, keys,
clicks and the list read back), the base class of the window tests and the .newsrc helpers."""

import os
import re
import shutil
import tempfile
import time
import unittest

import zafgui
from .pixels import line_pitch, row_profile, text_bands
from .procs import xh
from .servers import Inn
from .x11 import (_started_windows, _x11, attributes, children, clear_cut_buffer, cut_buffer,
                  display, mapped_children, origin_in, wait_for, wait_idle, xdotool)

TOP_MARGIN = 2  # the text widget's margin above its first line


class Zaf:
    """One run of zaf with a fresh home directory."""

    def __init__(self, inn, newsrc=None, resources=(), home=None, wrapper=()):
        """`wrapper` is a command that runs zaf by exec (the same process), e.g. in a host of
        its own."""
        self.inn = inn
        self.wrapper = list(wrapper)
        self.home = home or tempfile.mkdtemp(prefix="zgui-home.", dir="/tmp")
        self.newsrc_path = os.path.join(self.home, ".newsrc")
        if newsrc is not None:
            with open(self.newsrc_path, "w") as f:
                f.write(newsrc)
        self.resources = list(resources)
        self.pid = None
        self.window = None
        self.log = os.path.join(self.home, "zaf.log")
        self._line_height = None
        self._view_line_heights = {}
        self._last_click = 0.0

    def start(self):
        args = ["-nntpServer", "127.0.0.1", "-xrm", "Zaf.nntpPort: %d" % self.inn.port,
                "-xrm", "*Information.geometry: 400x120+800+850"]
        for r in self.resources:
            args += ["-xrm", r]
        # The locale is the test's choice, not the machine's: the "C" locale (the 8-bit window)
        # unless the test set LC_ALL for a UTF-8 one.
        locale = os.environ.get("LC_ALL") or "C"
        self.pid = xh("launch", "--env", "HOME=" + self.home, "--env", "DOTDIR=" + self.home,
                      "--env", "TMPDIR=" + self.home, "--env", "LC_ALL=" + locale,
                      "--log", self.log, "--", *self.wrapper, zafgui.ZAF, *args)
        self.window = int(xh("wait-window", "--pid", self.pid, "--timeout", "60",
                             "--name", "^zaf"))
        _started_windows.append(self.window)
        return self

    def wait_idle(self, timeout=20.0, background=True):
        """wait_idle for this zaf."""
        return wait_idle(self.window, timeout, background)

    def alive(self):
        try:
            os.kill(int(self.pid), 0)
            return True
        except OSError:
            return False

    def wait_exit(self, timeout=20):
        return xh("wait-exit", self.pid, "--timeout", str(timeout), check=False)

    def kill(self):
        if self.pid and self.alive():
            os.kill(int(self.pid), 9)
            self.wait_exit(5)

    def read_newsrc(self):
        with open(self.newsrc_path) as f:
            return f.read()

    # ---- the window tree ----

    def frame(self):
        """The mode frame shown: (window, [(child, attrs) sorted by y])."""
        kids = mapped_children(self.window)
        if not kids:
            return None, []
        frame = max(kids, key=lambda k: k[1].width * k[1].height)[0]
        parts = [k for k in mapped_children(frame) if k[1].width >= 50]
        parts.sort(key=lambda k: k[1].y)
        return frame, parts

    def list_view(self):
        _, parts = self.frame()
        return max(parts, key=lambda k: k[1].height)

    def button_box(self):
        _, parts = self.frame()
        boxes = [k for k in parts if len(children(k[0])) > 1 and k != self.list_view()]
        return max(boxes, key=lambda k: len(children(k[0])))[0]

    def buttons(self):
        """The buttons in the order of their table: the box lays them out in that order, left
        to right and row by row."""
        kids = [(w, attributes(w)) for w in children(self.button_box())]
        kids = [(w, a) for w, a in kids if a is not None and a.map_state == 2]
        kids.sort(key=lambda k: (k[1].y, k[1].x))
        return [w for w, _ in kids]

    def button_count(self):
        return len(self.buttons())

    # The text widgets take a press within the multi-click time (Xt's default, 200 ms) of the
    # last one for a double (then triple) click, which selects whole words (then lines): a
    # click that starts a selection of its own (`fresh`) waits that time out.
    MULTI_CLICK_TIME = 0.3

    def click_window(self, window, x=None, y=None, button="1", fresh=False):
        if fresh:
            time.sleep(max(0.0, self._last_click + self.MULTI_CLICK_TIME - time.monotonic()))
        a = attributes(window)
        ox, oy = origin_in(window, self.window)
        px = ox + (a.width // 2 if x is None else x)
        py = oy + (a.height // 2 if y is None else y)
        xdotool("mousemove", "--window", str(self.window), str(px), str(py))
        xdotool("click", button)
        self._last_click = time.monotonic()

    def press(self, index):
        """Clicks the index-th button of the mode's box."""
        self.click_window(self.buttons()[index])

    # ---- keys ----

    def pointer_to_list(self):
        view, a = self.list_view()
        ox, oy = origin_in(view, self.window)
        xdotool("mousemove", "--window", str(self.window), str(ox + a.width - 60),
                str(oy + a.height - 20))

    def key(self, *keys):
        self.pointer_to_list()
        xdotool("key", "--delay", "40", *keys)

    def key_and_wait(self, *keys):
        """key(), then wait_idle(); its answer."""
        self.key(*keys)
        return self.wait_idle()

    def type_text(self, text):
        xdotool("type", "--delay", "20", text)

    def dialog_key(self, *keys):
        """Keys for the dialog that popped up over the pointer."""
        xdotool("key", "--delay", "40", *keys)

    # ---- the list ----

    def list_rows(self, view=None):
        """The darkness of each pixel row of the list (or of the text view `view`, a window of
        the frame) as it shows now (from its first line's top; the scroll bar at the left and
        the border left out)."""
        if view is None:
            view, a = self.list_view()
        else:
            a = attributes(view)
        ox, oy = origin_in(view, self.window)
        png = os.path.join(self.home, "list-rows.png")
        self.screenshot(png)
        left = 24
        try:
            return row_profile(png, "%dx%d+%d+%d" % (a.width - left - 4,
                                                     a.height - TOP_MARGIN - 2, ox + left,
                                                     oy + TOP_MARGIN))
        finally:
            os.unlink(png)  # nothing of the test's own stays in the home directory

    def wait_list_drawn(self, predicate, timeout=15, what="list drawn"):
        """Waits until `predicate(number of lines of text the list shows)` holds, looking at the
        list's pixels (reading it back would move its selection); returns the number."""
        return wait_for(lambda: (lambda n: predicate(n) and n)(len(text_bands(self.list_rows()))),
                        timeout=timeout, step=0.2, what=what)

    def line_height(self, view=None):
        """The height of a line of the list, measured on the list: the distance between its
        lines of text (the list must show two lines or more).  Measured once a run: by the
        first wait_list that sees two lines, else here.  With `view` (another text view of the
        frame, as article mode's index), measured on that view once; a view that shows fewer
        than two lines has the list's height (the views share their font)."""
        if view is not None:
            if view not in self._view_line_heights:
                rows = self.list_rows(view)
                pitch = line_pitch(rows)
                tallest = max([b - t for t, b in text_bands(rows)] or [0])
                if not pitch or pitch > 2 * tallest:
                    # Not two successive lines there (one line and something far below it):
                    # the list's height, or that of the frame's largest view.
                    return self._line_height or line_pitch(self.list_rows()) or self.line_height()
                self._view_line_heights[view] = pitch
            return self._view_line_heights[view]
        if self._line_height is None:
            pitch = wait_for(lambda: line_pitch(self.list_rows()), timeout=15, step=0.2,
                             what="two lines of text in the list to measure")
            self._line_height = pitch
        return self._line_height

    def click_line(self, n, button="1"):
        view, a = self.list_view()
        # The first line is hit at its top rows without knowing the height of a line.
        y = TOP_MARGIN + 2 if n == 0 else TOP_MARGIN + self.line_height() * n + \
            self.line_height() // 2
        self.click_window(view, 120, y, button)

    def read_list(self):
        """The visible lines of the list, as a list of strings (newlines dropped); the selection
        and the insertion point end up after the last line."""
        view, a = self.list_view()
        clear_cut_buffer()
        self.click_window(view, 120, TOP_MARGIN + 2, "1")
        self.click_window(view, 120, a.height - 4, "3")
        # The extending click puts the selection into the cut buffer; an empty list puts
        # nothing there.
        text = ""
        try:
            text = wait_for(cut_buffer, timeout=1.0, step=0.02, what="the cut buffer")
        except AssertionError:
            pass
        self.click_window(view, 120, a.height - 4, "1")
        return [l for l in text.split("\n") if l != ""]

    def wait_list(self, predicate, timeout=15, what="list"):
        last = []

        def check():
            nonlocal last
            try:
                last = self.read_list()
            except ValueError:
                # Between two modes the window shows no list for a moment.
                return False
            return predicate(last)
        try:
            wait_for(check, timeout=timeout, step=0.3, what=what)
        except AssertionError:
            raise AssertionError("timed out waiting for %s; list was %r" % (what, last))
        if self._line_height is None and len(last) >= 2:
            # Measured now, while nothing covers the list (a dialog over it would spoil it).
            try:
                self._line_height = line_pitch(self.list_rows())
            except ValueError:
                pass
        return last

    def screenshot(self, path, window="self"):
        xh("screenshot", str(self.window) if window == "self" else window, path)

    def dialog_window(self):
        """The newest mapped top-level window that is not the main window or the Information
        window (a pop-up dialog)."""
        root = _x11.XDefaultRootWindow(display())
        tops = [w for w, a in mapped_children(root) if w != self.window]
        dialogs = []
        for w in tops:
            a = attributes(w)
            if a.width < 390 or a.height < 110 or a.x < 790:
                dialogs.append(w)
        return dialogs[-1] if dialogs else None


class WindowTest(unittest.TestCase):
    """A test of the window: a private INN instance (started with `inn_options`) for each test,
    and the zafs the test started (`started`), ended after it with their home directories
    (ZAF_KEEP_HOME=1 keeps each home, with a screenshot of the end, for a look)."""

    inn_options = ()

    def setUp(self):
        self.inn = Inn(*self.inn_options)
        self.zafs = []

    def tearDown(self):
        keep = os.environ.get("ZAF_KEEP_HOME")
        homes = set(z.home for z in self.zafs)
        for home in homes if keep else ():
            xh("screenshot", "root", os.path.join(home, "end.png"), check=False)
        for z in self.zafs:
            z.kill()
        for home in homes:
            if keep:
                print("kept", home)
            else:
                shutil.rmtree(home, ignore_errors=True)
        self.inn.stop()

    def started(self, z, listed=False):
        """Starts `z` (a Zaf not yet started), ended after the test; with `listed` waits for
        the newsgroup list to show a line."""
        self.zafs.append(z)
        z.start()
        if listed:
            z.wait_list(lambda l: len(l) >= 1, what="the newsgroup list")
        return z


def ng_line(name, unread, available, w):
    old = available - unread
    return "%6s %7s %-*s %4d article%1.1s +%6d old" % (
        "Unread" if unread > 0 else "", "news in" if available > 0 else "", w, name, unread,
        " " if unread == 1 else "s", old)


def newsrc_groups(text):
    """[(name, subscribed, ranges text)] of a .newsrc text, options line skipped."""
    out = []
    for line in text.splitlines():
        m = re.match(r"^([^:!\s]+)([:!])\s*(.*)$", line)
        if m:
            out.append((m.group(1), m.group(2) == ":", m.group(3)))
    return out


def pointer_into(window):
    """Puts the pointer in the middle of a top-level window (keys then go to it)."""
    a = attributes(int(window))
    xdotool("mousemove", "--window", str(window), str(a.width // 2), str(a.height // 2))
