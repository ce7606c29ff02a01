"""Helpers of the mode tests: the real zaf under the xharness session's Xvfb, against a private
INN instance, driven with keys and the pointer as a person would.

The list of a mode is read back as a person would copy it: a click on its first line and an
extending click (button 3) below its last visible line select the lines, and the text widget
puts the selection into cut buffer 0, which is read from the X server.  Buttons are found in the
window tree: the mode frame's button box holds one window per button, in the order of the
button table.
"""

import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

XHARNESS = os.environ.get("XHARNESS", "")
INN_INSTANCE = os.environ.get("INN_INSTANCE", "")
ZAF = os.environ.get("ZAF", "")

# ------------------------------------------------------------------------------------------
# Xlib through ctypes

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XFetchBytes.restype = ctypes.c_void_p
_x11.XFetchBytes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
_x11.XStoreBytes.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                       ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_ulong)]


class _Attrs(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_Attrs)]
_x11.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
_x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                    ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_void_p)]

_display = None

# Windows come and go while the tests look at them: a request about a window that is gone
# must not end the test (Xlib's default handler exits).
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ERROR_HANDLER(lambda d, e: 0)
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
_x11.XSetErrorHandler.restype = ctypes.c_void_p


def display():
    global _display
    if _display is None:
        _x11.XSetErrorHandler(_ignore_errors)
        _display = _x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not _display:
            raise RuntimeError("cannot open display")
    return _display


def children(window):
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    kids = ctypes.POINTER(ctypes.c_ulong)()
    n = ctypes.c_uint()
    if not _x11.XQueryTree(display(), window, ctypes.byref(root), ctypes.byref(parent),
                           ctypes.byref(kids), ctypes.byref(n)):
        return []
    out = [kids[i] for i in range(n.value)]
    if kids:
        _x11.XFree(kids)
    return out


def attributes(window):
    a = _Attrs()
    if not _x11.XGetWindowAttributes(display(), window, ctypes.byref(a)):
        return None
    return a


def mapped_children(window):
    out = []
    for w in children(window):
        a = attributes(w)
        if a is not None and a.map_state == 2:  # IsViewable
            out.append((w, a))
    return out


def origin_in(window, top):
    """The position of `window` inside the top-level window `top`."""
    x, y = ctypes.c_int(), ctypes.c_int()
    child = ctypes.c_ulong()
    _x11.XTranslateCoordinates(display(), window, top, 0, 0, ctypes.byref(x), ctypes.byref(y),
                               ctypes.byref(child))
    return x.value, y.value


def atom(name):
    return _x11.XInternAtom(display(), name.encode(), 0)


