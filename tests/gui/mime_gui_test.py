#!/usr/bin/env python3
"""MIME articles in the real window, under Xvfb, against the private INN instance: the fixture
group zaf.test.mime read article by article as a person would, the index and the article view
read back (their visible text selected with the pointer, as characters), and an attachment
saved with the command that saves one part; in the C locale and in a UTF-8 one.

Run inside an xharness session with one test name, e.g.
    xharness session -- mime_gui_test.py Mime.test_reading_the_mime_group
"""

import base64
import binascii
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from article_kit import ArticleTest  # noqa: E402
from zafgui import (COMPOSE_RESOURCES, Composing, raw_articles,  # noqa: E402
                    wait_for, xdotool)

GROUP = "zaf.test.mime"


def one_of(text, *forms):
    """Whether one of the forms is in the text."""
    return any(f in text for f in forms)


# What each article shows: texts that must be in the view (any one of a tuple: the form of a
# text in a UTF-8 window, then those in an ISO-8859-1 one, which transliterates), and texts that must
# not be (the raw transfer encodings).
ARTICLES = [
    ("zaf-mime-qp", ["Subject: Grüße aus Köln", "From: Jürgen Müller <juergen@zaf.test>",
                     "Schöne Grüße aus Köln, quoted-printable.",
                     "Eine lange Zeile, die mit einem weichen Umbruch weitergeht."],
     ["=C3", "=?UTF-8"]),
    ("zaf-mime-b64", ["Subject: Grüße in Base64", "Base64-Text: Grüße, café, naïve.",
                      "Zweite Zeile."], ["QmFzZTY0"]),
    ("zaf-mime-latin1", ["Subject: Café crème", "From: Zoë <zoe@zaf.test>",
                         "Café crème brûlée, ISO-8859-1 quoted-printable."], ["=E9"]),
    ("zaf-mime-koi8", [("Привет из Москвы", "Privet iz Moskvy", "?????? ?? ??????"),
                       "\nKOI8-R.\n"], ["=?KOI8-R"]),
    ("zaf-mime-mixed", ["Der Bericht liegt bei: Grüße.",
                        '[Attachment 2: application/octet-stream, "bericht.bin", 256 bytes]'],
     ["AAECAwQF", "--=_zaf_1", "This is a multi-part message"]),
    ("zaf-mime-alt", ["Nur Text: äöü.", "[Attachment 2: text/html, 22 bytes]"], ["<p>", "--alt"]),
    ("zaf-mime-flowed", ["> Ein zitierter Absatz, der ebenfalls fließt.", "\n-- \nSignatur"],
     ["einem \n"]),
    ("zaf-mime-reply", ["Subject: Re: Grüße aus Köln"], ["=?ISO"]),
    ("zaf-mime-nested", ["The plain alternative.", "[Attachment 1.2: text/html, 20 bytes]",
                         '[Attachment 2: image/png, "../../pixel.png", 16 bytes]'], ["iVBOR", "<p>"]),
    ("zaf-mime-undeclared", [("Windows-1252: café “quoted” € 5.",
                              'Windows-1252: café "quoted" EUR 5.')], []),
    ("zaf-mime-malformed", ["Subject: =?UTF-8?Q?unclosed_word"], []),
]


KOI8_SUBJECT = "Привет из Москвы"
# A KOI8-R article of the tests' own: a subject that takes several encoded words when sent in
# UTF-8, and a line that, quoted, is too long for 8bit (1,200 bytes in UTF-8).
LONG_SUBJECT = " ".join(["Длинная тема: съешь же ещё этих мягких французских булок, да выпей чаю!"] * 2)
LONG_LINE = "Строка" + " строка" * 85
LONG_KOI8 = ("From: Ivan <ivan@zaf.test>\nNewsgroups: %s\nSubject: =?KOI8-R?B?%s?=\n"
             " =?KOI8-R?B?%s?=\nMessage-ID: <zaf-koi8-long@zaf.test>\nMIME-Version: 1.0\n"
             "Content-Type: text/plain; charset=KOI8-R\nContent-Transfer-Encoding: base64\n\n%s"
             % (GROUP, *(base64.b64encode(half.encode("koi8-r")).decode()
                         for half in (LONG_SUBJECT[:60], LONG_SUBJECT[60:])),
                base64.encodebytes((LONG_LINE + "\nВторая строка.\n").encode("koi8-r")).decode()))

