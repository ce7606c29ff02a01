#!/usr/bin/env python3
"""A first post on a host whose name has no domain, with the real zaf under Xvfb against a
private INN: zaf runs in a host of its own (a UTS namespace whose name is one of /etc/hosts, so
that its canonical name has no dot either and no name server is asked), with a mail name
without a dot and a resolver configuration without a domain.  The From address check is a small
script, never the machine's mail system.

Run inside an xharness session with one test name, e.g.
    xharness session --size 1280x1024x24 -- post_gui_test.py FirstPost.test_the_domain_dialog
"""

import glob
import os
import re
import shutil
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import (NEW_BUTTONS, Composing, Inn, Zaf, attributes, children,  # noqa: E402
                    fetch_article, mapped_children, wait_for, wait_idle, write_script, xdotool, xh)
from zafgui import read_text as read  # noqa: E402


def host_without_domain():
    """A name of this machine's /etc/hosts without a dot that is the first name of its line,
    "vm" when there is one."""
    names = []
    with open("/etc/hosts") as f:
        for line in f:
            words = line.split("#")[0].split()
            if len(words) >= 2 and "." not in words[1]:
                names.append(words[1])
    if "vm" in names:
        return "vm"
    others = [n for n in names if n != "localhost"]
    return (others or names or ["localhost"])[0]


HOST = host_without_domain()
# zaf in a host of its own: a new UTS namespace named HOST, and none of the variables that name a
# host or a domain.
WRAPPER = ["unshare", "-u", "sh", "-c",
           'hostname "$0" && unset DOMAIN HIDDENHOST HIDDENPATH && exec "$@"', HOST]