def string_property(window, name):
    """The text of a window's STRING property `name` ("" when it has none)."""
    kind, fmt = ctypes.c_ulong(), ctypes.c_int()
    count, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if _x11.XGetWindowProperty(display(), window, atom(name), 0, 1024, 0, 31,  # XA_STRING
                               ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                               ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
        return ""
    text = ctypes.string_at(data, count.value).decode("latin-1")
    _x11.XFree(data)
    return text


_pings = 0
# The main windows of the zafs started (Zaf.start), for wait_idle without a window.
_started_windows = []


def wait_idle(window=None, timeout=20.0, background=True):
    """Waits until the zaf of the top-level `window` (None: of every zaf started and not ended)
    has handled every input sent so far and waits for the user (no command running but one
    asking in a dialog) and, with `background`, its background work has settled: a ping
    (_ZAF_PING) goes to the window after that input, and the program answers it in _ZAF_STATE
    with "working N", then "idle N" (src/ui/busyCursor.h).  True when it answered, False when
    the window went away (the program ended); a program that stays busy fails the test after
    `timeout` seconds."""
    if window is None:
        return all([wait_idle(w, timeout, background) for w in _started_windows
                    if attributes(w) is not None])
    global _pings
    _pings += 1
    number = ctypes.c_ulong(_pings)
    _x11.XChangeProperty(display(), window, atom("_ZAF_PING"), 6, 32, 0,  # XA_CARDINAL, Replace
                         ctypes.byref(number), 1)
    _x11.XFlush(display())
    wanted = ["idle %d" % _pings] + ([] if background else ["working %d" % _pings])
    end = time.monotonic() + timeout
    while True:
        state = string_property(window, "_ZAF_STATE")
        if state in wanted:
            return True
        if attributes(window) is None:  # the program has ended
            return False
        if time.monotonic() > end:
            raise AssertionError("zaf was not idle %.0f s after the input (its state: %r, "
                                 "wanted %r)" % (timeout, state, wanted))
        time.sleep(0.01)


def cut_buffer():
    n = ctypes.c_int()
    p = _x11.XFetchBytes(display(), ctypes.byref(n))
    if not p:
        return ""
    data = ctypes.string_at(p, n.value)
    _x11.XFree(p)
    return data.decode("latin-1")


def primary_utf8():
    """The PRIMARY selection as UTF-8 text (the cut buffer holds only Latin-1)."""
    r = run(["xclip", "-o", "-selection", "primary", "-target", "UTF8_STRING"], text=False,
            timeout=10)
    return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else ""


def clear_cut_buffer():
    _x11.XStoreBytes(display(), b"", 0)
    _x11.XSync(display(), 0)


# ------------------------------------------------------------------------------------------
# Child processes: every program the tests start goes through run (to its end) or Child (one
# that runs beside the test).

def run(args, input=None, check=False, text=True, env=None, timeout=None):
    """Runs the program `args` to its end, with `input` (str with `text`, else bytes) on its
    standard input and its output collected: a subprocess.CompletedProcess.  With `check` a
    failure raises subprocess.CalledProcessError."""
    return subprocess.run(list(args), input=input, capture_output=True, text=text, check=check,
                          env=env, timeout=timeout)


class Child:
    """A program that runs beside the test.  Its standard input is a pipe unless `stdin` says
    otherwise (a program that ends at its end of file ends with the test); its output goes to
    pipes (`stdout`, `stderr`: file objects or subprocess constants to redirect it).  stop()
    ends it by its PID; `preexec_fn`, `cwd` and `env` are Popen's."""

    def __init__(self, args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                 stderr=subprocess.PIPE, text=True, **options):
        self.process = subprocess.Popen(list(args), stdin=stdin, stdout=stdout, stderr=stderr,
                                        text=text, **options)
        self.pid = self.process.pid
        self.stdin, self.stdout, self.stderr = (self.process.stdin, self.process.stdout,
                                                self.process.stderr)

    @property
    def returncode(self):
        return self.process.returncode

    def poll(self):
        return self.process.poll()

    def wait(self, timeout=None):
        return self.process.wait(timeout)

    def stop(self, sig=signal.SIGTERM, timeout=10):
        """Sends `sig` to the program (when it still runs), waits for its end (SIGKILL after
        `timeout` seconds) and closes its pipes."""
        if self.process.poll() is None:
            os.kill(self.pid, sig)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                os.kill(self.pid, signal.SIGKILL)
                self.process.wait()
        for stream in (self.stdin, self.stdout, self.stderr):
            if stream:
                stream.close()


# ------------------------------------------------------------------------------------------
# Commands of the session

def xh(*args, check=True):
    r = run([XHARNESS, *args])
    if check and r.returncode != 0:
        raise RuntimeError("xharness %s: %s" % (" ".join(args), r.stderr))
    return r.stdout.strip()


_x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                  ctypes.POINTER(ctypes.c_int)]
_x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
_x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_int)]
_x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]


def _keysym(char):
    code = ord(char)
    return code if 0x20 <= code <= 0x7e or 0xa0 <= code <= 0xff else 0x1000000 + code


