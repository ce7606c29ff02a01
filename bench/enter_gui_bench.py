#!/usr/bin/env python3
"""The group-entry benchmark of the real window: zaf under Xvfb reads a group of 200,000 unread
articles on the private INN instance (Return on its line in newsgroup mode, the index sorted by
thread, so that the same headers are fetched as in enter_200k), and the time from the key press
until the window answers with the group's index shown (its first lines read back with the
pointer, as the tests read a list) is measured.  The floor is enter_200k's zaf time of the same
run (entering the group and formatting its index lines without a window), given on the command
line.  Also reports the window's peak resident set size while it shows the index.

Run inside an xharness session (bench/run does):
    xharness session -- bench/enter_gui_bench.py ZAF INN_DIR GROUP FLOOR_SECONDS [rounds]
(INN_DIR: the instance's directory, tests/inn/inn-instance).
Output: "enter_200k_window ratio floor_seconds zaf_seconds" (best of the rounds), then
"peak_rss_kb zaf_window_200k KILOBYTES".
"""

import os
import shutil
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "gui"))
import zafgui  # noqa: E402
import article_kit  # noqa: E402


class Server:
    """The running INN instance of INN_DIR."""

    def __init__(self, directory):
        self.dir = directory
        with open(os.path.join(directory, "port")) as f:
            self.port = int(f.read().strip())

    def active(self):
        return zafgui.Inn.active(self)


def peak_rss_kb(pid):
    with open("/proc/%s/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def one_round(server, group):
    # Every group of the server in the .newsrc, so that none is new; only GROUP subscribed.
    newsrc = article_kit.newsrc_for(server, {group: ":"})
    # No prefetch: the group would be set up in the background before Return is pressed.
    z = article_kit.ArticleZaf(server, newsrc=newsrc,
                                    resources=["Zaf.sortedSubjects: thread",
                                               "Zaf.prefetchMax: -1"])
    try:
        z.start()
        z.wait_list(lambda l: any(group in x for x in l), timeout=120, what="the group's line")
        z.click_line(0)
        time.sleep(1.0)
        start = time.time()
        z.key("Return")
        zafgui.wait_for(z.in_article_mode, timeout=600, step=0.02, what="article mode")
        # The window answers a selection of the index's first line only when the command is
        # over: the index is shown.  The line is selected once and the cut buffer watched.
        zafgui.clear_cut_buffer()
        z.click_index_line(0, "1")
        z.click_index_line(0, "3")
        zafgui.wait_for(lambda: zafgui.cut_buffer(), timeout=600, step=0.005, what="the index")
        elapsed = time.time() - start
        return elapsed, peak_rss_kb(z.pid)
    finally:
        z.kill()
        shutil.rmtree(z.home, ignore_errors=True)


def main():
    zafgui.ZAF = os.path.abspath(sys.argv[1])
    zafgui.XHARNESS = zafgui.XHARNESS or os.path.join(here, "..", "tests", "gui", "xharness")
    directory, group, floor = sys.argv[2], sys.argv[3], float(sys.argv[4])
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    results = [one_round(Server(directory), group) for _ in range(rounds)]
    best = min(r[0] for r in results)
    print("enter_200k_window %.2f %.3f %.3f" % (best / floor, floor, best))
    print("peak_rss_kb zaf_window_200k %d" % max(r[1] for r in results))


if __name__ == "__main__":
    main()
