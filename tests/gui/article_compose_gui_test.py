#!/usr/bin/env python3
"""Writing from article mode of the real zaf, under Xvfb, against a private INN instance:
follow-ups, replies and forwards, cancelling and superseding one's own article (and refusing
another's), and one's own posting read after a rescan.

Run inside an xharness session with one test name, e.g.
    xharness session -- article_compose_gui_test.py ArticleCompose.test_a_follow_up_and_a_reply_from_article_mode
"""

import os
import re
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from article_kit import (ALL_SHOWN, ArticleTest, capture_script, compose_home,  # noqa: E402
                         read, read_bytes)
from zafgui import (Composing, fetch_article, mapped_children, origin_in, wait_for,  # noqa: E402
                    wait_idle, xdotool, xh)


class ArticleCompose(Composing, ArticleTest):
    def composition_keys(self, win, *keys, text=None):
        """Keys typed with the pointer in the composition's text (the keys go where it is),
        after `text` when given."""
        pane = mapped_children(win)[0][0]
        parts = sorted((k for k in mapped_children(pane) if k[1].width >= 50),
                       key=lambda k: k[1].y)
        view, a = parts[1]
        ox, oy = origin_in(view, win)
        xdotool("mousemove", "--window", str(win), str(ox + a.width - 40), str(oy + a.height - 40))
        if text is not None:
            xdotool("type", "--delay", "25", text)
        xdotool("key", "--delay", "60", *keys)

    def aborted_follow_up(self, z, home):
        """A follow-up by F to the article shown, aborted: the bytes of the dead letter that
        keeps its text, once written."""
        z.key("F")
        win = self.composition()
        self.composition_keys(win, "alt+a")
        self.no_composition()
        dead_letter = os.path.join(home, "dead.letter")
        return wait_for(lambda: os.path.exists(dead_letter) and read_bytes(dead_letter),
                        what="dead letter")

    def test_a_follow_up_and_a_reply_from_article_mode(self):
        home = compose_home("artcompose")
        mailer, mailed = capture_script(home, "mailer")
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=ALL_SHOWN + (
            "Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
            "*Composition.geometry: 600x500+660+0", "Zaf.mailer: " + mailer))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        z.key("n")
        z.wait_shown("zaf-thread-2@zaf.test")

        def mail_by(key, typed):
            """The answer that `key` opens, sent with `typed`: the mail as the mailer got it."""
            z.key(key)
            win = self.composition()
            self.composition_keys(win, "alt+s", text=typed)
            self.no_composition()
            return wait_for(lambda: os.path.exists(mailed) and read(mailed),
                            what="the mail of " + key)

        # A follow-up to article 2 (References 1) by F starts with the article quoted; aborted,
        # its text is in the dead letter.
        quoted = ("|> Alice wrote:\n|> > This is the root of the test thread.\n|> \n"
                  "|> A first reply.\n")
        # In the "C" locale the window, and so the dead letter, is Latin-1.
        dead = self.aborted_follow_up(z, home).decode("latin-1")
        self.assertRegex(dead, r"(?m)^Newsgroups: zaf\.test\.alpha$")
        self.assertRegex(dead, r"(?m)^Subject: Re: Thread root$")
        self.assertRegex(dead, r"(?m)^References: <zaf-thread-1@zaf\.test> "
                               r"<zaf-thread-2@zaf\.test>$")
        self.assertIn("\n\nIn article <zaf-thread-2@zaf.test>,\n Bob <bob@zaf.test> writes:\n" +
                      quoted, dead)
        # A reply to it by r goes to the mailer, addressed to its author, without the article.
        text = mail_by("r", "A reply typed in the window.\n")
        self.assertRegex(text, r"(?m)^To: .*bob@zaf\.test")
        self.assertRegex(text, r"(?m)^Subject: Re: Thread root$")
        self.assertNotIn("you write:", text)
        self.assertNotIn("|> ", text)
        # R replies with the article: the text typed goes before the quotation.
        os.unlink(mailed)
        text = mail_by("R", "Above the quotation.\n")
        self.assertRegex(text, r"(?m)^To: .*bob@zaf\.test")
        self.assertIn("\n\nAbove the quotation.\nIn article <zaf-thread-2@zaf.test>,\n"
                      " you write:\n" + quoted, text)
        self.quit_from_article_mode(z)

    def test_cancelling_ones_own_article_and_refusing_anothers(self):
        home = compose_home("artcancel")
        resources = ALL_SHOWN + ("Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
                                 "*Composition.geometry: 600x500+660+0")
        # An article of one's own, posted from the composition window.
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=resources)
        z.key("P")
        win = self.composition()
        self.composition_keys(win, "ctrl+n", "ctrl+e", text="zaf.test.alpha")
        self.composition_keys(win, *(["ctrl+n"] * 6), text="To be cancelled")
        self.composition_keys(win, "alt+s", text="A posting withdrawn later.\n")
        self.no_composition()
        article = fetch_article(self.inn.port, "zaf.test.alpha", "To be cancelled")
        self.assertIsNotNone(article)
        message_id = re.search(r"(?m)^Message-ID: <([^>]*)>", article).group(1)
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        # Another session reads it (the only unread article) and cancels it by its key; another's
        # article is refused (by the button).
        last = self.inn.active()["zaf.test.alpha"][1]
        z = self.start({"zaf.test.alpha": ": 1-%d" % (last - 1)}, home=home, resources=resources)
        do = self.by_buttons(z)
        z.click_line(0)
        do("ngRead")
        z.wait_shown(message_id, "the own article")
        # The cancel asks first (the application defaults list artCancel in confirm), naming
        # the article; No leaves it on the server.
        z.key("C")
        self.cancel_question("To be cancelled")
        self.dialog_button(0)
        # The answer runs before the next key: by the second question a cancel would be done.
        z.key("C")
        self.cancel_question("To be cancelled")
        self.assertTrue(self.server_has(message_id))
        self.dialog_button(1)
        wait_for(lambda: "Article has been cancelled." in z.messages(), what="cancelled")
        self.assertEqual(z.messages().count("Article has been cancelled."), 1)
        wait_for(lambda: not self.server_has(message_id), what="the article gone from the server")
        # Another's article is refused before any question.
        self.refused_for_anothers(z, do, "artCancel", "cancel", "^ZAF: Cancel")
        self.assertTrue(self.server_has("zaf-thread-1@zaf.test"))
        self.quit_from_article_mode(z)

    def refused_for_anothers(self, z, do, command, verb, window):
        """Goes to article 1 (another's) with `do` and gives `command` there: refused ("Not
        entitled to VERB the article"), it opens no window named `window`."""
        do("artGotoArticle")
        self.answer("1")
        z.wait_shown("zaf-thread-1@zaf.test", "another's article")
        do(command)
        wait_for(lambda: "Not entitled to %s the article" % verb in z.messages(),
                 what="refusal")
        self.assertFalse(xh("wait-window", "--name", window, "--timeout", "0.5", check=False))

    def cancel_question(self, subject):
        """Waits for the cancel question naming `subject` (its window is named after its first
        line) and photographs it."""
        wait_for(lambda: xh("wait-window", "--name", "^ZAF: Cancel the article `%s'$" % subject,
                            "--timeout", "10", check=False), what="the cancel question")
        xh("screenshot", "root", "/tmp/zgui-cancel-question-%d.png" % os.getpid())

    def post_own(self, z, subject, body):
        """Posts an article to zaf.test.alpha from the composition window of `z` (newsgroup
        mode); its text as the server has it."""
        z.key("P")
        win = self.composition()
        self.composition_keys(win, "ctrl+n", "ctrl+e", text="zaf.test.alpha")
        self.composition_keys(win, *(["ctrl+n"] * 6), text=subject)
        self.composition_keys(win, "alt+s", text=body)
        self.no_composition()
        article = fetch_article(self.inn.port, "zaf.test.alpha", subject)
        self.assertIsNotNone(article)
        return article

    def test_superseding_ones_own_article_replaces_it_on_the_server(self):
        home = compose_home("artsupersede")
        resources = ALL_SHOWN + ("Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
                                 "*Composition.geometry: 600x500+660+0")
        z = self.start({"zaf.test.alpha": ":"}, home=home, resources=resources)
        old = self.post_own(z, "To be superseded", "The first version.\n")
        old_id = re.search(r"(?m)^Message-ID: (<[^>]*>)", old).group(1)
        old_id = old_id.strip()
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        last = self.inn.active()["zaf.test.alpha"][1]
        z = self.start({"zaf.test.alpha": ": 1-%d" % (last - 1)}, home=home, resources=resources)
        z.click_line(0)
        z.key("Return")
        z.wait_shown(old_id.strip("<>"), "the own article")
        # S opens the old text with a new Message-ID and Supersedes; the text is changed and sent.
        z.key("S")
        win = self.composition()
        self.assertEqual(xh("title", str(win)), "ZAF Composition")
        wait_idle()
        xh("screenshot", "root", "/tmp/zgui-supersede-%d.png" % os.getpid())
        self.composition_keys(win, "ctrl+a", text="A corrected line.\n")
        self.composition_keys(win, "alt+s")
        self.no_composition()
        wait_for(lambda: "Article posted." in z.messages(), what="posted")
        new = fetch_article(self.inn.port, "zaf.test.alpha", "To be superseded")
        self.assertIsNotNone(new)
        self.assertIn("Supersedes: %s" % old_id, new)
        new_id = re.search(r"(?m)^Message-ID: (<[^>]*>)", new).group(1)
        self.assertNotEqual(new_id, old_id)
        self.assertIn("A corrected line.\nThe first version.\n", new.replace("\r\n", "\n"))
        wait_for(lambda: not self.server_has(old_id.strip("<>")),
                 what="the old article gone from the server")
        self.assertTrue(self.server_has(new_id.strip("<>")))
        # Another's article is refused.
        do = self.by_buttons(z)
        self.refused_for_anothers(z, do, "artSupersede", "supersede", "^ZAF Composition$")
        self.quit_from_article_mode(z)

    def test_ones_own_posting_is_read_after_a_rescan(self):
        home = compose_home("artownread")
        resources = ALL_SHOWN + ("Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
                                 "*Composition.geometry: 600x500+660+0")
        last = self.inn.active()["zaf.test.alpha"][1]
        # Everything read, so that only new articles count.
        z = self.start({"zaf.test.alpha": ": 1-%d" % last, "zaf.test.big": ":"}, home=home,
                       resources=resources)
        before = z.read_list()
        self.post_own(z, "Read by its author", "Nobody needs to read this twice.\n")
        # Someone else's new article comes in beside it.
        self.inn.post("zaf.test.alpha", "Written by another")
        z.key("r")
        lines = z.wait_list(lambda l: any("zaf.test.alpha" in x for x in l),
                            what="zaf.test.alpha back in the list")
        line = [x for x in lines if "zaf.test.alpha" in x][0]
        self.assertRegex(line, r"(?<!\d)1 article(?!s)", "%r (before: %r)" % (line, before))
        # Reading the group lists the other article only: the own one is read.
        z.click_line(lines.index(line))
        z.key("Return")
        wait_for(lambda: z.in_article_mode(), what="article mode")
        index = wait_for(lambda: z.index_lines(), what="the index")
        self.assertEqual(len(index), 1, index)
        self.assertIn("Written by another", index[0])
        self.quit_from_article_mode(z)

    def test_forwarding_and_answering_an_encoded_article(self):
        """f forwards the article shown by mail; F and the forward carry its text decoded from
        quoted-printable, in the characters the article view shows: in the C locale and in a
        UTF-8 one."""
        article = ("From: Ann <ann@zaf.test>\nNewsgroups: zaf.test.alpha\nSubject: Encoded body\n"
                   "Message-ID: <zaf-qp-forward@zaf.test>\nMIME-Version: 1.0\n"
                   "Content-Type: text/plain; charset=ISO-8859-1\n"
                   "Content-Transfer-Encoding: quoted-printable\n\n"
                   "Gr=FC=DFe aus K=F6ln, a soft =\nbreak.\nA=3DB\n")
        self.inn.post_article(article)
        last = self.inn.active()["zaf.test.alpha"][1]
        saved = os.environ.get("LC_ALL")
        self.addCleanup(lambda: os.environ.pop("LC_ALL", None) if saved is None else
                        os.environ.__setitem__("LC_ALL", saved))
        # The window's text, and so the dead letter, is in the locale's charset.
        for locale, charset in (("C", "latin-1"), ("C.UTF-8", "utf-8")):
            with self.subTest(locale=locale):
                os.environ["LC_ALL"] = locale
                self.forward_and_answer_encoded(locale, last, charset)

    def forward_and_answer_encoded(self, locale, last, charset):
        home = compose_home("artforward-" + locale)
        mailer, mailed = capture_script(home, "mailer")
        z = self.start({"zaf.test.alpha": ": 1-%d" % (last - 1)}, home=home,
                       resources=ALL_SHOWN + (
                           "Zaf.domainName: .zaf.test", "Zaf.verifyFromCommand: /bin/true",
                           "*Composition.geometry: 600x500+660+0", "Zaf.mailer: " + mailer))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-qp-forward@zaf.test")
        # The forward starts on its empty To line.
        z.key("f")
        win = self.composition()
        self.composition_keys(win, "alt+s", text="friend@example.invalid")
        self.no_composition()
        text = wait_for(lambda: os.path.exists(mailed) and read_bytes(mailed),
                        what="forwarded mail").decode("utf-8")
        head, body = text.split("\n\n", 1)
        self.assertRegex(head, r"(?m)^To: friend@example\.invalid$")
        self.assertRegex(head, r"(?m)^Subject: Encoded body  \[zaf\.test\.alpha\]$")
        self.assertRegex(head, r"(?m)^From: \S+@\S+ \(.*\)$")
        self.assertRegex(head, r"(?m)^Content-Type: text/plain; charset=UTF-8$")
        self.assertRegex(head, r"(?m)^Content-Transfer-Encoding: 8bit$")
        self.assertIn("------ Forwarded Article <zaf-qp-forward@zaf.test>\n"
                      "------ From Ann <ann@zaf.test>\n\n"
                      "Grüße aus Köln, a soft break.\nA=B\n\n"
                      "------ End of Forwarded Article\n", body)
        # F quotes the decoded text (in the window's charset, as the article view has it).
        dead = self.aborted_follow_up(z, home).decode(charset)
        self.assertIn("In article <zaf-qp-forward@zaf.test>,\n Ann <ann@zaf.test> writes:\n"
                      "|> Grüße aus Köln, a soft break.\n|> A=B\n", dead)
        self.assertNotIn("=FC", dead)
        self.quit_from_article_mode(z)

    def server_has(self, message_id):
        """Whether the server has the article `message_id`."""
        with socket.create_connection(("127.0.0.1", self.inn.port), timeout=10) as s:
            f = s.makefile("rwb")
            f.readline()
            f.write(("STAT <%s>\r\n" % message_id).encode())
            f.flush()
            return f.readline().decode("latin-1").startswith("223")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
