#!/usr/bin/env python3
"""Article mode of the real zaf, under Xvfb, against a private INN instance: reading a group
by keys and by buttons as a person would, moving through the index (earlier and old articles,
searches, catching up, the end of a group), what the view shows in a UTF-8 locale, and the
.newsrc that the session leaves.

Run inside an xharness session with one test name, e.g.
    xharness session -- article_reading_gui_test.py ArticleReading.test_reading_by_keys
"""

import base64
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from article_kit import (ART_BUTTONS, ART_SPEC_BUTTONS, ALL_SHOWN, CJK_FACE_13,  # noqa: E402
                         ArticleTest, press_cancel_window, read_numbers)
from zafgui import (TOP_MARGIN, attributes, dark_pixels, find_bitmap, origin_in,  # noqa: E402
                    primary_utf8, run, text_bitmap, wait_for, xdotool)


class ArticleReading(ArticleTest):
    def run_reading(self, z, do):
        """zaf.test.alpha, every article unread, sorted by thread: 1, 2, 3 (a reply to 2), 4
        (the second reply to 1), 5, 6, 7."""
        z.click_line(0)
        do("ngRead")
        z.wait_shown("zaf-thread-1@zaf.test", "the first unread article")
        self.assertEqual(len(z.upper_buttons()), len(ART_BUTTONS))
        self.assertEqual(len(z.lower_buttons()), len(ART_SPEC_BUTTONS))
        # Down the thread and back to a parent; the subject to its end, which goes on with the
        # first unread article from the top.
        steps = [("artNext", "zaf-thread-2"), ("artNext", "zaf-thread-3"),
                 ("artThreadParent", "zaf-thread-2"), ("artSubNext", "zaf-thread-3"),
                 ("artSubNext", "zaf-thread-4"), ("artSubNext", "zaf-nolines-1"),
                 ("artPrev", "zaf-thread-4"), ("artLast", "zaf-nolines-1")]
        for command, shown in steps:
            do(command)
            z.wait_shown(shown + "@zaf.test", "%s showing %s" % (command, shown))
        # Rotation and headers flip the article shown; a second press flips it back.
        do("artRot13")
        wait_for(lambda: "Guvf negvpyr unf ab Yvarf urnqre." in z.article_text(), what="rot13")
        do("artRot13")
        wait_for(lambda: "This article has no Lines header." in z.article_text(),
                 what="rot13 off")
        plain = z.article_text()
        do("artHeader")
        wait_for(lambda: z.article_text() != plain, what="the other header form")
        do("artHeader")
        wait_for(lambda: z.article_text() == plain, what="the header form back")

        def mark_then_read_on(line, mark, current):
            """Marks index line `line` by `mark`, shows index line `current` and gives the
            command for the next unread article."""
            z.click_index_line(line)
            do(mark)
            z.click_index_line(current)
            do("artCurrent")
            do("artNextUnread")

        # Article 1 marked unread: the next unread article skips it, the next one does not.
        self.assertEqual(z.index_heads(), ["+ 1", "+ 2", "+ 3", "+ 4", "+ 5", "  6", "  7"])
        mark_then_read_on(0, "artMarkUnread", 4)
        z.wait_shown("zaf-dot-1@zaf.test", "next unread skipping a line marked unread")
        # Go to an article by number, and to a text that is no number.
        do("artGotoArticle")
        self.answer("3")
        z.wait_shown("zaf-thread-3@zaf.test", "article 3 by number")
        do("artGotoArticle")
        self.answer("abc")
        self.assertIn("Invalid article number `abc'.", z.messages())
        self.assertEqual(z.index_heads(), ["u 1", "+ 2", "+ 3", "+ 4", "+ 5", "+ 6", "  7"])
        # Article 7 marked read: nothing is left to read, and the next article leaves the group.
        mark_then_read_on(6, "artMarkRead", 5)
        wait_for(lambda: not z.in_article_mode(), what="back in newsgroup mode")
        z.click_line(0)
        do("ngQuit")
        self.assertEqual(z.wait_exit(), "exit 0")
        # Exactly the articles read: all but the one marked unread.
        self.assertEqual(self.newsrc_changes(z), {"zaf.test.alpha": "2-7"})

    def test_reading_by_keys(self):
        z = self.start({"zaf.test.alpha": ":"})
        self.run_reading(z, self.by_keys(z))

    def test_reading_by_buttons(self):
        z = self.start({"zaf.test.alpha": ":"})
        self.run_reading(z, self.by_buttons(z))

    def test_the_reading_key_pages_then_reads_the_next_unread_article(self):
        # Article 1 of zaf.test.gamma is several pages long (lines of 1500 and 3000 characters,
        # wrapped).
        z = self.start({"zaf.test.gamma": ": 3-6"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-long-1@zaf.test")
        # Reading the text back selects it all, which brings its end into view: back to the top.
        z.key("less")
        z.wait_idle()
        presses = 0
        while True:
            z.key("space")
            presses += 1
            z.wait_idle()
            text = z.article_text()
            if "zaf-utf8-1@zaf.test" in text:
                break
            self.assertLess(presses, 12, "never reached the next article")
            # Still the long article, at a later page: its header is out of view.
            self.assertNotIn("Message-ID:", text)
        self.assertGreaterEqual(presses, 2)
        self.quit_from_article_mode(z)
        self.assertEqual(self.newsrc_changes(z), {"zaf.test.gamma": "1-6"})

    def test_earlier_articles_join_the_index_and_resort_orders_them(self):
        # By author: Alice wrote 1, 5, 6 and 7, Bob 2, Carol 3, Dave 4.  Only 5 to 7 are unread.
        z = self.start({"zaf.test.alpha": ": 1-4"}, resources=("Zaf.sortedSubjects: author",))
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-nolines-1@zaf.test")
        for shown in ("zaf-thread-4", "zaf-thread-3", "zaf-thread-2", "zaf-thread-1"):
            z.key("p")
            z.wait_shown(shown + "@zaf.test", "previous article " + shown)
        self.assertEqual(z.index_numbers(), [1, 2, 3, 4, 5, 6, 7])
        z.click_index_line(0)
        z.key("Return")
        z.key("O")
        z.wait_idle()
        self.assertEqual(z.index_numbers(), [1, 5, 6, 7, 2, 3, 4])
        # Exit restores the read state of the start: 5 was read in this session.
        z.click_index_line(0)
        z.key("x")
        wait_for(lambda: not z.in_article_mode(), what="newsgroup mode after exit")
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        self.assertEqual(self.newsrc_changes(z), {})

    def test_listing_old_articles(self):
        z = self.start({"zaf.test.alpha": ": 1-4"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-nolines-1@zaf.test")
        self.assertEqual(z.index_numbers(), [5, 6, 7])
        z.click_index_line(0)
        z.key("Return")
        z.key("l")
        wait_for(lambda: z.index_numbers() == [1, 2, 3, 4, 5, 6, 7], what="every article listed")
        self.assertEqual([l[0] for l in z.index_lines()], ["+"] * 5 + [" "] * 2)
        # The dialog form (Control): a text that is no number lists nothing.
        z.key("ctrl+l")
        self.answer("abc")
        self.assertIn("Invalid article number `abc'.", z.messages())
        z.click_index_line(4)
        self.quit_from_article_mode(z)
        self.assertEqual(self.newsrc_changes(z), {"zaf.test.alpha": "1-5"})

    def test_searching_catching_up_and_listing_old_articles(self):
        # zaf.test.big: threads of ten, "Big thread t" from article 10t+1; 4981 to 5000 unread.
        z = self.start({"zaf.test.big": ": 1-4980"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-big-4981@zaf.test")
        # An expression forward (the "Forward" button), then continued.
        z.key("slash")
        self.answer("Big thread 499$", button=1)
        z.wait_shown("zaf-big-4991@zaf.test", "forward search")
        z.key("backslash")
        z.wait_shown("zaf-big-4992@zaf.test", "continued search")
        # Backwards (Return: "Back") into articles that are not listed: the index grows.
        z.key("slash")
        self.answer("Big thread 497$")
        z.wait_shown("zaf-big-4980@zaf.test", "backward search among earlier articles")
        z.key("slash")
        self.answer("no such subject", button=1)
        z.wait_shown("zaf-big-4980@zaf.test", "a search that finds nothing")
        numbers = z.index_numbers()
        self.assertEqual(numbers[0], 4980)
        # Catch up to a selection: the lines above its end are read, then the first unread.
        z.click_index_line(0)
        z.click_index_line(5, "3")
        z.key("c")
        z.wait_shown("zaf-big-%d@zaf.test" % numbers[6], "catch-up to the selection")
        marks = [l[0] for l in z.index_lines()]
        self.assertEqual(marks[:7], ["+"] * 7)
        # Old articles listed from five before the first one listed: the index grows upwards.
        z.click_index_line(6)
        z.key("Return")
        z.key("ctrl+l")
        self.answer("+5")
        for _ in range(3):
            z.click_window(z.upper_buttons()[ART_BUTTONS.index("artScrollIndexBack")])
        wait_for(lambda: z.index_numbers()[0] == 4975, what="articles from 4975 listed")
        z.click_index_line(0)
        self.quit_from_article_mode(z)
        read = read_numbers(self.newsrc_changes(z)["zaf.test.big"])
        self.assertEqual(read - set(range(1, 4981)),
                         ({4981, 4991, 4992} | set(numbers[:7])) - set(range(1, 4981)))

    def test_a_search_through_earlier_articles_stops_at_cancel(self):
        # Backwards with no match: the search walks through the 4980 read articles before the
        # index, asking the server for their subjects (about a second), until Cancel is pressed.
        z = self.start({"zaf.test.big": ": 1-4980"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-big-4981@zaf.test")
        info = z.parts()[1][0]
        shot = os.path.join(os.environ.get("ZAF_SHOT_DIR", z.home), "info.png")

        def info_ink():
            a = attributes(info)
            ox, oy = origin_in(info, z.window)
            z.screenshot(shot)
            return dark_pixels(shot, "%dx%d+%d+%d" % (a.width, a.height, ox, oy))
        before = info_ink()  # "Operations apply to current selection or cursor position"
        z.key("slash")
        self.dialog()
        xdotool("type", "--delay", "20", "matches no subject at all")
        # The window is up for about a second: it is looked for without starting a program for
        # each look, and pressed as soon as it shows.
        xdotool("key", "Return")
        press_cancel_window()
        z.wait_idle()
        # "search aborted" is on the info line: a quarter of the text before (whose ink, with
        # the line's frame, is `before`); a search that ended without a match would say more.
        self.assertLess(info_ink(), before * 0.8)
        # The index is as before the search, and reading goes on.
        self.assertEqual(z.index_numbers()[:2], [4981, 4982])
        z.click_index_line(0)
        z.key("Return")
        z.key("n")
        z.wait_shown("zaf-big-4982@zaf.test")
        self.quit_from_article_mode(z)
        self.assertEqual(read_numbers(self.newsrc_changes(z)["zaf.test.big"]),
                         set(range(1, 4983)))

    def test_articles_that_vanish_after_entering_are_not_available(self):
        z = self.start({"zaf.test.alpha": ":"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        for message_id in ("<zaf-thread-4@zaf.test>", "<zaf-nolines-1@zaf.test>"):
            self.inn.cancel(message_id)
        for shown in ("zaf-thread-2", "zaf-thread-3", "zaf-dot-1"):
            z.key("N")
            z.wait_shown(shown + "@zaf.test")
        messages = z.messages()
        self.assertIn("Article number 4 not available.", messages)
        self.assertIn("Article number 5 not available.", messages)
        self.assertEqual(z.index_numbers(), [1, 2, 3, 6, 7])
        z.click_index_line(3)
        z.key("Return")
        z.key("N")
        z.wait_shown("zaf-cross-1@zaf.test")
        z.key("N")
        wait_for(lambda: not z.in_article_mode(), what="newsgroup mode")
        self.assertTrue(z.alive())
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")
        read = read_numbers(self.newsrc_changes(z)["zaf.test.alpha"])
        self.assertEqual(read - {4, 5}, {1, 2, 3, 6, 7})

    def test_a_wider_window_widens_the_index(self):
        z = self.start({"zaf.test.alpha": ":"})
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-thread-1@zaf.test")
        z.key("n")
        z.wait_shown("zaf-thread-2@zaf.test")
        narrow = len(z.index_lines()[0])
        z.click_index_line(1)
        z.key("Return")
        a = attributes(z.window)
        xdotool("windowsize", str(z.window), str(a.width + 300), str(a.height))
        wait_for(lambda: len(z.index_lines()[0]) > narrow + 30, what="a wider index")
        # The cursor stays on the article shown: the next article follows it.
        z.click_index_line(1)
        z.key("Return")
        z.key("n")
        z.wait_shown("zaf-thread-3@zaf.test", "the next article after a resize")

    def test_the_end_of_a_group_goes_on_as_stay_in_article_mode_says(self):
        # alpha 7 and gamma 6 are unread; the next unread article after alpha 7 is in gamma
        # with stayInArticleMode, and newsgroup mode comes back without it.
        cases = (("on", True, {"zaf.test.alpha": "1-7", "zaf.test.gamma": "1-6"}),
                 ("off", False, {"zaf.test.alpha": "1-7"}))
        for stay, reads_on, changes in cases:
            with self.subTest(stayInArticleMode=stay):
                z = self.start({"zaf.test.alpha": ": 1-6", "zaf.test.gamma": ": 1-5"},
                               resources=("Zaf.stayInArticleMode: " + stay,))
                z.click_line(0)
                z.key("Return")
                z.wait_shown("zaf-cross-1@zaf.test")
                z.key("N")
                if reads_on:
                    z.wait_shown("zaf-oddfrom-2@zaf.test", "the next group's unread article")
                    self.assertTrue(z.in_article_mode())
                    z.key("q")
                wait_for(lambda: not z.in_article_mode(), what="newsgroup mode")
                z.key("q")
                self.assertEqual(z.wait_exit(), "exit 0")
                self.assertEqual(self.newsrc_changes(z), changes)
                z.kill()

    def test_a_utf8_article_in_a_utf8_locale(self):
        # An encoded Subject longer than its column (Cyrillic, two bytes a letter) beside a
        # plain one, and a body of accented letters, Greek, Cyrillic and CJK in 8 bits.
        subject = "Привет, мир: длинная тема с ударением — ёлка, щука и Ärger über Öl" * 3
        encoded = "=?UTF-8?B?%s?=" % base64.b64encode(subject.encode()).decode()
        body = "Grüße aus Köln — naïve café.\nПривет, мир!\nελληνικά, 日本語.\n한국어 中文.\n"
        article = ("From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@zaf.test>\n"
                   "Newsgroups: zaf.test.empty\nSubject: %s\nMessage-ID: <zaf-u8-1@zaf.test>\n"
                   "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                   "Content-Transfer-Encoding: 8bit\n\n%s" % (encoded, body))
        self.inn.post_article(article)
        self.inn.post("zaf.test.empty", "Plain ASCII subject")
        wait_for(lambda: self.inn.active()["zaf.test.empty"][1] >= 2, what="both articles")
        saved = os.environ.get("LC_ALL")
        os.environ["LC_ALL"] = "C.UTF-8"
        self.addCleanup(lambda: os.environ.pop("LC_ALL") if saved is None else
                        os.environ.__setitem__("LC_ALL", saved))
        z = self.start({"zaf.test.empty": ":"}, resources=("Zaf.sortedSubjects: number",
                                                           "Zaf.displayLineCount: off"))
        z.click_line(0)
        z.key("Return")
        wait_for(z.in_article_mode, what="article mode")
        z.wait_idle()
        z.screenshot(os.path.join(os.environ.get("ZAF_SHOT_DIR", z.home), "utf8-article.png"))
        z.wait_shown("zaf-u8-1@zaf.test")
        # Read back as UTF-8 from the selection that reading the view made.
        z.article_text()
        text = primary_utf8()
        for shown in ("Subject: " + subject, "From: Jürgen Müller", "Grüße aus Köln — naïve café.",
                      "Привет, мир!", "ελληνικά, 日本語.", "한국어 中文."):
            self.assertIn(shown, text)
        # Japanese, Korean and Chinese characters, which the font set has no font for, are
        # drawn with their glyphs from the view's fallback face, not as other characters.
        shot = os.path.join(os.environ.get("ZAF_SHOT_DIR", z.home), "utf8-article-selected.png")
        z.screenshot(shot)
        w = z.article_view()
        a = attributes(w)
        ox, oy = origin_in(w, z.window)
        for shown in ("日本語", "한국어", "中文"):
            self.assertIsNotNone(find_bitmap(shot, "%dx%d+%d+%d" % (a.width, a.height, ox, oy),
                                             text_bitmap(CJK_FACE_13, shown)), shown)
        view = z.index_view()
        height = z.line_height(view)
        z.click_window(view, 120, TOP_MARGIN + height // 2, "1")
        z.click_window(view, 120, TOP_MARGIN + height + height // 2, "3")
        z.wait_idle()
        lines = [l for l in primary_utf8().split("\n") if l]
        self.assertEqual(len(lines), 2, lines)
        utf8, plain = lines
        # Both lines take the same columns; the subject is cut on a character: its start, whole.
        self.assertEqual(len(utf8), len(plain))
        self.assertEqual(utf8[:5], "+  1 ")
        author = plain.index("tester@zaf.test")
        cut = utf8[5:author].rstrip()
        self.assertTrue(subject.startswith(cut) and len(cut) < len(subject), utf8)
        # The author column starts where the plain line's does.
        self.assertEqual(utf8.index("Jürgen Müller"), author)
        self.quit_from_article_mode(z)

    def test_an_ascii_article_looks_the_same_in_a_utf8_locale(self):
        # The same window in the "C" locale (8-bit fonts) and in a UTF-8 locale (font sets):
        # the same pixels, with the index's current line marked and the article's text
        # selected.
        saved = os.environ.get("LC_ALL")
        self.addCleanup(lambda: os.environ.pop("LC_ALL", None) if saved is None else
                        os.environ.__setitem__("LC_ALL", saved))
        shots = []
        for locale in ("C", "C.UTF-8"):
            os.environ["LC_ALL"] = locale
            z = self.start({"zaf.test.alpha": ":"}, resources=ALL_SHOWN)
            z.click_line(0)
            z.key("Return")
            shot = os.path.join(os.environ.get("ZAF_SHOT_DIR", z.home), "ascii-%s.png" % locale)

            wait_for(z.in_article_mode, what="article mode")
            z.wait_idle()
            z.article_text()
            z.wait_idle()
            z.screenshot(shot)
            shots.append(shot)
            self.quit_from_article_mode(z)
        r = run(["compare", "-metric", "AE", *shots, "null:"])
        self.assertEqual(r.stderr.strip(), "0", "pixels that differ: %s" % r.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
