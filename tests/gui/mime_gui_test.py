#!/usr/bin/env python3
"""MIME articles in the real window, under Xvfb, against the private INN instance: the fixture
group zaf.test.mime read article by article as a person would, the index and the article view
read back (their visible text selected with the pointer, as characters), and an attachment
saved with the command that saves one part; in the C locale and in a UTF-8 one.

Run inside an xharness session with one test name, e.g.
    xharness session -- mime_gui_test.py Mime.test_reading_the_mime_group
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from article_gui_test import ArticleTest  # noqa: E402
from zafgui import wait_for, xdotool  # noqa: E402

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


class Mime(ArticleTest):
    def test_reading_the_mime_group(self):
        saved = os.environ.get("LC_ALL")
        self.addCleanup(lambda: os.environ.pop("LC_ALL", None) if saved is None else
                        os.environ.__setitem__("LC_ALL", saved))
        for locale in ("C", "C.UTF-8"):
            with self.subTest(locale=locale):
                os.environ["LC_ALL"] = locale
                self.read_the_mime_group(locale)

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
        time.sleep(0.3)

    def compose_home(self):
        if not hasattr(self, "_home"):
            import tempfile
            self._home = tempfile.mkdtemp(prefix="zgui-mime.", dir="/tmp")
        return self._home


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
