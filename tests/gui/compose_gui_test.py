#!/usr/bin/env python3
"""Compositions of the real zaf, under Xvfb, against a private INN instance: the composition
window typed into as a person types, the external editor as a script, the mailer as a capture
script (never a real mailer).

Run inside an xharness session with one test name, e.g.
    xharness session -- compose_gui_test.py Compose.test_post_typed_in_the_window
"""

import os
import re
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import (COMPOSE_RESOURCES, NEW_BUTTONS, Composing, WindowTest, Zaf,  # noqa: E402
                    attributes, children, fetch_article, mapped_children, pointer_into, wait_for,
                    wait_idle, write_script, xdotool, xh, child_pids)
from zafgui import read_text as read  # noqa: E402

STATES = {"zaf.test.alpha": ": 1-2", "zaf.sample.discuss": ":"}

def newsrc_for(inn):
    return "".join(name + STATES.get(name, "!") + "\n" for name in sorted(inn.active()))




class Compose(Composing, WindowTest):
    inn_options = ("--sample",)

    def start(self, resources=(), home=None):
        resources = COMPOSE_RESOURCES + list(resources)
        return self.started(Zaf(self.inn, newsrc=newsrc_for(self.inn), resources=resources,
                                home=home), listed=True)

    def main_key(self, z, *keys):
        return z.key_and_wait(*keys)

    def answer_dialog(self, label_index):
        """Presses a button of the dialog that is up, by its place in the row."""
        win = int(wait_for(lambda: xh("wait-window", "--name", "^ZAF: ", "--timeout", "10",
                                      check=False), what="dialog"))
        dialog = mapped_children(win)[0][0]
        buttons = [w for w in children(dialog) if attributes(w).map_state == 2 and
                   attributes(w).height < 40 and attributes(w).y > 10]
        buttons.sort(key=lambda w: attributes(w).x)
        self.click(win, buttons[label_index])

    # ---- tests ----

    def test_post_typed_in_the_window_reaches_the_server(self):
        z = self.start()
        self.main_key(z, "P")
        win = self.composition()
        self.assertEqual(len(self.buttons(win)), len(NEW_BUTTONS))
        # The insertion point is on the empty Newsgroups line.
        self.type_into(win, "zaf.test.alpha", ("key", "ctrl+n", "ctrl+e"),
                       "Typed in the composition window",
                       ("key", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+n"),
                       "A line typed as a person types.\n")
        z.screenshot(os.path.join(z.home, "composition.png"), window=str(win))
        # A pending composition keeps the program from quitting.
        self.assertTrue(self.main_key(z, "q"), "quit with a composition pending")
        self.assertTrue(z.alive())
        self.press(win, "compSend")
        self.no_composition()
        article = fetch_article(self.inn.port, "zaf.test.alpha", "Typed in the composition window")
        self.assertIsNotNone(article)
        head, body = article.split("\n\n", 1)
        self.assertIn("\nNewsgroups: zaf.test.alpha\n", "\n" + head + "\n")
        self.assertRegex(head, r"(?m)^From: \S+@\S+ \(.*\)$")
        self.assertIn("A line typed as a person types.", body)
        self.main_key(z, "q")
        self.assertEqual(z.wait_exit(), "exit 0")

    def test_a_posting_the_server_refuses_stays_open_and_is_kept(self):
        # The server refuses an article whose Message-ID it has already.
        article = "From: tester@zaf.test\nNewsgroups: zaf.test.alpha\nSubject: first\n\nx\n"
        msgid = self.inn.post_article(article)
        self.assertTrue(msgid.startswith("<"))
        z = self.start()
        self.main_key(z, "P")
        win = self.composition()
        self.type_into(win, "zaf.test.alpha", ("key", "ctrl+n", "ctrl+e"), "Refused by the server",
                       ("key", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+e", "Return"),
                       "Message-ID: " + msgid, ("key", "ctrl+n", "ctrl+n"), "Not lost.\n")
        self.press(win, "compSend")
        dead_letter = os.path.join(z.home, "dead.letter")
        dead = wait_for(lambda: os.path.exists(dead_letter) and read(dead_letter),
                        what="dead letter")
        self.assertRegex(dead, r"(?m)^Subject: Refused by the server$")
        self.assertIn("Not lost.", dead)
        # The window is still there, with the text.
        wait_idle()
        self.assertEqual(self.composition("2"), win)
        self.assertIsNone(fetch_article(self.inn.port, "zaf.test.alpha", "Refused by the server",
                                        timeout=2))

    def test_mail_goes_to_the_mailer_and_an_abort_keeps_a_dead_letter(self):
        home = "/tmp/zgui-home.compose-%d" % os.getpid()
        os.makedirs(home, exist_ok=True)
        captured = os.path.join(home, "mailed")
        mailer = write_script(os.path.join(home, "mailer"), 'cat >> "%s"\n' % captured)
        z = self.start(resources=["Zaf.mailer: " + mailer], home=home)
        self.main_key(z, "m")
        win = self.composition()
        included = os.path.join(home, "included")
        with open(included, "w") as f:
            f.write("A line from an included file.\n")
        self.type_into(win, "someone@example.invalid", ("key", "ctrl+n", "ctrl+e"),
                       "Mailed from the window", ("key", "ctrl+n", "ctrl+n"),
                       "The mail body.\n", ("key", "alt+o"))
        # The include-file dialog pops up over the pointer; Return is its "Do it".
        wait_for(lambda: xh("wait-window", "--name", "^ZAF: File Name", "--timeout", "1",
                            check=False), what="include dialog")
        xdotool("type", "--delay", "20", included)
        xdotool("key", "Return")
        wait_idle()
        self.type_into(win, ("key", "alt+s"))
        self.no_composition()
        mailed = wait_for(lambda: os.path.exists(captured) and read(captured),
                          what="mail captured")
        self.assertRegex(mailed, r"(?m)^To: someone@example.invalid$")
        self.assertRegex(mailed, r"(?m)^Subject: Mailed from the window$")
        self.assertIn("The mail body.\nA line from an included file.\n", mailed)
        # A gripe, then a second composition is refused while it is open; aborting it keeps
        # the text in the dead-letter file.
        self.main_key(z, "G")
        win = self.composition()
        self.main_key(z, "P")
        self.assertEqual(len(xh("wait-window", "--name", "^ZAF Composition$", "--timeout", "1",
                                "--all", check=False).split()), 1)
        self.press(win, "compAbort")
        self.no_composition()
        dead = wait_for(lambda: os.path.exists(os.path.join(home, "dead.letter")) and
                        read(os.path.join(home, "dead.letter")), what="dead letter")
        self.assertRegex(dead, r"(?m)^Subject: GRIPE about ZAF ")
        self.assertTrue(dead.startswith("From "))
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(home, "dead.letter")).st_mode), 0o600)

    def test_each_failing_check_keeps_the_composition_with_its_message(self):
        """Every check of sending that fails, in the real window: its message in the
        Information window or its question as a dialog (answered to go back to the text), the
        composition still open, nothing posted or mailed, and the text still whole (the abort
        that follows puts it into the dead-letter file)."""
        home = "/tmp/zgui-home.checks-%d" % os.getpid()
        os.makedirs(home, exist_ok=True)
        captured = os.path.join(home, "mailed")
        mailer = write_script(os.path.join(home, "mailer"), 'cat >> "%s"\n' % captured)
        # The address check refuses addresses with "bad" in them (it gets "--" and the address).
        verifier = write_script(os.path.join(home, "verify"),
                                'case "$2" in *bad*) exit 1;; esac\nexit 0\n')
        z = self.start(resources=["Zaf.mailer: " + mailer, "Zaf.verifyFromCommand: " + verifier,
                                  "Zaf.warnings.posting.crossPost: 3",
                                  "Zaf.warnings.posting.followupTo: 2"], home=home)
        before = self.inn.active()
        down = ("key", "ctrl+n", "ctrl+e")
        # From the Subject line of a new article to its body (lines from the Subject line on:
        # Distribution, Followup-To, Organization, Keywords, the empty line, the body).
        body = ("key",) + ("ctrl+n",) * 6
        three = "zaf.test.alpha,zaf.sample.discuss,zaf.sample.announce"
        # (what, key that starts it, steps from the insertion point (the end of the empty
        # Newsgroups or To line), message or dialog title, dialog button that goes back to the
        # text, or the key that presses it ("edit" and "Re-edit" are the defaults: Return, and
        # Escape, which presses the answer that does not confirm), a text the kept composition
        # holds).  The text widget indents a new line as the
        # one before it: a BackSpace takes that away.
        cases = [
            ("no Newsgroups", "P",
             [("key", "ctrl+a", "ctrl+k", "ctrl+k", "ctrl+e"), "Check A", body, "Body A.\n"],
             "The Newsgroups field is missing in your message!", None, "Check A"),
            ("no Subject", "P",
             ["zaf.test.alpha", ("key", "ctrl+n", "ctrl+a", "ctrl+k", "ctrl+k"),
              ("key",) + ("ctrl+n",) * 5, "Body B.\n"],
             "The Subject field is missing in your message!", None, "Body B."),
            ("empty Subject", "P",
             ["zaf.test.alpha", ("key",) + ("ctrl+n",) * 7, "Body C.\n"],
             "The Subject field in your message is empty!", None, "Body C."),
            ("a header line that is no field", "P",
             ["zaf.test.alpha", down, "Check D", ("key",) + ("ctrl+n",) * 4 + ("ctrl+e", "Return"),
              "Not a header line", ("key", "ctrl+n", "ctrl+n"), "Body D.\n"],
             "Bad header line `Not a header line' in your message.", None, "Check D"),
            ("no body", "P", ["zaf.test.alpha", down, "Check E"],
             "Your message has no body, or the blank line after the header is missing.", None,
             "Check E"),
            ("only included text", "P",
             ["zaf.test.alpha", down, "Check F", body,
              "In article <x@example.invalid>,\n someone writes:\n", ("key", "BackSpace"),
              "|> Only quoted.\n"],
             "ZAF: Message appears to contain only", "Escape", "Check F"),
            ("too many groups", "P", [three, down, "Check G", body, "Body G.\n"],
             "ZAF: The `Newsgroups' line of your message contains 3 newsgroups.", "Return",
             "Check G"),
            ("groups without a Followup-To", "P",
             ["zaf.test.alpha,zaf.sample.discuss", down, "Check H", body, "Body H.\n"],
             "ZAF: The `Newsgroups' line of your message contains 2 newsgroups.", 1, "Check H"),
            ("a From address the check refuses", "P",
             [("key", "ctrl+p", "ctrl+p", "ctrl+a", "ctrl+k"), "From: bad@example.invalid",
              ("key", "ctrl+n", "ctrl+n", "ctrl+e"), "zaf.test.alpha", down, "Check I", body,
              "Body I.\n"],
             "Bad `From' address `bad@example.invalid'.", None, "Check I"),
            ("no postable group", "P", ["zaf.no.such.group", down, "Check J", body, "Body J.\n"],
             "No postable newsgroups in `Newsgroups' line.", None, "Check J"),
            ("a mail with a header line that is no field", "m",
             ["someone@example.invalid", down, "Check K", ("key", "Return"), "To whom it may",
              ("key", "ctrl+n", "ctrl+n"), "Body K.\n"],
             "Bad header line `To whom it may' in your message.", None, "Check K"),
        ]
        dead_letter = os.path.join(home, "dead.letter")
        for what, key, steps, shown, button, kept in cases:
            with self.subTest(what):
                seen = self.information()
                self.main_key(z, key)
                win = self.composition()
                self.type_into(win, *steps)
                self.type_into(win, ("key", "alt+s"))
                if button is None:
                    wait_for(lambda: shown in self.information()[len(seen):],
                             what="message of " + what)
                else:
                    title = "^" + re.escape(shown)
                    dialog = int(wait_for(lambda: xh("wait-window", "--name", title,
                                                     "--timeout", "10", check=False),
                                          what="question of " + what))
                    if button in ("Escape", "Return"):
                        pointer_into(dialog)
                        xdotool("key", button)
                    else:
                        inner = mapped_children(dialog)[0][0]
                        row = [w for w in children(inner) if attributes(w).map_state == 2]
                        low = max(attributes(w).y for w in row)
                        row = sorted((w for w in row if attributes(w).y == low),
                                     key=lambda w: attributes(w).x)
                        self.click(dialog, row[button])
                wait_idle()
                self.assertEqual(self.composition("2"), win, what)
                # The abort keeps the text: the dead letter gets it whole.
                size = os.path.getsize(dead_letter) if os.path.exists(dead_letter) else 0
                self.type_into(win, ("key", "alt+a"))
                self.no_composition()
                dead = wait_for(lambda: os.path.exists(dead_letter) and
                                os.path.getsize(dead_letter) > size and read(dead_letter)[size:],
                                what="dead letter of " + what)
                self.assertIn(kept, dead, what)
        # Nothing reached the server or the mailer.
        time.sleep(1)  # nothing may reach the server or the mailer late: a person's wait
        self.assertEqual(self.inn.active(), before)
        self.assertFalse(os.path.exists(captured))

    def editor_home(self, name):
        """The home directory /tmp/zgui-home.NAME-PID, made."""
        home = "/tmp/zgui-home.%s-%d" % (name, os.getpid())
        os.makedirs(home, exist_ok=True)
        return home

    def start_editing(self, home, script, arguments=""):
        """zaf in `home` whose editorCommand is the shell script `script` (with `arguments`)."""
        editor = write_script(os.path.join(home, "editor"), script)
        return self.start(resources=["Zaf.editorCommand: " + editor + arguments], home=home)

    def test_external_editor_edits_and_the_question_sends(self):
        home = self.editor_home("editor")
        args = os.path.join(home, "editor-args")
        z = self.start_editing(home, (
            'printf "%%s\\n" "$@" > "%s"\n'
            'sed -i -e "s/^Newsgroups: $/Newsgroups: zaf.test.alpha/" '
            '-e "s/^Subject: $/Subject: Written in the editor/" "$1"\n'
            'printf "The editor wrote this.\\n" >> "$1"\n') % args, " %s %D")
        self.main_key(z, "P")
        # The question after the editor: Abort, Re-edit, Yes.
        self.answer_dialog(2)
        article = fetch_article(self.inn.port, "zaf.test.alpha", "Written in the editor")
        self.assertIsNotNone(article)
        self.assertIn("The editor wrote this.", article)
        given = read(args).split("\n")
        self.assertTrue(given[0].startswith(home) and "zaf" in os.path.basename(given[0]))
        self.assertEqual(given[1], os.environ["DISPLAY"])
        # The file is gone after sending.
        self.assertFalse(os.path.exists(given[0]))
        z.kill()

    def test_editor_without_a_change_and_exit_while_editing(self):
        home = self.editor_home("nochange")
        flag = os.path.join(home, "go-on")
        # First run: leaves at once without touching the file (the same second).  Second run:
        # writes a body, then waits for the test (or for the end of its home: nothing of the
        # test may stay running).
        z = self.start_editing(home, (
            'if [ -e "%s.first" ]; then printf "Kept while zaf ends.\\n" >> "$1";\n'
            '  while [ ! -e "%s" ] && [ -d "%s" ]; do sleep 0.1; done; fi\n'
            'touch "%s.first"\n') % (flag, flag, home, flag))
        self.main_key(z, "m")
        # The first editor has ended once the program has reaped it.
        wait_for(lambda: os.path.exists(flag + ".first") and not child_pids(z.pid),
                 what="the first editor ended")
        z.wait_idle()
        # "No change": the composition is closed, nothing is kept, the program may quit.
        self.assertFalse(os.path.exists(os.path.join(home, "dead.letter")))
        self.main_key(z, "m")
        wait_for(lambda: child_pids(z.pid), what="the second editor running")
        self.assertTrue(self.main_key(z, "q"), "quit while the editor runs")
        self.assertTrue(z.alive(), "quit while the editor runs")
        # The signal's exit message waits for a click; the text is saved before it shows.
        xh("signal", z.pid, "TERM")
        dead = wait_for(lambda: os.path.exists(os.path.join(home, "dead.letter")) and
                        read(os.path.join(home, "dead.letter")), what="dead letter")
        self.assertIn("Kept while zaf ends.", dead)
        open(flag, "w").close()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
