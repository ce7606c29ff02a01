"""What the tests of newsgroup mode, all-groups mode, add mode, the background work and the
desktop share (newsgroup_mode_gui_test.py and its neighbours): the button tables, a .newsrc of
the server's groups, the test case of a mode (ModeTest) and newsgroup mode's start
(NewsgroupTest).
"""

import os
import shutil

from zafgui import (WindowTest, Zaf, attributes, children, mapped_children, newsrc_groups,
                    ng_line, origin_in, wait_for, xdotool, xh)

# Button order of newsgroup mode (the default order of its table).
NG_BUTTONS = ["ngQuit", "ngRead", "ngNext", "ngPrev", "ngScroll", "ngScrollBack", "ngCatchUp",
              "ngSubscribe", "ngUnsub", "ngGoto", "ngAllGroups", "ngRescan", "ngGetList",
              "ngPrevGroup", "ngListOld", "ngSelect", "ngMove", "ngExit", "ngCheckPoint",
              "ngGripe", "ngPost", "ngPostAndMail", "ngMail"]
ADD_BUTTONS = ["addQuit", "addIgnoreRest", "addFirst", "addLast", "addAfter", "addUnsub",
               "addIgnore"]


def newsrc_for(inn, states):
    """A .newsrc holding every group of the server (so none is new): `states` maps a group to
    its line's separator and read list (": 1-2", "!"); other groups are unsubscribed."""
    lines = []
    for name in sorted(inn.active()):
        lines.append(name + states.get(name, "!"))
    return "\n".join(lines) + "\n"


def names_of(lines):
    return [l[15:].split(" ")[0] for l in lines]


def all_status(line):
    """(name, status word) of an all-groups line, or None for another kind of line."""
    f = line.split()
    if len(f) == 2 and f[1] in ("subscribed", "unsubscribed", "ignored"):
        return (f[0], f[1])
    return None


class ModeTest(WindowTest):
    inn_options = ("--sample",)

    def zaf(self, **kw):
        return self.started(Zaf(self.inn, **kw))

    def dialog(self):
        return wait_for(lambda: xh("wait-window", "--name", "^ZAF: ", "--timeout", "10",
                                   check=False), what="dialog")

    def dialog_parts(self, z, shot_name):
        """The dialog shown and the widgets of its form from the top, [(attributes, window)];
        its screenshot is kept in ZAF_SHOTS as `shot_name` when that is set."""
        dialog = int(self.dialog())
        shot = os.path.join(z.home, "dialog.png")
        xh("screenshot", str(dialog), shot)
        if os.environ.get("ZAF_SHOTS"):
            shutil.copy(shot, os.path.join(os.environ["ZAF_SHOTS"], shot_name))
        os.unlink(shot)
        form = children(dialog)[0]
        return dialog, sorted(((attributes(w), w) for w in children(form)), key=lambda p: p[0].y)

    def dialog_gone(self, what="dialog gone"):
        wait_for(lambda: not xh("wait-window", "--name", "^ZAF: ", "--timeout", "0.2",
                                check=False), what=what)

    def abort_composition(self, command):
        win = wait_for(lambda: xh("wait-window", "--name", "^ZAF Composition$", "--timeout",
                                  "10", check=False), what="composition of " + command)
        pane = mapped_children(int(win))[0][0]
        box = max(mapped_children(pane), key=lambda k: k[1].y)[0]
        first = min(mapped_children(box), key=lambda k: (k[1].y, k[1].x))[0]
        a = attributes(first)
        ox, oy = origin_in(first, int(win))
        xdotool("mousemove", "--window", win, str(ox + a.width // 2), str(oy + a.height // 2))
        xdotool("click", "1")
        wait_for(lambda: not xh("wait-window", "--name", "^ZAF Composition$", "--timeout",
                                "0.2", check=False), what="composition of %s closed" % command)


class NewsgroupTest(ModeTest):
    """Newsgroup mode with three of the sample groups listed."""

    STATES = {
        "zaf.test.alpha": ": 1-2",
        "zaf.test.gamma": ": 1-6",
        "zaf.test.big": ": 1-4990",
        "zaf.sample.discuss": ":",
        "zaf.test.empty": ":",
    }

    def start(self, resources=()):
        self.newsrc = newsrc_for(self.inn, self.STATES)
        # The domain lets the composition commands open their window.
        resources = ["Zaf.domainName: .zaf.test"] + list(resources)
        z = self.zaf(newsrc=self.newsrc, resources=resources)
        z.wait_list(lambda l: len(l) == 3, what="three groups")
        return z

    def expected(self, w):
        """The lines of the start-up list: the subscribed groups with unread news, in .newsrc
        order, as the newsgroup-mode list lays them out."""
        a = self.inn.active()
        read = {"zaf.test.alpha": 2, "zaf.test.big": 4990}
        rows = []
        for name, subscribed, _ in newsrc_groups(self.newsrc):
            if not subscribed:
                continue
            first, last = a[name]
            available = max(0, last - first + 1)
            unread = available - read.get(name, available if name == "zaf.test.gamma" else 0)
            if unread > 0:
                rows.append(ng_line(name, unread, available, w))
        return rows
