#!/usr/bin/env python3
"""The bad-.newsrc benchmark: the real zaf under Xvfb starts with a .newsrc of 160,000 lines it
cannot parse (each one a message for the Information window) besides its ten good groups, and
the time from the launch until the window answers (the newsgroup list read back with the
pointer, as zafgui.Zaf.read_list does) is measured.  The floor is the same start with the same
good groups and no bad lines.

Run inside an xharness session (bench/run does):
    xharness session -- bench/bad_newsrc_gui_bench.py ZAF [rounds] [bad_lines]
Output: "bad_newsrc_160k ratio floor_seconds zaf_seconds" (best of the rounds).
"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
import zafgui  # noqa: E402

GROUPS = [("zaf.bench.g%d" % i, 20, 1, "y") for i in range(10)]


def newsrc(bad_lines):
    good = "".join("%s: 1-10\n" % g[0] for g in GROUPS)
    bad = "".join("bad.line%06d 1-5\n" % i for i in range(bad_lines))
    return good + bad


def time_to_answer(server, text):
    z = zafgui.Zaf(server, newsrc=text)
    start = time.time()
    try:
        z.start()
        z.wait_list(lambda lines: any("zaf.bench.g9" in l for l in lines), timeout=600,
                    what="the newsgroup list")
        return time.time() - start
    finally:
        z.kill()
        shutil.rmtree(z.home, ignore_errors=True)


def main():
    zafgui.ZAF = os.path.abspath(sys.argv[1])
    zafgui.XHARNESS = zafgui.XHARNESS or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui", "xharness")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    bad_lines = int(sys.argv[3]) if len(sys.argv) > 3 else 160000
    server = zafgui.LoopbackServer(GROUPS)
    floor = min(time_to_answer(server, newsrc(0)) for _ in range(rounds))
    measured = min(time_to_answer(server, newsrc(bad_lines)) for _ in range(rounds))
    server.stop()
    print("bad_newsrc_%dk %.2f %.3f %.3f" % (bad_lines // 1000, measured / floor, floor, measured))


if __name__ == "__main__":
    main()
