"""The X server through Xlib (ctypes): the window tree, properties, the cut buffer and the
keyboard map; typing and clicking through xdotool; waiting for a condition (wait_for) and for
a zaf to have handled its input (wait_idle)."""

import ctypes
import ctypes.util
import os
import time

from .procs import run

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


def wait_for(predicate, timeout=15.0, step=0.1, what="condition"):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)