ENCODED_WORD = re.compile(r"=\?([^?\s]+)\?([QqBb])\?([^?\s]*)\?=")


def decode_encoded_words(value):
    """A header field's unfolded value with its RFC 2047 encoded words decoded, strictly: an
    encoded word stands between white space (or the ends), is at most 75 characters, Q text
    holds no blank, "?" or lower-case escape, B text is whole base64; white space between two
    encoded words goes."""
    out, at, after_word = [], 0, False
    for m in ENCODED_WORD.finditer(value):
        between = value[at:m.start()]
        assert m.start() == 0 or value[m.start() - 1] in " \t", value
        assert m.end() == len(value) or value[m.end()] in " \t", value
        assert len(m.group(0)) <= 75, m.group(0)
        if not (after_word and between.strip(" \t") == ""):
            out.append(between)
        charset, kind, text = m.groups()
        if kind in "Bb":
            data = base64.b64decode(text, validate=True)
        else:
            assert re.fullmatch(r"(?:[!->@-^`-~]|=[0-9A-F]{2}|_)*", text), text
            data = re.sub(rb"=([0-9A-F]{2})", lambda e: bytes([int(e.group(1), 16)]),
                          text.replace("_", " ").encode("ascii"))
        out.append(data.decode(charset))
        at, after_word = m.end(), True
    return "".join(out) + value[at:]


def header_fields(head):
    """{name: (unfolded value, its lines)} of an ASCII header."""
    fields, name = {}, None
    for line in head.split("\n"):
        if line[:1] in (" ", "\t") and name:
            value, lines = fields[name]
            fields[name] = (value + line, lines + [line])
        else:
            name, _, value = line.partition(": ")
            fields[name] = (value, [line])
    return fields


