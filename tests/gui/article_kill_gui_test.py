#!/usr/bin/env python3
"""Killing in article mode of the real zaf, under Xvfb, against a private INN instance: the
kill commands and keys for the session, the group's and the global kill file, and the kill
files applied on entering a group.

Run inside an xharness session with one test name, e.g.
    xharness session -- article_kill_gui_test.py ArticleKill.test_kill_keys_for_the_session_the_author_and_the_thread
"""

import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from article_kit import (ART_BUTTONS, ALL_SHOWN, ArticleTest, alpha_heads,  # noqa: E402
                         compose_home, message_lines, read)
from zafgui import wait_for  # noqa: E402


class ArticleKill(ArticleTest):
    def kill_in_alpha(self, steps):
        """Reads zaf.test.alpha from its article 1 and gives the kill commands of `steps`, each
        (index line to click first or None, key or button command, Message-ID of the article
        then shown or None when the group is left, the index's heads then or None); returns
        the zaf and its News directory once the group is left."""
        z = self.start({"zaf.test.alpha": ":"},
                       resources=ALL_SHOWN + ("Zaf.stayInArticleMode: off",))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        for line, command, shown, heads in steps:
            if line is not None:
                z.click_index_line(line)
            if command in ART_BUTTONS:
                z.click_window(z.upper_buttons()[ART_BUTTONS.index(command)])
            else:
                z.key(command)
            if shown:
                z.wait_shown(shown, "the next unread article after " + command)
            else:
                wait_for(lambda: not z.in_article_mode(), what="nothing left to read")
            if heads:
                self.assertEqual(z.index_heads(), heads)
        return z, os.path.join(z.home, "News")

    def quit_with_alpha_read(self, z):
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        self.assertEqual(self.newsrc_changes(z), {"zaf.test.alpha": "1-7"})

    def test_kill_commands_mark_articles_read_and_store_entries_by_scope(self):
        # K (Shift: the group's kill file) on article 1 kills the four "Thread root" articles;
        # Control-k on article 5 kills its subject for every group; the button (no modifier)
        # kills Alice's articles 6 and 7 for this session only, which leaves the group.
        z, news = self.kill_in_alpha([
            (None, "K", "zaf-nolines-1@zaf.test", alpha_heads(1, 2, 3, 4, 5)),
            (4, "ctrl+k", "zaf-dot-1@zaf.test", None),
            (None, "artKillAuthor", None, None)])
        local = read(os.path.join(news, "zaf", "test", "alpha", "KILL"))
        global_ = read(os.path.join(news, "KILL"))
        self.assertRegex(local, r"(?m)^/\^Subject: \.\*Thread root/[^\n]*:j$")
        self.assertRegex(global_, r"(?m)^/\^Subject: \.\*No Lines header/[^\n]*:j$")
        self.assertEqual(len(local.splitlines()) + len(global_.splitlines()), 2)
        self.assertNotIn("From", local + global_)
        self.quit_with_alpha_read(z)

    def test_kill_keys_for_the_session_the_author_and_the_thread(self):
        # T on article 1 (Shift: the group's kill file): 1 starts the thread, so its own
        # Message-ID is looked for in the References of 2, 3 and 4; k on 5 kills its subject for
        # this session only; A on 6 kills Alice's articles (1, 5, 6, 7) locally, which leaves
        # the group.
        z, news = self.kill_in_alpha([
            (None, "T", "zaf-nolines-1@zaf.test", alpha_heads(1, 2, 3, 4, 5)),
            (4, "k", "zaf-dot-1@zaf.test", alpha_heads(1, 2, 3, 4, 5, 6)),
            (5, "A", None, None)])
        self.assertEqual(read(os.path.join(news, "zaf", "test", "alpha", "KILL")),
                         "/^References: .*<zaf-thread-1@zaf\\.test>/h:j\n"
                         "/^From: .*Alice <alice@zaf\\.test>/h:j\n")
        self.assertFalse(os.path.exists(os.path.join(news, "KILL")))
        self.quit_with_alpha_read(z)

    # ---- kill files applied on entering a group ----

    # zaf.test.big, threads of ten: "Big thread t" is 10t+1, its follow-ups 10t+2.. "Re: Big
    # thread t" with References of the root and the parent; article k is by "Poster k%7".  4961
    # to 5000 are unread; the local file was applied up to 4965 (THRU), so 4966 to 5000 are
    # looked at.
    KILL_LOCAL = ("THRU 4965\n"
                  "# zaf.test.big: comments stay as they are\n"
                  "\n"
                  "  & so do blank lines and ampersands\n"
                  "/Big thread 496$/:j\n"
                  "/^Message-ID: <zaf-big-4972@/ht30u1700000000:j\n"
                  "/No such subject/t1u1700000000:j\n"
                  "/unterminated\n"
                  "/^Message-ID: <zaf-big-4975@/h:t\n"
                  "/^Message-ID: <zaf-big-4985@/h:T\n"
                  "/^Message-ID: <zaf-big-4999@/h:s\n")
    KILL_GLOBAL = ("# the global kill file\n"
                   "include   big-extra \n"
                   "/^Subject: Big thread 499$/h:j\n"
                   "/^From: Poster 3 /h:m\n")
    KILL_EXTRA = ("# included by the global file\n"
                  "/^Message-ID: <zaf-big-4978@/ht30u1700000000:j\n")

    def kill_home(self):
        home = compose_home("killfiles")
        shutil.rmtree(home, ignore_errors=True)
        saved = os.path.join(home, "saved")
        os.makedirs(os.path.join(saved, "zaf", "test", "big"))
        files = {"local": os.path.join(saved, "zaf", "test", "big", "KILL"),
                 "global": os.path.join(saved, "KILL"),
                 "extra": os.path.join(saved, "big-extra")}
        for name, text in (("local", self.KILL_LOCAL), ("global", self.KILL_GLOBAL),
                           ("extra", self.KILL_EXTRA)):
            with open(files[name], "w") as f:
                f.write(text)
        resources = ("Zaf.sortedSubjects: thread", "Zaf.saveDir: " + saved,
                     "Zaf.verboseKill: jmst", "Zaf.killTimeout: 7")
        return home, saved, files, resources

    def run_kill_session(self, home, resources, newsrc, first_shown):
        """A session that enters zaf.test.big and quits: the index lines in view after the
        entry, the Information window's text and the use times the session could give."""
        since = int(time.time())
        z = self.start({"zaf.test.big": newsrc}, home=home, resources=resources)
        z.click_line(0)
        z.key("Return")
        z.wait_shown(first_shown)
        lines = z.index_heads()
        messages = z.messages()
        z.click_index_line(0)
        self.quit_from_article_mode(z)
        self.newsrc_after = self.newsrc_changes(z)
        return lines, messages, range(since, int(time.time()) + 1)

    def kill_file_texts(self, files, times):
        """The kill files, with every use time the session could have given written "NOW"."""
        out = {}
        for name, path in files.items():
            out[name] = re.sub(r"u(\d+)", lambda m: "uNOW" if int(m.group(1)) in times
                               else m.group(0), read(path))
        return out

    def test_kill_files_applied_on_entry_mark_exactly_the_matching_articles(self):
        home, saved, files, resources = self.kill_home()
        stamps = {name: os.stat(path) for name, path in files.items()}
        lines, messages, times = self.run_kill_session(home, resources, ": 1-4960",
                                                       "zaf-big-4961@zaf.test")
        # Killed: 4966-4970 by subject (4961-4965 are at or below THRU), 4972 and 4978 (an
        # expiring entry of the local and of the included file), 4975 and its follow-up 4976
        # (t: the entry on 4975's Message-ID), 4985 and the rest of its thread but the root (T:
        # the entry on the root's Message-ID), 4991 (the global file); then the global file
        # made Poster 3's killed articles 4966 and 4987 unread again.  4999 was saved ("S").
        unread = [4962, 4963, 4964, 4965, 4966, 4971, 4973, 4974, 4977, 4979, 4980, 4981,
                  4987] + list(range(4992, 5001))
        expected = ["+ 4961"] + ["%s%d" % (" S" if n == 4999 else "  ", n) for n in unread]
        self.assertEqual(lines, expected[:len(lines)])
        self.assertGreaterEqual(len(lines), 8)
        self.assertEqual(self.newsrc_after,
                         {"zaf.test.big": "1-4961,4967-4970,4972,4975-4976,4978,4982-4986,"
                                          "4988-4991"})
        # verboseKill: one line per article and action, and the summaries (one per step of the
        # work, so their counts add up).
        for text, count in (("killed - Re: Big thread 496", 5),
                            ("killed - Re: Big thread 497", 4),
                            ("killed thread - Re: Big thread 497", 1),
                            ("killed - Re: Big thread 498", 9),
                            ("killed thread - Re: Big thread 498", 1),
                            ("killed - Big thread 499", 1),
                            ("marked unread - Re: Big thread 496", 1),
                            ("marked unread - Re: Big thread 498", 1),
                            ("saved - Re: Big thread 499", 1),
                            ("killed - Big thread 498", 0), ("killed - Big thread 496", 0)):
            self.assertEqual(message_lines(messages).count(text), count, text)
        for what, total in (("killed (\\d+) articles?", 19), ("killed (\\d+) threads?", 2),
                            ("marked (\\d+) articles? unread", 2), ("saved (\\d+) articles?", 1)):
            counts = re.findall(what + " in zaf\\.test\\.big", messages)
            self.assertEqual(sum(int(c) for c in counts), total, what)
        self.assertIn("Error in KILL file entry `/unterminated'\n\tin KILL file `%s':\n\t"
                      "no slash terminating the regular expression." % files["local"], messages)
        # The saved article, in the save directory under the group's name.
        saved_text = read(os.path.join(saved, "Zaf.test.big"))
        self.assertEqual(re.findall(r"(?m)^Message-ID: (.*)$", saved_text),
                         ["<zaf-big-4999@zaf.test>"])
        # The local file: THRU advanced, comments and the line in error kept, the matched
        # expiring entry with its new use time, the unmatched one gone, the two thread entries
        # appended; the included file with its entry's use time; the global file untouched.
        thread_entries = ("/^References: .*<zaf-big-4975@zaf\\.test>/ht7uNOW:j\n"
                          "/^References: .*<zaf-big-4981@zaf\\.test>/ht7uNOW:j\n")
        local = (self.KILL_LOCAL.replace("THRU 4965", "THRU 5000")
                 .replace("4972@/ht30u1700000000", "4972@/ht30uNOW")
                 .replace("/No such subject/t1u1700000000:j\n", "") + thread_entries)
        self.assertEqual(self.kill_file_texts(files, times),
                         {"local": local, "global": self.KILL_GLOBAL,
                          "extra": self.KILL_EXTRA.replace("u1700000000", "uNOW")})
        after = {name: os.stat(path) for name, path in files.items()}
        self.assertEqual((after["global"].st_ino, after["global"].st_mtime_ns),
                         (stamps["global"].st_ino, stamps["global"].st_mtime_ns))
        # A second session with every article unread again and one new article: only the new
        # one (5001) is looked at; the files but the local one (THRU) are not written again.
        self.inn.post("zaf.test.big", "Re: Big thread 496")
        written = {name: read(path) for name, path in files.items()}
        lines, messages, _ = self.run_kill_session(home, resources, ": 1-4960",
                                                   "zaf-big-4961@zaf.test")
        self.assertEqual(lines, ["+ 4961"] + ["  %d" % n for n in range(4962, 4961 + len(lines))])
        self.assertEqual(self.newsrc_after, {"zaf.test.big": "1-4961,5001"})
        self.assertEqual([l for l in message_lines(messages) if "killed" in l],
                         ["killed - Re: Big thread 496", "killed 1 article in zaf.test.big"])
        self.assertEqual({name: read(path) for name, path in files.items()},
                         dict(written, local=written["local"].replace("THRU 5000", "THRU 5001")))
        again = {name: os.stat(path) for name, path in files.items()}
        for name in ("global", "extra"):
            self.assertEqual((again[name].st_ino, again[name].st_mtime_ns),
                             (after[name].st_ino, after[name].st_mtime_ns), name)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
