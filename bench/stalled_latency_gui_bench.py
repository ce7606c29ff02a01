#!/usr/bin/env python3
"""The key-press latency of the real window while a background fetch is stalled: zaf under
Xvfb reads zaf.test.big (thousands of articles) through the test world's hostile relay
(zafgui.HostileRelay) in front of the private INN instance.  Showing the first article starts
the fetch ahead of the next one, and the relay trickles that article's answer one byte every
200 ms, so the fetch waits for the server all the time the keys are pressed.  "Down" and "Up"
are pressed in turn (the index cursor moves each time); the delay of each press is the time
from sending it until the window answers a request for its selection sent right after it (the
window handles its events in order, so the answer comes once the key's command, with its
redraw, is done).  The same run without the trickle, through the same relay, is the floor.

Run inside an xharness session (bench/run does):
    xharness session -- bench/stalled_latency_gui_bench.py ZAF INN_DIR [presses]
Output, one line each:
    key_latency_stalled median_ms worst_ms presses
    key_latency_idle median_ms worst_ms presses
"""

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
from latency_gui_bench import Probe, key_delays  # noqa: E402

GROUP = "zaf.test.big"


def one_run(server, presses, stalled):
    # The second ARTICLE is the fetch ahead of the article after the one shown.
    rules = [dict(mode="trickle", on="ARTICLE *", nth=2, every_ms=200)] if stalled else []
    relay = zafgui.HostileRelay(server.port, rules=rules)
    newsrc = article_kit.newsrc_for(server, {GROUP: ":"})
    # Articles are fetched ahead from a server found fast enough: any speed is here.
    z = article_kit.ArticleZaf(relay, newsrc=newsrc, resources=["Zaf.prefetchMax: -1",
                                                                    "Zaf.prefetchMinSpeed: 0"])
    try:
        z.start()
        z.wait_list(lambda l: any(GROUP in x for x in l), timeout=120, what="the group's line")
        z.click_line(0)
        z.key("Return")
        zafgui.wait_for(z.in_article_mode, timeout=60, what="article mode")
        if stalled:
            zafgui.wait_for(lambda: sum(1 for l in relay.lines() if l.startswith("ARTICLE ")) >= 2,
                            timeout=30, what="the fetch ahead")
        else:
            time.sleep(2)
        # The pointer over the index: the probe's extending click lands there.
        w = z.index_view()
        a = zafgui.attributes(w)
        ox, oy = zafgui.origin_in(w, z.window)
        zafgui.xdotool("mousemove", "--window", str(z.window), str(ox + a.width - 60),
                       str(oy + a.height // 2))
        delays = key_delays(Probe(), presses, ("Down", "Up"), 0.05)
        if not z.alive():
            raise SystemExit("stalled_latency_gui_bench: zaf ended")
        if stalled and relay.connections() != 1:
            raise SystemExit("stalled_latency_gui_bench: the stalled fetch was given up")
        return statistics.median(delays) * 1000, max(delays) * 1000
    finally:
        z.kill()
        relay.stop()
        shutil.rmtree(z.home, ignore_errors=True)


def main():
    zafgui.ZAF = os.path.abspath(sys.argv[1])
    zafgui.XHARNESS = zafgui.XHARNESS or os.path.join(here, "..", "tests", "gui", "xharness")
    server = Server(sys.argv[2])
    presses = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    for name, stalled in (("key_latency_stalled", True), ("key_latency_idle", False)):
        median, worst = one_run(server, presses, stalled)
        print("%s %.1f %.1f %d" % (name, median, worst, presses))


if __name__ == "__main__":
    main()