def keys_for(text):
    """Gives every non-ASCII character of `text` a key of its own for good.  xdotool types a
    character the keymap lacks by binding a spare key for one stroke and then undoing it; a
    client that is slow to fetch the new keymap then sees the undone one and gets another
    character or none."""
    wanted = {_keysym(c) for c in text if ord(c) > 0x7e}
    if not wanted:
        return
    d = display()
    low, high = ctypes.c_int(), ctypes.c_int()
    _x11.XDisplayKeycodes(d, ctypes.byref(low), ctypes.byref(high))
    per = ctypes.c_int()
    count = high.value - low.value + 1
    table = _x11.XGetKeyboardMapping(d, low.value, count, ctypes.byref(per))
    spare = []
    for i in range(count):
        syms = [table[i * per.value + j] for j in range(per.value)]
        wanted -= set(syms)
        if not any(syms):
            spare.append(low.value + i)
    _x11.XFree(table)
    for keysym, keycode in zip(sorted(wanted), reversed(spare)):
        syms = (ctypes.c_ulong * 2)(keysym, keysym)
        _x11.XChangeKeyboardMapping(d, keycode, 2, syms, 1)
    _x11.XSync(d, 0)


def xdotool(*args):
    # Its arguments are UTF-8 whatever locale the program under test runs in.
    if args and args[0] == "type":
        keys_for(args[-1])
    run(["xdotool", *args], check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))


def child_pids(pid, zombies_only=False):
    """The process numbers of the children of `pid` (with `zombies_only`, of those that ended
    and were not reaped)."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == int(pid) and (fields[0] == "Z" or not zombies_only):
            out.append(int(entry))
    return out


def read_text(path):
    with open(path) as f:
        return f.read()


def write_script(path, body):
    """A shell script at `path` (executable by the user) running `body`."""
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, stat.S_IRWXU)
    return path


def wait_for(predicate, timeout=15.0, step=0.1, what="condition"):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


# ------------------------------------------------------------------------------------------
# The news server

class Inn:
    """A private INN instance (tests/inn/inn-instance)."""

    def __init__(self, *options):
        self.dir = tempfile.mkdtemp(prefix="zgui-inn.", dir="/tmp")
        os.chmod(self.dir, 0o755)
        out = run([INN_INSTANCE, "start", self.dir, *options])
        if out.returncode != 0:
            raise RuntimeError("inn-instance start: " + out.stderr)
        with open(os.path.join(self.dir, "port")) as f:
            self.port = int(f.read().strip())

    def active(self):
        """{group: (first, last)} from the server's active file."""
        out = {}
        with open(os.path.join(self.dir, "db", "active")) as active:
            for line in active:
                f = line.split()
                if len(f) >= 4:
                    out[f[0]] = (int(f[2]), int(f[1]))
        return out

    def post(self, group, subject, body="A test article.\n"):
        return self.post_article("From: tester@zaf.test\nNewsgroups: %s\nSubject: %s\n\n%s" %
                                 (group, subject, body))

    def post_article(self, article):
        """Posts the whole article `article` (its header and body; bytes as they are, a str as
        UTF-8); returns its Message-ID."""
        if isinstance(article, str):
            article = article.encode()
        return run([INN_INSTANCE, "post", self.dir], input=article, text=False,
                   check=True).stdout.decode().strip()

    def cancel(self, message_id):
        run([INN_INSTANCE, "cancel", self.dir, message_id], check=True)

    def newgroup(self, name):
        run([INN_INSTANCE, "newgroup", self.dir, name, "y"], check=True)

    def stop(self):
        run([INN_INSTANCE, "stop", self.dir, "--remove"])