class FirstPost(Composing, unittest.TestCase):
    def setUp(self):
        self.inn = Inn("--sample")
        self.home = "/tmp/zgui-home.post-%d" % os.getpid()
        os.makedirs(self.home, exist_ok=True)
        with open(os.path.join(self.home, "mailname"), "w") as f:
            f.write(HOST + "\n")
        with open(os.path.join(self.home, "resolv.conf"), "w") as f:
            f.write("nameserver 127.0.0.1\n")
        self.z = None

    def tearDown(self):
        if os.environ.get("ZAF_KEEP_HOME"):
            xh("screenshot", "root", os.path.join(self.home, "end.png"), check=False)
        if self.z:
            self.z.kill()
        if not os.environ.get("ZAF_KEEP_HOME"):
            shutil.rmtree(self.home, ignore_errors=True)
        self.inn.stop()

    def start(self, check, resources=()):
        resources = ["*Composition.geometry: 600x500+660+0",
                     "Zaf.mailNameFile: " + os.path.join(self.home, "mailname"),
                     "Zaf.resolverConfigFile: " + os.path.join(self.home, "resolv.conf"),
                     "Zaf.verifyFromCommand: " + check] + list(resources)
        newsrc = "".join(name + ":\n" for name in sorted(self.inn.active()))
        self.z = Zaf(self.inn, newsrc=newsrc, resources=resources, home=self.home,
                     wrapper=WRAPPER)
        self.z.start()
        self.z.wait_list(lambda l: len(l) >= 1, what="newsgroup list")
        return self.z

    def main_key(self, *keys):
        self.z.key_and_wait(*keys)

    def dialog(self, title, timeout="10"):
        return int(wait_for(lambda: xh("wait-window", "--name", "^" + re.escape(title),
                                       "--timeout", timeout, check=False),
                            what="dialog " + title).split()[0])

    def click_button(self, dialog, index):
        """Presses a button of the dialog's bottom row, by its place from the left."""
        inner = mapped_children(dialog)[0][0]
        row = [w for w in children(inner) if attributes(w).map_state == 2]
        low = max(attributes(w).y for w in row)
        row = sorted((w for w in row if attributes(w).y == low), key=lambda w: attributes(w).x)
        self.click(dialog, row[index])

    def write_article(self, subject, body, from_line=None):
        """The composition of a new article: group, subject, body; `from_line` replaces the
        From line.  Returns the window."""
        win = self.composition()
        steps = []
        if from_line:
            steps += [("key", "ctrl+p", "ctrl+p", "ctrl+a", "ctrl+k"), from_line,
                      ("key", "ctrl+n", "ctrl+n", "ctrl+e")]
        steps += ["zaf.test.alpha", ("key", "ctrl+n", "ctrl+e"), subject,
                  ("key",) + ("ctrl+n",) * 6, body + "\n"]
        self.type_into(win, *steps)
        return win

    def posted_from(self, subject):
        article = fetch_article(self.inn.port, "zaf.test.alpha", subject)
        self.assertIsNotNone(article, subject)
        head = article.split("\n\n", 1)[0]
        found = re.search(r"(?m)^From: (.*)$", head)
        self.assertIsNotNone(found, head)
        return found.group(1)

    # ---- tests ----

    def test_the_domain_dialog_makes_the_first_post_and_the_second_asks_nothing(self):
        z = self.start("/bin/true")
        self.main_key("P")
        ask = self.dialog("ZAF: The host `%s' has no domain" % HOST)
        z.screenshot(os.path.join(self.home, "domain-dialog.png"), window=str(ask))
        self.assertFalse(xh("wait-window", "--name", "^ZAF Composition$", "--timeout", "0.5",
                            check=False))
        # A domain without its leading dot, as a person types it.
        xdotool("type", "--delay", "20", "walk.test")
        xdotool("key", "Return")
        win = self.write_article("First post from a host without a domain", "Hello.")
        self.press(win, "compSend")
        self.no_composition()
        sent_from = self.posted_from("First post from a host without a domain")
        self.assertRegex(sent_from, r"^\S+@%s\.walk\.test \(.*\)$" % re.escape(HOST))
        # Kept in the cache file (the server's own: ".zafcache-127.0.0.1").
        caches = glob.glob(os.path.join(self.home, ".zafcache*"))
        self.assertEqual(len(caches), 1, caches)
        self.assertIn("&mail_domain walk.test\n", read(caches[0]))
        # The second post asks nothing.
        self.main_key("P")
        win = self.write_article("Second post", "Again.")
        self.assertFalse(xh("wait-window", "--name", "^ZAF: The host", "--timeout", "0.5",
                            check=False))
        self.press(win, "compSend")
        self.no_composition()
        self.assertEqual(self.posted_from("Second post"), sent_from)
        self.main_key("q")
        self.assertEqual(z.wait_exit(), "exit 0")

    def test_a_check_that_cannot_decide_offers_to_send_and_a_bad_address_goes_back(self):
        # The check gets "--" and the address: "bad" ones are unknown users (EX_NOUSER), every
        # other one a temporary failure (EX_TEMPFAIL), as a mail system without a network says.
        check = write_script(os.path.join(self.home, "check"),
                             'case "$2" in *bad*) exit 67;; esac\nexit 75\n')
        z = self.start(check, resources=["Zaf.domainName: walk.test"])
        self.main_key("P")
        win = self.write_article("Sent although unchecked", "Checked by nobody.")
        self.press(win, "compSend")
        ask = self.dialog("ZAF: The `From' address")
        z.screenshot(os.path.join(self.home, "check-dialog.png"), window=str(ask))
        self.click_button(ask, 0)  # "send anyway"
        self.no_composition()
        self.assertRegex(self.posted_from("Sent although unchecked"),
                         r"^\S+@%s\.walk\.test \(.*\)$" % re.escape(HOST))
        self.assertIn("exited with status 75", self.information())
        # A definite "bad address" goes back to the text without a question.
        seen = self.information()
        self.main_key("P")
        win = self.write_article("Refused From", "Never posted.",
                                 from_line="From: bad@example.org (Bad)")
        self.press(win, "compSend")
        wait_for(lambda: "Bad `From' address `bad@example.org (Bad)'" in
                 self.information()[len(seen):], what="bad address message")
        self.assertFalse(xh("wait-window", "--name", "^ZAF: The `From' address", "--timeout",
                            "0.5", check=False))
        wait_idle()
        self.assertEqual(self.composition("2"), win)
        self.assertIsNone(fetch_article(self.inn.port, "zaf.test.alpha", "Refused From",
                                        timeout=2))
        self.press(win, "compAbort", NEW_BUTTONS)
        self.no_composition()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
