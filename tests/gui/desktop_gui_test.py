#!/usr/bin/env python3
"""The real zaf on the desktop, under Xvfb, against a private INN instance: what a person sees
and does around the lists (the current line, dialogs and Escape, the login prompt, closing
the window, the icon name, the messages window, a failed connection, -help).

Run inside an xharness session with one test name, e.g.
    xharness session -- desktop_gui_test.py Desktop.test_escape_closes_each_dialog
"""

import ctypes
import ctypes.util
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modes_kit import ModeTest, NewsgroupTest, names_of  # noqa: E402
from zafgui import (TOP_MARGIN, Zaf, _x11, attributes, children, dark_pixels, display,  # noqa: E402
                    newsrc_groups, origin_in, pointer_into, run, wait_for, xh)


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

class Desktop(NewsgroupTest):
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