class HostileRelay:
    """The test world's scripted NNTP server (tests/support/fake_nntp_tool) as a relay to a news
    server on 127.0.0.1: it passes every client line on, except those its hostile answers
    choose, which it answers itself (tests/support/fake_nntp.h tells the details):

        relay = HostileRelay(inn.port, mode="trickle", on="ARTICLE 2", every_ms=100)
        relay = HostileRelay(inn.port, mode="endless", on="ARTICLE *", rate=20000, nth=1)
        relay = HostileRelay(inn.port, mode="stall", on="GROUP *", after_bytes=4,
                             stall_ms=5000, then="close")
        relay = HostileRelay(inn.port, rules=[dict(mode="stall", on="DATE"),
                                              dict(mode="trickle", on="XOVER *")])
        relay = HostileRelay.refusing()   # greets with 502, answers nothing
        server = HostileRelay.serving([("LIST", "215 list\nzaf.test.alpha 3 1 y\n."),
                                       ("GROUP *", "411 no such group"),
                                       ("*", "500 unknown command")])  # no INN behind it
        Zaf(relay, ...)                   # it has a .port, as Inn has

    A rule: `mode` "endless" (an endless body, at `rate` bytes a second, 0: as fast as the
    client reads), "trickle" (one byte every `every_ms`) or "stall" (`after_bytes` bytes, then
    nothing for `stall_ms`, then the rest, or with then="close" the end of the connection); `on`
    the client line ("*" at its end: a prefix); `nth` only the nth such line, counted over all
    connections (0: each); `reply` a reply of its own instead of the server's (its lines are
    sent with CR LF; for endless, the opening).  A serving server greets, then answers each
    line from its table of (line, reply): the first line that matches ("*" at its end: a
    prefix; "*" alone: any line) gives the reply, its lines sent with CR LF.

    The tool logs what happens, each entry with the time of time.monotonic()'s clock: lines(),
    since(t) and timed_lines() are what the client sent, connections() counts connections,
    events() has it all.  It ends on stop() (SIGTERM, by its PID) and when this process ends
    (its standard input closes)."""

    def __init__(self, inn_port=None, mode=None, on=None, rules=(), refuse=None, serve=None,
                 **options):
        binary_dir = os.environ.get("ZAF_BINARY_DIR", "")
        tool = os.path.join(binary_dir, "tests", "fake_nntp_tool")
        fd, self.log = tempfile.mkstemp(prefix="zgui-relay.", suffix=".log", dir="/tmp")
        os.close(fd)
        if refuse is not None:
            args = [tool, "refuse", "--greeting", refuse]
        elif serve is not None:
            greeting, answers = serve
            args = [tool, "serve", "--greeting", greeting]
            for line, reply in answers:
                args += ["--answer", line, "--reply", reply]
        else:
            args = [tool, "relay", "--to", str(inn_port)]
            rules = list(rules) + ([dict(mode=mode, on=on, **options)] if mode else [])
            for rule in rules:
                args += self._rule_arguments(**rule)
        self._final = None
        self.process = Child(args + ["--log", self.log])
        self.pid = self.process.pid
        first = self.process.stdout.readline().strip()
        if not first.isdigit():
            self.process.wait(10)
            error = self.process.stderr.read()
            self.stop()
            raise RuntimeError("fake_nntp_tool did not start: " + error)
        self.port = int(first)

    @classmethod
    def refusing(cls, greeting="502 Permission denied (fake server)"):
        """A server that greets with `greeting` and then only records what the client sends
        until it closes."""
        return cls(refuse=greeting)

    @classmethod
    def serving(cls, answers, greeting="200 fake server ready"):
        """A server without a server behind it: greets with `greeting`, then answers from the
        table `answers`, [(line, reply)]."""
        return cls(serve=(greeting, answers))

    @staticmethod
    def _rule_arguments(mode, on, nth=0, reply=None, rate=0, every_ms=100, after_bytes=0,
                        stall_ms=1000, then="rest"):
        args = ["--mode", mode, "--on", on, "--nth", str(nth), "--rate", str(rate),
                "--every-ms", str(every_ms), "--after-bytes", str(after_bytes),
                "--stall-ms", str(stall_ms), "--then", then]
        return args + (["--reply", reply] if reply is not None else [])

    def events(self):
        """[(seconds, connection, entry)] so far: entries of the fake server's transcript, as
        "C: ARTICLE 2" (a client line), "-- connection 2", "-- client closed", "-- hostile
        trickle 'ARTICLE 2'", "!! ..." (a failure)."""
        if self._final is not None:
            return list(self._final)
        out = []
        try:
            with open(self.log, encoding="latin-1") as f:
                for line in f:
                    parts = line.rstrip("\n").split("\t", 2)
                    if line.endswith("\n") and len(parts) == 3:
                        out.append((float(parts[0]), int(parts[1]), parts[2]))
        except FileNotFoundError:
            pass
        return out

    def timed_lines(self):
        """[(seconds, connection, line)] of the client's lines."""
        return [(t, c, e[3:]) for t, c, e in self.events() if e.startswith("C: ")]

    def lines(self):
        return [line for _, _, line in self.timed_lines()]

    def since(self, t):
        """The client's lines that came at time.monotonic() `t` or later."""
        return [line for when, _, line in self.timed_lines() if when >= t]

    def connections(self):
        return sum(1 for _, _, e in self.events() if e.startswith("-- connection "))

    def closes(self):
        """How many times the client closed a connection."""
        return sum(1 for _, _, e in self.events() if e == "-- client closed")

    def stop(self):
        """Ends the tool (by its PID) and keeps what it logged for the methods above."""
        if self._final is not None:
            return
        self.process.stop()
        self._final = self.events()
        os.unlink(self.log)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# ------------------------------------------------------------------------------------------
