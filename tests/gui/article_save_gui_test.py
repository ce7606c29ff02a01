#!/usr/bin/env python3
"""Saving from article mode of the real zaf, under Xvfb, against a private INN instance: the
save dialog's targets (files, mailboxes, MH folders, RMAIL files, pipes), printing, the marks
of the lines saved, pipes that fail or wait, and Escape on the dialogs.

Run inside an xharness session with one test name, e.g.
    xharness session -- article_save_gui_test.py ArticleSave.test_save_and_print_mark_the_lines
"""

import os
import re
import signal
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from article_kit import (ALL_SHOWN, ArticleTest, capture_script, compose_home,  # noqa: E402
                         process_state, read, read_bytes)
from zafgui import (child_pids, fetch_article, newsrc_groups, pointer_into,  # noqa: E402
                    raw_articles, wait_for, wait_idle, xdotool, xh)


class ArticleSave(ArticleTest):
    def test_escape_answers_the_dialogs_of_article_mode(self):
        home = compose_home("artescape")
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.confirm: artCatchUp artFedUp artUnsub",))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        heads = z.index_heads()
        # The text dialogs (the save prompt names every kind of target) and the confirmations.
        dialogs = [("s", "ZAF: FileName, |Command, +FolderName, or @FolderName"),
                   ("bar", "ZAF: FileName, |Command, +FolderName, or @FolderName"),
                   ("g", "ZAF: Article Number"), ("slash", "ZAF: Regular Expression"),
                   ("c", "ZAF: OK to Catchup"), ("alt+c", "ZAF: Are you sure"),
                   ("U", "ZAF: OK to unsubscribe")]
        for key, title in dialogs:
            z.key(key)
            dialog = self.dialog()
            self.assertEqual(xh("title", str(dialog)), title)
            pointer_into(dialog)
            xdotool("key", "Escape")
            wait_for(lambda: not xh("wait-window", "--name", "^ZAF: ", "--timeout", "0.2",
                                    check=False), what="%s answered by Escape" % title)
        # Nothing was saved, caught up, left or unsubscribed.
        self.assertTrue(z.in_article_mode())
        self.assertEqual(z.index_heads(), heads)
        news = os.path.join(home, "News")
        self.assertEqual(os.listdir(news) if os.path.isdir(news) else [], [])
        self.quit_from_article_mode(z)
        groups = {name: subscribed for name, subscribed, _ in newsrc_groups(z.read_newsrc())}
        self.assertTrue(groups["zaf.test.alpha"])

    def test_save_and_print_mark_the_lines(self):
        home = compose_home("artsave")
        printer, printed = capture_script(home, "printer")
        saved = os.path.join(home, "News")  # the default saveDir, ~/News
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.printCommand: " + printer,))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        # A first save: the dialog then offers its text, selected (the X selection), and the
        # lines selected before the next save are still the ones it saves.
        z.click_index_line(4)
        z.key("s")
        self.answer("first")
        wait_for(lambda: any("first" in names for _, _, names in os.walk(saved)),
                 what="the first save")
        # Three lines selected, saved as ~/News/art.%d: one file per article, "S" on each line.
        z.click_index_line(0)
        z.click_index_line(2, "3")
        z.key("s")
        self.answer("~/News/art.%d")
        files = {}
        for root, _, names in os.walk(saved):
            for name in names:
                with open(os.path.join(root, name)) as f:
                    files[name] = f.read()
        self.assertEqual(sorted(files), ["art.1", "art.2", "art.3", "first"])
        self.assertIn("Message-ID: <zaf-nolines-1@zaf.test>", files["first"])
        for n in (1, 2, 3):
            self.assertIn("Message-ID: <zaf-thread-%d@zaf.test>" % n, files["art.%d" % n])
        # The fourth line printed through the print command: "P".
        z.click_index_line(3)
        z.key("P")
        text = wait_for(lambda: os.path.exists(printed) and read(printed), what="print")
        self.assertIn("Message-ID: <zaf-thread-4@zaf.test>", text)
        self.assertNotIn("Message-ID: <zaf-thread-1@", text)
        # "P" once the print command has ended.
        self.wait_marks(z, ["+S1", " S2", " S3", " P4", " S5"], "the marks of the saved lines")

    def post_with_id(self, group, message_id, subject, body):
        article = ("From: tester@zaf.test\nNewsgroups: %s\nSubject: %s\nMessage-ID: <%s>\n\n%s"
                   % (group, subject, message_id, body))
        self.inn.post_article(article)

    def test_mailboxes_mh_folders_rmail_files_and_pipes(self):
        import mailbox
        group = "zaf.test.save"
        self.inn.newgroup(group)
        bodies = {"zaf-save-1": "From the start of a line.\nFrom here too\nlast line\n",
                  "zaf-save-2": "Second article.\n"}
        for n, (mid, body) in enumerate(sorted(bodies.items()), 1):
            self.post_with_id(group, mid + "@zaf.test", "Save %d" % n, body)
        wait_for(lambda: self.inn.active().get(group, (0, 0))[1] == 2, what="both posted")
        home = compose_home("artmail")
        saved = os.path.join(home, "saved")
        mail = os.path.join(home, "Mail")
        os.makedirs(mail)
        # Debian's nmh, with a private profile: the real refile files into the folder.
        with open(os.path.join(home, ".mh_profile"), "w") as f:
            f.write("Path: %s\n" % mail)
        mh_bin = "/usr/bin/mh"
        self.assertTrue(os.access(os.path.join(mh_bin, "refile"), os.X_OK), "nmh's refile")
        z = self.start({group: ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.saveDir: " + saved, "Zaf.saveMode: mailbox,headers,onedir",
            "Zaf.mhPath: " + mh_bin))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-save-1@zaf.test")

        def both():
            z.click_index_line(0)
            z.click_index_line(1, "3")

        def save(text, *answers):
            z.key("w")
            self.dialog()
            xdotool("key", "ctrl+a", "ctrl+k")  # the text of the last save is offered
            self.answer(text)
            for button in answers:
                self.dialog_button(button)
                wait_idle()

        # A mailbox of two messages, read back by Python's mailbox module.
        both()
        save("mbox")
        box = wait_for(lambda: len(mailbox.mbox(os.path.join(saved, "mbox"))) == 2
                       and mailbox.mbox(os.path.join(saved, "mbox")), what="the mailbox")
        got = {m["Message-ID"].strip("<>").split("@")[0]: m for m in box}
        self.assertEqual(sorted(got), sorted(bodies))
        for mid, body in bodies.items():
            self.assertEqual(got[mid]["Newsgroups"], group)
            text = got[mid].get_payload()
            self.assertNotIn("\nFrom ", "\n" + text, "From lines escaped")
            self.assertEqual(re.sub(r"(?m)^>From ", "From ", text).rstrip("\n"),
                             body.rstrip("\n"))
        # The MH folder does not exist: declined ("No"), nothing is made or marked; accepted
        # ("Yes"), it is made private and refile files into it.  Read back as an MH folder.
        z.click_index_line(0)
        save("+lists/zaf", 0)
        self.assertEqual(os.listdir(mail), [])
        z.click_index_line(0)
        save("+lists/zaf", 1)
        zaf = os.path.join(mail, "lists", "zaf")
        wait_for(lambda: os.path.exists(os.path.join(zaf, "1")), what="filed into the new folder")
        self.assertEqual([stat.S_IMODE(os.stat(d).st_mode) for d in (os.path.dirname(zaf), zaf)],
                         [0o700, 0o700])
        z.click_index_line(1)
        save("+lists/zaf")
        # Python's reader wants the sequences file, which refile writes only for a sequence.
        open(os.path.join(zaf, ".mh_sequences"), "w").close()
        folder = mailbox.MH(zaf, create=False)
        wait_for(lambda: len(folder) == 2, what="two messages in the MH folder")
        self.assertEqual(sorted(m["Message-ID"] for m in folder),
                         ["<zaf-save-1@zaf.test>", "<zaf-save-2@zaf.test>"])
        self.assertEqual(sorted(m.get_payload() for m in folder), sorted(bodies.values()))
        # An RMAIL file: created after the question (its second button: "Yes"), then appended to.
        rmail = os.path.join(saved, "RMAIL")
        z.click_index_line(0)
        save("@RMAIL", 1)
        wait_for(lambda: os.path.exists(rmail) and len(mailbox.Babyl(rmail)) == 1,
                 what="the RMAIL file")
        z.click_index_line(1)
        save("@RMAIL")
        wait_for(lambda: len(mailbox.Babyl(rmail)) == 2, what="the RMAIL file appended to")
        self.assertEqual([m["Message-ID"] for m in mailbox.Babyl(rmail)],
                         ["<zaf-save-1@zaf.test>", "<zaf-save-2@zaf.test>"])
        # The reader takes the line break before the 037 as the end of the message.
        self.assertEqual([m.get_payload() + "\n" for m in mailbox.Babyl(rmail)],
                         [bodies["zaf-save-1"], bodies["zaf-save-2"]])
        # The marks stand apart from the number.
        self.assertEqual([l[:4] for l in z.index_lines()[:2]], ["+S 1", " S 2"])
        self.quit_from_article_mode(z)

    def test_pipes_and_failures(self):
        home = compose_home("artpipe")
        count = os.path.join(home, "count")
        mail = os.path.join(home, "Mail")
        os.makedirs(os.path.join(mail, "zaf"))
        with open(os.path.join(home, ".mh_profile"), "w") as f:
            f.write("Path: %s\n" % mail)
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.mhPath: " + os.path.join(home, "no-mh"),))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        # Article 1 through wc -l: the figure is its line count with the whole header.
        # The dialog offers "|" to be continued with the command.
        z.click_index_line(0)
        z.key("bar")
        self.answer(" wc -l > " + count)
        figure = wait_for(lambda: os.path.exists(count) and read(count).strip(), what="wc -l")
        fetched = fetch_article(self.inn.port, "zaf.test.alpha", "Thread root")
        self.assertEqual(int(figure), len(fetched.rstrip("\n").split("\n")))
        # A failing command and a missing refile: no mark on their lines.
        z.click_index_line(1)
        z.key("bar")
        self.answer(" exit 3")
        z.click_index_line(2)
        z.key("w")
        self.dialog()
        xdotool("key", "ctrl+a", "ctrl+k")
        self.answer("+zaf")
        wait_for(lambda: "MH refile `%s/no-mh/refile' could not be started" % home
                 in z.messages(), what="the missing refile reported")
        self.assertEqual(os.listdir(os.path.join(mail, "zaf")), [])
        self.wait_marks(z, ["+S1", "  2", "  3"], "a mark for the pipe that exited with status 0")

    def test_a_pipe_that_waits_leaves_the_window_usable(self):
        # The command takes its article only when the test writes a line into the gate (a FIFO),
        # so it waits as long as the test wants: the window must go on meanwhile.
        home = compose_home("artslowpipe")
        gate = os.path.join(home, "gate")
        if os.path.exists(gate):
            os.unlink(gate)
        os.mkfifo(gate)
        slow = os.path.join(home, "slow")
        with open(slow, "w") as f:
            f.write('#!/bin/sh\necho $$ > "$HOME/slow.$1.pid"\nread go < "$HOME/gate"\n'
                    'cat > "$HOME/slow.$1"\n')
        os.chmod(slow, stat.S_IRWXU)
        printer, printed = capture_script(home, "printer")
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.printCommand: " + printer,))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        articles = raw_articles(self.inn.port, "zaf.test.alpha")

        def started(name):
            pid_file = os.path.join(home, "slow.%s.pid" % name)
            pid = int(wait_for(lambda: os.path.exists(pid_file) and read(pid_file).strip(),
                               what="the command %s started" % name))
            # A test that fails before the gate opens leaves no command waiting on it.
            self.addCleanup(lambda: process_state(pid) in ("S", "R") and
                            os.kill(pid, signal.SIGTERM))
            return pid

        def open_gate():
            def writer():
                try:
                    return os.open(gate, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:  # ENXIO: the command does not read it yet
                    return None
            fd = wait_for(writer, what="the command reading the gate")
            os.write(fd, b"go\n")
            os.close(fd)

        # Article 1 into the waiting command; the window answers keys at once: Down moves the
        # index cursor to article 2, which Return shows.
        z.click_index_line(0)
        z.key("bar")
        self.answer(" $HOME/slow a")
        first = started("a")
        z.key("Down")
        z.key("Return")
        z.wait_shown("zaf-thread-2@zaf.test", "article 2 shown while the pipe waits")
        # A second pipe runs beside the first and is done first: its line gets its mark, the
        # first one's not yet; its ended process is reaped.
        z.click_index_line(2)
        z.key("bar")
        self.answer(" cat > $HOME/second")
        second = os.path.join(home, "second")
        wait_for(lambda: os.path.exists(second) and read_bytes(second) == articles[3],
                 what="article 3 through the second pipe")
        self.wait_marks(z, ["+ 1", "+ 2", " S3"], "the mark of the pipe that ended")
        self.assertEqual(child_pids(z.pid, zombies_only=True), [])
        self.assertIn(process_state(first), ("S", "R"), "the first command waits")
        # The gate opens: the first command takes the whole article, its end is on the info line
        # and its line gets its mark.
        open_gate()
        out = os.path.join(home, "slow.a")
        wait_for(lambda: os.path.exists(out) and read_bytes(out) == articles[1],
                 what="article 1 through the waiting pipe, whole")
        ended = "Command `$HOME/slow a' for article 1 exited with status 0"
        wait_for(lambda: z.info_line_shows(ended), what="the end on the info line")
        z.screenshot(os.path.join(home, "pipe-ended.png"), window="root")
        self.wait_marks(z, ["+S1", "+ 2", " S3"], "the mark of the waiting pipe")
        # Printing goes through the print command the same way.
        z.click_index_line(3)
        z.key("P")
        wait_for(lambda: os.path.exists(printed) and
                 read_bytes(printed) == articles[4], what="article 4 printed")
        self.wait_marks(z, ["+S1", "+ 2", " S3", " P4"], "the mark of the printed line")
        # Quitting while a pipe waits does not wait for it: the command runs on, and still gets
        # its whole article (the program's temporary directory is gone by then).
        z.click_index_line(4)
        z.key("bar")
        self.answer(" $HOME/slow b")
        last = started("b")
        self.quit_from_article_mode(z)
        self.assertIn(process_state(last), ("S", "R"), "the command runs on after the program")
        open_gate()
        out = os.path.join(home, "slow.b")
        wait_for(lambda: os.path.exists(out) and read_bytes(out) == articles[5],
                 what="article 5 through the pipe that outlived the program")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
