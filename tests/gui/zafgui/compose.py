"""The composition window ("ZAF Composition"): the resources a posting needs and its driver."""

from .procs import xh
from .x11 import (attributes, children, clear_cut_buffer, cut_buffer, mapped_children,
                  origin_in, wait_for, wait_idle, xdotool)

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
