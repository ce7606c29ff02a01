#!/usr/bin/env python3
"""The key-press latency of the real window while background work runs: zaf under Xvfb against
the private INN instance holding zaf.bench.huge (200,000 articles) and 2,000 bulk groups, all
subscribed, with a short rescanTime and cacheActive on, so that a background rescan of the
2,000 groups runs while the huge group (clicked in newsgroup mode) is prefetched.  A key that
moves the cursor ("n", then "p", in turn) is pressed 50 times; the delay of each press is the
time from sending it until the window answers a request for its selection sent right after it
(the window handles its events in order, so the answer comes once the key's command, with its
redraw, is done).

Run inside an xharness session (bench/run does):
    xharness session -- bench/latency_gui_bench.py ZAF INN_DIR [presses]
Output: "key_latency_background median_ms worst_ms presses".
"""

import ctypes
import ctypes.util
import os
import shutil
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "gui"))
import zafgui  # noqa: E402
import article_kit  # noqa: E402
from enter_gui_bench import Server  # noqa: E402

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]


class Probe:
    """Sends keys and pointer buttons through the XTEST extension."""

    def __init__(self):
        self.d = x11.XOpenDisplay(os.environ["DISPLAY"].encode())

    def key(self, name):
        code = x11.XKeysymToKeycode(self.d, x11.XStringToKeysym(name.encode()))
        xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        x11.XFlush(self.d)

    def click(self, window, x, y, button):
        """Moves the pointer to (x, y) of `window` and clicks `button` there."""
        rx, ry = zafgui.origin_in(window, x11.XDefaultRootWindow(self.d))
        xtst.XTestFakeMotionEvent(self.d, -1, rx + x, ry + y, 0)
        xtst.XTestFakeButtonEvent(self.d, button, 1, 0)
        xtst.XTestFakeButtonEvent(self.d, button, 0, 0)
        x11.XFlush(self.d)

    def answered(self, timeout=30.0):
        """Extends the selection to the pointer (the window copies it into the cut buffer
        when it handles the release) and waits for the copy."""
        zafgui.clear_cut_buffer()
        xtst.XTestFakeButtonEvent(self.d, 3, 1, 0)
        xtst.XTestFakeButtonEvent(self.d, 3, 0, 0)
        x11.XFlush(self.d)
        end = time.time() + timeout
        while time.time() < end:
            if zafgui.cut_buffer():
                return True
            time.sleep(0.0005)
        return False


def key_delays(probe, presses, keys, pause):
    """The delay of each of `presses` presses of the `keys` in turn, `pause` seconds apart."""
    delays = []
    for i in range(presses):
        start = time.time()
        probe.key(keys[i % len(keys)])
        if not probe.answered():
            raise SystemExit("%s: the window did not answer" % os.path.basename(sys.argv[0]))
        delays.append(time.time() - start)
        time.sleep(pause)
    return delays


def main():
    zafgui.ZAF = os.path.abspath(sys.argv[1])
    zafgui.XHARNESS = zafgui.XHARNESS or os.path.join(here, "..", "tests", "gui", "xharness")
    server = Server(sys.argv[2])
    presses = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    groups = [g for g in server.active() if g.startswith("zaf.bulk.")]
    states = dict((g, ":") for g in groups)
    states["zaf.bench.huge"] = ":"
    # The huge group first, so that it is the first line.
    lines = article_kit.newsrc_for(server, states).splitlines(True)
    huge = [l for l in lines if l.startswith("zaf.bench.huge:")]
    newsrc = "".join(huge + [l for l in lines if l not in huge])
    z = zafgui.Zaf(server, newsrc=newsrc, resources=["Zaf.rescanTime: 3",
                                                     "Zaf.cacheActive: True",
                                                     "Zaf.prefetchMax: 0"])
    try:
        z.start()
        z.wait_list(lambda l: any("zaf.bench.huge" in x for x in l), timeout=120,
                    what="newsgroup mode")
        # The click on the huge group's line starts its prefetch and makes the window the
        # owner of the selection; the rescan starts within rescanTime.
        z.click_line(0)
        time.sleep(2.5)
        probe = Probe()
        z.pointer_to_list()
        delays = key_delays(probe, presses, ("n", "p"), 0.1)
        if not z.alive():
            raise SystemExit("latency_gui_bench: zaf ended")
        print("key_latency_background %.1f %.1f %d" % (statistics.median(delays) * 1000,
                                                       max(delays) * 1000, presses))
    finally:
        z.kill()
        shutil.rmtree(z.home, ignore_errors=True)


if __name__ == "__main__":
    main()