# The program

TOP_MARGIN = 2  # the text widget's margin above its first line


def row_profile(png, geometry):
    """The darkness of each pixel row of the region "WxH+X+Y" of a screenshot (0: no dark
    pixel in the row)."""
    out = run(["convert", png, "-crop", geometry, "+repage", "-colorspace", "gray",
               "-threshold", "50%", "-negate", "-scale",
               "1x%d!" % int(geometry.split("x")[1].split("+")[0]), "-depth", "16", "txt:-"],
              check=True).stdout
    rows = []
    for line in out.splitlines():
        m = re.match(r"^\d+,(\d+):\s*\((\d+)", line)
        if m:
            rows.append(int(m.group(2)))
    return rows


def text_bands(rows):
    """[(top, bottom)] of the runs of rows that hold dark pixels."""
    bands, top = [], None
    for y, v in enumerate(rows + [0]):
        if v and top is None:
            top = y
        elif not v and top is not None:
            bands.append((top, y))
            top = None
    return bands


def line_pitch(rows):
    """The distance between the lines of text in a row profile, or None with fewer than two
    lines: the smallest distance between the tops of successive runs of dark rows that is at
    least as tall as a run.  Runs dark across most of the width (a highlighted line, its text
    light on dark) are left out: their tops are the line's, not the text's."""
    full = 65535
    bands = [(t, b) for t, b in text_bands(rows) if max(rows[t:b]) < 0.6 * full]
    if len(bands) < 2:
        return None
    tallest = max(b - t for t, b in bands)
    steps = [b[0] - a[0] for a, b in zip(bands, bands[1:]) if b[0] - a[0] >= tallest]
    return min(steps) if steps else None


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
                      "--log", self.log, "--", *self.wrapper, ZAF, *args)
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


# ------------------------------------------------------------------------------------------
# The composition window

# What a posting needs from the resources: the From line is not checked by a command, the host's
# domain is fixed, and the window sits beside the main window.
COMPOSE_RESOURCES = ["Zaf.domainName: .zaf.test", "*Composition.geometry: 600x500+660+0",
                     "Zaf.verifyFromCommand: /bin/true"]
# The buttons of a new posting or mail, in the window's order (the switch and include-article
# buttons belong to answers only).
NEW_BUTTONS = ["compAbort", "compSend", "compSave", "compIncludeFile"]


