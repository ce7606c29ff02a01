#!/usr/bin/env python3
"""The all-groups benchmark of the real window: zaf under Xvfb, with every group of the private
INN instance (100,000 extra groups) in its .newsrc, opens all-groups mode from newsgroup mode
(its key), and the time from the key press until the window answers with the list shown (its
first line read back with the pointer, as the tests read a list) is measured.  The key and the
clicks go through the XTEST extension from this process, so that the time measured is the
window's and not that of starting xdotool for each event.  The floor is
formatting the same number of status lines once without a window (startup_bench's
status_lines_100k of the same run), given on the command line.

Run inside an xharness session (bench/run does):
    xharness session -- bench/allmode_gui_bench.py ZAF INN_DIR FLOOR_SECONDS [rounds]
Output: "allgroups_100k_window ratio floor_seconds zaf_seconds" (best of the rounds).
"""

import os
import shutil
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "gui"))
import zafgui  # noqa: E402
import article_kit  # noqa: E402
from enter_gui_bench import Server  # noqa: E402
from latency_gui_bench import Probe  # noqa: E402


def one_round(server):
    newsrc = article_kit.newsrc_for(server, {"zaf.test.alpha": ":"})
    z = zafgui.Zaf(server, newsrc=newsrc)
    try:
        z.start()
        z.wait_list(lambda l: any("zaf.test.alpha" in x for x in l), timeout=120,
                    what="newsgroup mode")
        z.pointer_to_list()
        time.sleep(1.0)
        probe = Probe()
        before = z.frame()[0]
        zafgui.clear_cut_buffer()
        start = time.time()
        probe.key("a")
        zafgui.wait_for(lambda: z.frame()[0] not in (None, before), timeout=600, step=0.001,
                        what="all-groups mode")
        # The window answers a selection of the list's first line only when the command is
        # over: the list is shown.
        view, _ = z.list_view()
        probe.click(view, 120, zafgui.TOP_MARGIN + 2, 1)
        probe.click(view, 120, zafgui.TOP_MARGIN + 2, 3)
        zafgui.wait_for(lambda: zafgui.cut_buffer(), timeout=600, step=0.0005, what="the list")
        return time.time() - start
    finally:
        z.kill()
        shutil.rmtree(z.home, ignore_errors=True)


def main():
    zafgui.ZAF = os.path.abspath(sys.argv[1])
    zafgui.XHARNESS = zafgui.XHARNESS or os.path.join(here, "..", "tests", "gui", "xharness")
    directory, floor = sys.argv[2], float(sys.argv[3])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    best = min(one_round(Server(directory)) for _ in range(rounds))
    print("allgroups_100k_window %.2f %.4f %.4f" % (best / floor, floor, best))


if __name__ == "__main__":
    main()