class Mime(Composing, ArticleTest):
    def use_locale(self, locale):
        saved = os.environ.get("LC_ALL")
        self.addCleanup(lambda: os.environ.pop("LC_ALL", None) if saved is None else
                        os.environ.__setitem__("LC_ALL", saved))
        os.environ["LC_ALL"] = locale

    def test_reading_the_mime_group(self):
        for locale in ("C", "C.UTF-8"):
            with self.subTest(locale=locale):
                self.use_locale(locale)
                self.read_the_mime_group(locale)

    def test_a_follow_up_to_a_koi8_r_article_posts_utf8(self):
        """F on the KOI8-R fixture and on a KOI8-R article with a long subject and a long line,
        in a UTF-8 window, with a line of Cyrillic typed; and in the C locale (a Latin-1 window)
        on a UTF-8 article with a line of accented letters typed: what the server has, byte
        for byte."""
        self.inn.post_article(LONG_KOI8)
        ivan = "%s\nIn article <%s@zaf.test>,\n Ivan <ivan@zaf.test> writes:\n"
        answer, thanks = "Ответ: всё ясно, спасибо!", "Grüße zurück, schön!"
        # (locale, the articles read, the line typed, [(article, its decoded subject, the body
        # sent, its transfer encoding)]); the second run has the first one's two follow-ups.
        runs = [("C.UTF-8", "1-3,5-11", answer,
                 [("zaf-mime-koi8", KOI8_SUBJECT,
                   ivan % (answer, "zaf-mime-koi8") + "|> %s.\n|> KOI8-R.\n" % KOI8_SUBJECT,
                   "8bit"),
                  ("zaf-koi8-long", LONG_SUBJECT,
                   ivan % (answer, "zaf-koi8-long") + "|> %s\n|> Вторая строка.\n" % LONG_LINE,
                   "quoted-printable")]),
                ("C", "2-14", thanks,
                 [("zaf-mime-qp", "Grüße aus Köln",
                   "%s\nIn article <zaf-mime-qp@zaf.test>,\n Jürgen Müller <juergen@zaf.test> "
                   "writes:\n|> Schöne Grüße aus Köln, quoted-printable.\n|> Eine lange Zeile, "
                   "die mit einem weichen Umbruch weitergeht.\n" % thanks, "8bit")])]
        for locale, read, typed, cases in runs:
            self.use_locale(locale)
            z = self.start({GROUP: ": " + read}, home=self.compose_home(),
                           resources=tuple(COMPOSE_RESOURCES) + ("Zaf.sortedSubjects: number",))
            z.click_line(0)
            z.key("Return")
            for n, (message_id, subject, body, encoding) in enumerate(cases):
                if n > 0:
                    z.key("N")
                z.wait_shown(message_id + "@zaf.test")
                z.key("F")
                win = self.composition()
                self.type_into(win, typed + "\n", ("key", "alt+s"))
                self.no_composition()
            self.quit_from_article_mode(z)
            for message_id, subject, body, encoding in cases:
                with self.subTest(message_id, locale=locale):
                    reference = "<%s@zaf.test>" % message_id
                    sent = wait_for(lambda: [a for a in raw_articles(self.inn.port, GROUP).values()
                                             if b"\nReferences: " + reference.encode() in a],
                                    what="the follow-up on the server")
                    self.assertEqual(len(sent), 1)
                    self.check_sent(sent[0], reference, "Re: " + subject, body, encoding)

    def test_subject_searches_match_the_decoded_subjects(self):
        """The subject search (/, its dialog's Forward and Back) and the subject next key on the
        decoded subjects: in the C locale (Latin-1 window) and in a UTF-8 one, with Cyrillic,
        expressions whose "." and brackets stand for characters, and subjects compared on
        their first 24 characters in the UTF-8 one."""
        # Subjects alike in their first 12 letters (24 bytes), and a follow-up to the first.
        for number, subject in ((12, "Длинная тема: вопрос 1"), (13, "Длинная тема: вопрос 2"),
                                (14, "Re: Длинная тема: вопрос 1")):
            article = ("From: Oleg <oleg@zaf.test>\nNewsgroups: %s\nSubject: =?UTF-8?B?%s?=\n"
                       "Message-ID: <zaf-search-%d@zaf.test>\n\nA question.\n"
                       % (GROUP, base64.b64encode(subject.encode()).decode(), number))
            self.inn.post_article(article)
            wait_for(lambda: self.inn.active()[GROUP][1] == number, what="article %d" % number)
        # (keys, expression typed, Forward (else Back), the article then shown, UTF-8 only);
        # from article 1, "Grüße aus Köln" (UTF-8 Q words).
        steps = [("ctrl+n", None, None, "zaf-mime-reply", False),  # "Re: " ISO-8859-1 words
                 ("slash", "Café", False, "zaf-mime-latin1", False),
                 ("slash", "Пр.вет из М[оа]сквы$", True, "zaf-mime-koi8", True),
                 ("slash", "Grüße in", False, "zaf-mime-b64", False),
                 ("slash", "aus Köln$", True, "zaf-mime-reply", False),
                 ("slash", "вопрос 1", True, "zaf-search-12", True),
                 ("ctrl+n", None, None, "zaf-search-14", True)]  # 24 characters compared
        for locale in ("C", "C.UTF-8"):
            with self.subTest(locale=locale):
                for earlier in self.zafs:
                    earlier.kill()
                self.use_locale(locale)
                z = self.start({GROUP: ":"}, resources=("Zaf.sortedSubjects: number",))
                z.click_line(0)
                z.key("Return")
                z.wait_shown("zaf-mime-qp@zaf.test")
                for key, expression, forward, shown, utf8_only in steps:
                    if utf8_only and locale == "C":
                        continue
                    z.key(key)
                    if expression is not None:
                        self.answer(expression, button=1 if forward else None)
                    z.wait_shown(shown + "@zaf.test", "%s %s" % (key, expression))
                self.quit_from_article_mode(z)

    def test_kill_patterns_match_the_decoded_subjects(self):
        """A local kill file in UTF-8 applied on entering the group, in a UTF-8 window: exactly
        the articles whose decoded Subject or From matches are killed.  K on an article with an
        encoded subject stores its decoded subject, escaped, which kills it and an answer in
        another charset, and on the next entry a new answer but not a near miss."""
        question = "Вопрос (срочно?) [1/2] цена $5.00 + налог"

        def post(number, subject, charset):
            word = "=?%s?B?%s?=" % (charset, base64.b64encode(subject.encode(charset)).decode())
            article = ("From: Oleg <oleg@zaf.test>\nNewsgroups: %s\nSubject: %s\n"
                       "Message-ID: <zaf-kill-%d@zaf.test>\n\nA question.\n"
                       % (GROUP, "Re: " + word if number % 2 else word, number))
            self.inn.post_article(article)
            wait_for(lambda: self.inn.active()[GROUP][1] == number, what="article %d" % number)

        # 12 the question (UTF-8), 13 an answer (KOI8-R), 14 a near miss.
        post(12, question, "utf-8")
        post(13, question, "koi8-r")
        post(14, question.replace("$5.00", "$5000"), "utf-8")
        self.use_locale("C.UTF-8")
        home = self.compose_home()
        saved = os.path.join(home, "News")
        local = os.path.join(saved, "zaf", "test", "mime", "KILL")
        os.makedirs(os.path.dirname(local))
        entries = ("/Пр.вет из М[оа]сквы/:j\n"     # 4, KOI8-R B words
                   "/^Subject: .*Grüße aus/h:j\n"  # 1 (UTF-8 Q words) and 8 (ISO-8859-1 ones)
                   "/Zoë/:j\n"                     # 3, the From in ISO-8859-1 Q words
                   "/KOI8-R/:j\n")                 # only in the raw Subject of 4: nothing
        with open(local, "w") as f:
            f.write(entries)
        resources = ("Zaf.sortedSubjects: number", "Zaf.saveDir: " + saved)
        z = self.start({GROUP: ":"}, home=home, resources=resources)
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-mime-b64@zaf.test")
        # The killed articles leave the index; the first one left is read.
        lines = [(l[0], int(l[2:].split()[0])) for l in z.index_lines(utf8=True)]
        left = [("+", 2)] + [(" ", n) for n in (5, 6, 7, 9, 10, 11, 12, 13, 14)]
        self.assertGreaterEqual(len(lines), 8)
        self.assertEqual(lines, left[:len(lines)])
        z.click_index_line(7)
        z.key("K")
        z.wait_shown("zaf-kill-14@zaf.test", "the near miss after K")
        z.click_index_line(0)
        self.quit_from_article_mode(z)
        self.assertEqual(self.newsrc_changes(z), {GROUP: "1-4,8,12-14"})
        with open(local, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(entries, text)
        # The entry K added: the decoded subject, escaped, with a slash before its slash.
        added = [l for l in text.splitlines()
                 if l + "\n" not in entries and not l.startswith("THRU ")]
        self.assertEqual(added, [r"/^Subject: .*Вопрос [(]срочно[?][)] \[1\/2\] цена "
                                 r"\$5\.00 [+] налог/h:j"])
        # The next entry: a new answer (ISO-8859-5) is killed by the stored entry, a near miss
        # is not (the first unread article shown), nor an article after it.
        post(15, question, "iso-8859-5")
        post(16, question.replace("5.00", "5,00"), "utf-8")
        self.inn.post(GROUP, "Plain subject")
        z = self.start({GROUP: ": 1-14"}, home=home, resources=resources)
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-kill-16@zaf.test", "the first article not killed")
        self.quit_from_article_mode(z)
        self.assertEqual(self.newsrc_changes(z), {GROUP: "1-16"})

    def check_sent(self, article, reference, subject, body, encoding):
        head, _, text = article.partition(b"\n\n")
        # The header is ASCII: every non-ASCII text is in encoded words.
        self.assertTrue(head.isascii(), head)
        fields = header_fields(head.decode("ascii"))
        self.assertEqual(fields["MIME-Version"][0], "1.0")
        self.assertEqual(fields["Content-Type"][0], "text/plain; charset=UTF-8")
        self.assertEqual(fields["Content-Transfer-Encoding"][0], encoding)
        self.assertEqual(fields["References"][0], reference)
        value, lines = fields["Subject"]
        self.assertEqual(decode_encoded_words(value), subject)
        for line in lines:
            self.assertLessEqual(len(line), 76, lines)
        if encoding == "8bit":
            self.assertEqual(text, body.encode())
        else:
            for line in text.split(b"\n"):
                self.assertLessEqual(len(line), 76, text)
            self.assertEqual(binascii.a2b_qp(text), body.encode())

    def read_the_mime_group(self, locale):
        # A UTF-8 window shows every character; an ISO-8859-1 one may show another form.
        utf8 = locale != "C"
        saved = os.path.join(self.compose_home(), "saved-" + locale)
        z = self.start({GROUP: ":"}, resources=("Zaf.saveDir: " + saved,),
                       home=self.compose_home())
        z.click_line(0)
        z.key("Return")
        z.wait_shown("zaf-mime-qp@zaf.test")
        # The index holds the decoded subjects and authors.
        index = "\n".join(z.index_lines(utf8=True))
        for text in ("Grüße aus Köln", "Jürgen Müller", "Café crème", "Zoë",
                     "Re: Grüße aus Köln"):
            self.assertIn(text, index)
        self.assertNotIn("=?UTF-8?Q?Gr", index)
        z.click_index_line(0)
        z.key("Return")
        z.wait_shown("zaf-mime-qp@zaf.test")
        for n, (message_id, present, absent) in enumerate(ARTICLES):
            if n > 0:
                z.key("n")
                z.wait_shown(message_id + "@zaf.test")
            text = z.article_text(utf8=True)
            for want in present:
                forms = want if isinstance(want, tuple) else (want,)
                if utf8:
                    forms = forms[:1]
                self.assertTrue(one_of(text, *forms), "%s: %r not in\n%s" % (message_id, want,
                                                                             text))
            for unwanted in absent:
                self.assertNotIn(unwanted, text, message_id)
            if message_id == "zaf-mime-flowed":
                self.check_reflowed(text)
                z.screenshot(os.path.join(os.environ.get("ZAF_BINARY_DIR", "/tmp"),
                                          "tests/gui/mime_flowed-%s.png" % locale))
            if message_id == "zaf-mime-mixed":
                # The only part to save is saved at once, decoded, under its name.
                z.key("e")
                path = os.path.join(saved, "bericht.bin")
                wait_for(lambda: os.path.exists(path) and os.path.getsize(path) == 256,
                         what="the saved attachment")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), bytes(range(256)))
            if message_id == "zaf-mime-nested":
                self.save_chosen_part(z, saved)
        z.key("q")
        z.key("q")
        self.assertEqual(z.wait_exit(), "exit 0")

    def check_reflowed(self, text):
        """The flowed paragraph is joined and wrapped to the view: the raw lines' ends (after
        "einem", "ohne") are gone, and the lines of the paragraph are as long as the view lets
        them be (longer than the raw lines of 75 characters)."""
        body = text[text.index("Dieser Absatz"):text.index("\n\n> ")]
        self.assertIn("einem Leerzeichen", body.replace("\n", " "))
        lines = body.split("\n")
        self.assertGreater(len(lines[0]), 76, body)
        self.assertNotIn("einem\n", body)

    def save_chosen_part(self, z, saved):
        """Two parts to save: the dialog lists them and offers the first; the second is typed."""
        z.key("e")
        self.dialog()
        # The offered number erased character by character (Xaw's kill ring, which Ctrl-k
        # would fill, is never freed).
        xdotool("key", "--delay", "40", "ctrl+e", "BackSpace", "BackSpace", "BackSpace",
                "BackSpace")
        xdotool("type", "--delay", "20", "2")
        xdotool("key", "Return")
        path = os.path.join(saved, "pixel.png")
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) == 16,
                 what="the chosen part saved")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"\x89PNG\r\n\x1a\n" + bytes(8))
        # The name from the article cannot leave the save directory.
        self.assertEqual(sorted(os.listdir(saved)), ["bericht.bin", "pixel.png"])
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(saved), "pixel.png")))
        z.wait_idle()

    def compose_home(self):
        if not hasattr(self, "_home"):
            import tempfile
            self._home = tempfile.mkdtemp(prefix="zgui-mime.", dir="/tmp")
        return self._home


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