class Composing:
    """Drives the "ZAF Composition" window: mixed into a test case."""

    def composition(self, timeout="15"):
        return int(wait_for(lambda: xh("wait-window", "--name", "^ZAF Composition$",
                                       "--timeout", timeout, check=False),
                            what="composition window"))

    def no_composition(self):
        wait_for(lambda: not xh("wait-window", "--name", "^ZAF Composition$", "--timeout",
                                "0.2", check=False), what="composition window gone")

    def parts(self, win):
        """The label, the text and the button box of the window, top to bottom."""
        pane = mapped_children(win)[0][0]
        kids = [k for k in mapped_children(pane) if k[1].width >= 50]
        kids.sort(key=lambda k: k[1].y)
        return [k[0] for k in kids]

    def buttons(self, win):
        box = self.parts(win)[-1]
        kids = [(w, attributes(w)) for w in children(box)]
        kids = [(w, a) for w, a in kids if a is not None and a.map_state == 2]
        kids.sort(key=lambda k: (k[1].y, k[1].x))
        return [w for w, _ in kids]

    def click(self, win, widget):
        a = attributes(widget)
        ox, oy = origin_in(widget, win)
        xdotool("mousemove", "--window", str(win), str(ox + a.width // 2),
                str(oy + a.height // 2))
        xdotool("click", "1")

    def press(self, win, command, names=NEW_BUTTONS):
        self.click(win, self.buttons(win)[names.index(command)])

    def information(self):
        """The text of the Information window (the program's messages), selected whole with
        the pointer and read from cut buffer 0; empty before the window is first shown."""
        found = xh("wait-window", "--name", "Information$", "--timeout", "1", check=False)
        if not found:
            return ""
        info = int(found.split()[0])
        clear_cut_buffer()
        xdotool("mousemove", "--window", str(info), "20", "30")
        xdotool("click", "--repeat", "5", "--delay", "80", "1")
        wait_idle()
        return cut_buffer()

    def type_into(self, win, *steps):
        """Moves the pointer into the text (the keys go where the pointer is) and types: a
        step is text to type, or ("key", name...) for keys."""
        text = self.parts(win)[1]
        a = attributes(text)
        ox, oy = origin_in(text, win)
        xdotool("mousemove", "--window", str(win), str(ox + a.width - 40), str(oy + a.height - 40))
        for step in steps:
            if isinstance(step, tuple):
                xdotool("key", "--delay", "60", *step[1:])
            else:
                xdotool("type", "--delay", "25", step)
        wait_idle()


def raw_articles(port, group):
    """{number: bytes} of every article of `group` over NNTP, as the server has it (the CR LF
    of the transfer made LF, dots unstuffed)."""
    out = {}
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        f = s.makefile("rwb")
        f.readline()
        f.write(("GROUP %s\r\n" % group).encode())
        f.flush()
        reply = f.readline().split()
        if reply[0] != b"211":
            return out
        for number in range(int(reply[2]), int(reply[3]) + 1):
            f.write(b"ARTICLE %d\r\n" % number)
            f.flush()
            if not f.readline().startswith(b"220"):
                continue
            lines = []
            while True:
                line = f.readline()
                if line in (b".\r\n", b""):
                    break
                line = line[:-2] if line.endswith(b"\r\n") else line
                lines.append(line[1:] if line.startswith(b"..") else line)
            out[number] = b"\n".join(lines) + b"\n"
    return out


def fetch_article(port, group, subject, timeout=15):
    """The text of the newest article of `group` whose Subject is `subject`, over NNTP; None
    when there is none within the time."""
    def attempt():
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            f = s.makefile("rwb")

            def cmd(line):
                f.write(line.encode() + b"\r\n")
                f.flush()
                return f.readline().decode("latin-1")

            f.readline()
            reply = cmd("GROUP " + group).split()
            if reply[0] != "211":
                return None
            first, last = int(reply[2]), int(reply[3])
            for number in range(last, max(first, last - 20) - 1, -1):
                if not cmd("ARTICLE %d" % number).startswith("220"):
                    continue
                lines = []
                while True:
                    line = f.readline().decode("latin-1").rstrip("\r\n")
                    if line == ".":
                        break
                    lines.append(line[1:] if line.startswith("..") else line)
                text = "\n".join(lines) + "\n"
                if "\nSubject: %s\n" % subject in "\n" + text:
                    return text
            return None
    try:
        return wait_for(attempt, timeout=timeout, step=0.5, what="article on the server")
    except AssertionError:
        return None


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


def dark_pixels(png, geometry=None):
    """The number of dark pixels of a screenshot (or of its region "WxH+X+Y")."""
    args = ["convert", png]
    if geometry:
        args += ["-crop", geometry, "+repage"]
    args += ["-colorspace", "gray", "-threshold", "50%", "-negate", "-format",
             "%[fx:round(mean*w*h)]", "info:"]
    return int(run(args, check=True).stdout.strip())


class _CharStruct(ctypes.Structure):
    _fields_ = [("lbearing", ctypes.c_short), ("rbearing", ctypes.c_short),
                ("width", ctypes.c_short), ("ascent", ctypes.c_short),
                ("descent", ctypes.c_short), ("attributes", ctypes.c_ushort)]


class _FontStruct(ctypes.Structure):
    _fields_ = [("ext_data", ctypes.c_void_p), ("fid", ctypes.c_ulong),
                ("direction", ctypes.c_uint), ("min_char_or_byte2", ctypes.c_uint),
                ("max_char_or_byte2", ctypes.c_uint), ("min_byte1", ctypes.c_uint),
                ("max_byte1", ctypes.c_uint), ("all_chars_exist", ctypes.c_int),
                ("default_char", ctypes.c_uint), ("n_properties", ctypes.c_int),
                ("properties", ctypes.c_void_p), ("min_bounds", _CharStruct),
                ("max_bounds", _CharStruct), ("per_char", ctypes.c_void_p),
                ("ascent", ctypes.c_int), ("descent", ctypes.c_int)]


class _Char2b(ctypes.Structure):
    _fields_ = [("byte1", ctypes.c_ubyte), ("byte2", ctypes.c_ubyte)]


_x11.XLoadQueryFont.restype = ctypes.POINTER(_FontStruct)
_x11.XLoadQueryFont.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
_x11.XFreeFont.argtypes = [ctypes.c_void_p, ctypes.POINTER(_FontStruct)]
_x11.XTextWidth16.argtypes = [ctypes.POINTER(_FontStruct), ctypes.POINTER(_Char2b), ctypes.c_int]
_x11.XCreatePixmap.restype = ctypes.c_ulong
_x11.XCreatePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint,
                               ctypes.c_uint]
_x11.XFreePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XCreateGC.restype = ctypes.c_void_p
_x11.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
_x11.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
_x11.XSetFont.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
_x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int,
                                ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
_x11.XDrawString16.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int,
                               ctypes.c_int, ctypes.POINTER(_Char2b), ctypes.c_int]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XBlackPixel.restype = ctypes.c_ulong
_x11.XBlackPixel.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XWhitePixel.restype = ctypes.c_ulong
_x11.XWhitePixel.argtypes = [ctypes.c_void_p, ctypes.c_int]


def text_bitmap(font, text):
    """`text` (characters below U+10000) drawn with the 16-bit font `font` as the X server
    draws it: its rows top to bottom, each an int whose bit x is set where pixel x is dark."""
    d = display()
    f = _x11.XLoadQueryFont(d, font.encode())
    if not f:
        raise RuntimeError("no font %s" % font)
    chars = (_Char2b * len(text))(*[_Char2b(ord(c) >> 8, ord(c) & 0xff) for c in text])
    width = _x11.XTextWidth16(f, chars, len(text))
    height = f.contents.ascent + f.contents.descent
    root = _x11.XDefaultRootWindow(d)
    pixmap = _x11.XCreatePixmap(d, root, width, height, _x11.XDefaultDepth(d, 0))
    gc = _x11.XCreateGC(d, pixmap, 0, None)
    black, white = _x11.XBlackPixel(d, 0), _x11.XWhitePixel(d, 0)
    _x11.XSetForeground(d, gc, white)
    _x11.XFillRectangle(d, pixmap, gc, 0, 0, width, height)
    _x11.XSetForeground(d, gc, black)
    _x11.XSetFont(d, gc, f.contents.fid)
    _x11.XDrawString16(d, pixmap, gc, 0, f.contents.ascent, chars, len(text))
    image = _x11.XGetImage(d, pixmap, 0, 0, width, height, 0xffffffff, 2)  # ZPixmap
    rows = [sum(1 << x for x in range(width) if _x11.XGetPixel(image, x, y) == black)
            for y in range(height)]
    _x11.XFreeGC(d, gc)
    _x11.XFreePixmap(d, pixmap)
    _x11.XFreeFont(d, f)
    return width, rows


def find_bitmap(png, geometry, bitmap):
    """Where the bitmap (text_bitmap's) is in the region "WxH+X+Y" of a screenshot, as dark
    on light or light on dark (selected), pixel for pixel: (x, y) in the region, or None."""
    pbm = run(["convert", png, "-crop", geometry, "+repage", "-colorspace", "gray",
               "-threshold", "50%", "pbm:-"], text=False, check=True).stdout
    m = re.match(rb"P4(?:\s|#[^\n]*\n)+(\d+)(?:\s|#[^\n]*\n)+(\d+)\s", pbm)
    w, h = int(m.group(1)), int(m.group(2))
    stride = (w + 7) // 8
    data = pbm[m.end():]
    rows = []
    for y in range(h):
        bits = "".join(format(b, "08b") for b in data[y * stride:(y + 1) * stride])[:w]
        rows.append(int(bits[::-1], 2))
    width, pattern = bitmap
    mask = (1 << width) - 1
    # The row of most dark pixels is compared first.
    k0 = max(range(len(pattern)), key=lambda k: bin(pattern[k]).count("1"))
    for y in range(h - len(pattern) + 1):
        for x in range(w - width + 1):
            first = (rows[y + k0] >> x) & mask
            if first != pattern[k0] and first != pattern[k0] ^ mask:
                continue
            flip = 0 if first == pattern[k0] else mask
            if all((rows[y + k] >> x) & mask == pattern[k] ^ flip for k in range(len(pattern))):
                return x, y
    return None


# ------------------------------------------------------------------------------------------
# A small news server for runs that need no INN (the scripted server, HostileRelay.serving): the
# opening dialogue, "LIST" from a prepared list, "DATE", "GROUP" with the list's numbers, "XHDR"
# (every article exists; no article text can be had: "423"), and 500 for anything else.

def LoopbackServer(groups):
    """The server of `groups`, [(name, last, first, flag)]; stop() ends it."""
    answers = [("MODE READER", "200 reader mode"),
               ("LIST*", "\n".join(["215 list follows"] +
                                   ["%s %d %d %s" % g for g in groups] + ["."])),
               ("DATE", "111 20260101000000")]
    for name, last, first, _ in groups:
        answers.append(("GROUP " + name,
                        "211 %d %d %d %s" % (max(0, last - first + 1), first, last, name)))
    # Every article of every group exists, its number the value of each header: the reply
    # holds them all, and the client keeps those of the range it asked for.
    numbers = range(min([g[2] for g in groups] or [1]), max([g[1] for g in groups] or [0]) + 1)
    answers += [("GROUP *", "411 no such group"),
                ("XHDR *", "\n".join(["221 headers follow"] + ["%d %d" % (n, n) for n in numbers]
                                     + ["."]))]
    answers += [(word + " *", "423 no such article")
                for word in ("ARTICLE", "HEAD", "BODY", "STAT", "XOVER")]
    answers += [("QUIT", "205 bye"), ("*", "500 unknown command")]
    return HostileRelay.serving(answers, "200 loopback server ready")
