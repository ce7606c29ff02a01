#!/usr/bin/env python3
"""Writes the fixture articles of the private INN instance as one rnews batch on stdout.

Everything is fixed (dates in 2024, Message-IDs, bodies), so what the server shows is the same
byte for byte on every run.  The articles are injected in the order written here, which fixes
their article numbers:

  zaf.test.alpha  7 articles
    1 <zaf-thread-1@zaf.test> "Thread root"        Alice, 01 Mar 2024 12:00
    2 <zaf-thread-2@zaf.test> "Re: Thread root"    Bob,   refs 1
    3 <zaf-thread-3@zaf.test> "Re: Thread root"    Carol, refs 1 2        (nested)
    4 <zaf-thread-4@zaf.test> "Re: Thread root"    Dave,  refs 1          (second reply to 1)
    5 <zaf-nolines-1@zaf.test> "No Lines header"   no Lines: header
    6 <zaf-dot-1@zaf.test> "Leading dot"           body lines ".leading dot line" and "."
    7 <zaf-cross-1@zaf.test> "Cross-posted"        Newsgroups: zaf.test.alpha,zaf.test.beta
  zaf.test.beta   3 articles
    1 <zaf-beta-1@zaf.test> "Re: Thread root"      reply to alpha 1 (refs <zaf-thread-1@zaf.test>)
    2 <zaf-beta-2@zaf.test> "Beta news"
    3 <zaf-cross-1@zaf.test>                       the cross-post (Xref alpha:7 beta:3)
  zaf.test.gamma  6 articles (odd content)
    1 <zaf-long-1@zaf.test> "Long lines"           body lines of 1500 and 3000 characters
    2 <zaf-utf8-1@zaf.test> "Grüße aus Köln"       raw UTF-8 subject, From and body
    3 <zaf-latin1-1@zaf.test> "Caf\\xe9"            raw ISO-8859-1 bytes
    4 <zaf-encoded-1@zaf.test>                     RFC 2047 encoded Subject and From
    5 <zaf-oddfrom-1@zaf.test> "Odd From"          From: without an address ("nobody")
    6 <zaf-oddfrom-2@zaf.test> "Old-style From"    From: bare@zaf.test (Bare Name)
  zaf.test.mime   11 articles (MIME)
    1 <zaf-mime-qp@zaf.test>        UTF-8 quoted-printable, Q-encoded Subject and From
    2 <zaf-mime-b64@zaf.test>       UTF-8 base64, B-encoded Subject
    3 <zaf-mime-latin1@zaf.test>    ISO-8859-1 quoted-printable, ISO-8859-1 encoded words
    4 <zaf-mime-koi8@zaf.test>      KOI8-R base64, KOI8-R encoded Subject
    5 <zaf-mime-mixed@zaf.test>     multipart/mixed: text and "bericht.bin" (bytes 0..255)
    6 <zaf-mime-alt@zaf.test>       multipart/alternative: text/plain and text/html
    7 <zaf-mime-flowed@zaf.test>    format=flowed paragraphs and a quote
    8 <zaf-mime-reply@zaf.test>     "Re:" article 1's subject in ISO-8859-1 words, no References
    9 <zaf-mime-nested@zaf.test>    mixed holding an alternative and "../../pixel.png"
   10 <zaf-mime-undeclared@zaf.test> undeclared 8-bit Windows-1252 (not valid UTF-8)
   11 <zaf-mime-malformed@zaf.test> an unclosed encoded word, bad base64
  zaf.test.big    5000 articles <zaf-big-K@zaf.test>, K = 1..5000, threads of 10
                  (K = 10*t+1 starts thread t, "Big thread t"; later ones "Re: Big thread t"
                  with References: root and parent), one minute apart from 01 Mar 2024 00:00
  zaf.test.empty, zaf.test.moderated (m), zaf.test.readonly (n): no articles

With --sample, a few friendly articles for the sample server follow in zaf.sample.*; with
--huge N, N articles <zaf-huge-K@zaf.test> in zaf.bench.huge, built like zaf.test.big.
"""

import base64
import itertools
import sys

BASE_DATE = "Fri, 01 Mar 2024"


def article(headers, body, lines_header=True):
    """Returns the article as bytes (LF line ends, as rnews batches carry them)."""
    if isinstance(body, str):
        body = body.encode("utf-8")
    if not body.endswith(b"\n"):
        body += b"\n"
    out = b""
    have_path = any(h[0] == "Path" for h in headers)
    if not have_path:
        out += b"Path: fixture.zaf.test!not-for-mail\n"
    for name, value in headers:
        if isinstance(value, str):
            value = value.encode("utf-8")
        out += name.encode("ascii") + b": " + value + b"\n"
    if lines_header:
        out += b"Lines: %d\n" % body.count(b"\n")
    return out + b"\n" + body


def simple(num_id, subject, sender, group, date, body, refs=None, extra=(), lines_header=True):
    headers = [
        ("From", sender),
        ("Newsgroups", group),
        ("Subject", subject),
        ("Date", date),
        ("Message-ID", "<%s@zaf.test>" % num_id),
    ]
    if refs:
        headers.append(("References", " ".join("<%s@zaf.test>" % r for r in refs)))
    headers.extend(extra)
    return article(headers, body, lines_header)


def small_groups():
    A, B, G = "zaf.test.alpha", "zaf.test.beta", "zaf.test.gamma"
    alice = "Alice <alice@zaf.test>"
    arts = [
        simple("zaf-thread-1", "Thread root", alice, A, BASE_DATE + " 12:00:00 GMT",
               "This is the root of the test thread.\nIt has two lines.\n"),
        simple("zaf-thread-2", "Re: Thread root", "Bob <bob@zaf.test>", A,
               BASE_DATE + " 13:00:00 GMT",
               "Alice wrote:\n> This is the root of the test thread.\n\nA first reply.\n",
               refs=["zaf-thread-1"]),
        simple("zaf-thread-3", "Re: Thread root", "Carol <carol@zaf.test>", A,
               BASE_DATE + " 14:00:00 GMT", "A reply to the reply.\n",
               refs=["zaf-thread-1", "zaf-thread-2"]),
        simple("zaf-thread-4", "Re: Thread root", "Dave <dave@zaf.test>", A,
               "Sat, 02 Mar 2024 09:00:00 GMT", "A second reply to the root.\n",
               refs=["zaf-thread-1"]),
        simple("zaf-nolines-1", "No Lines header", alice, A, "Sun, 03 Mar 2024 10:00:00 GMT",
               "This article has no Lines header.\n", lines_header=False),
        simple("zaf-dot-1", "Leading dot", alice, A, "Mon, 04 Mar 2024 10:00:00 GMT",
               "Before.\n.leading dot line\n.\nAfter.\n"),
        simple("zaf-beta-1", "Re: Thread root", "Eve <eve@zaf.test>", B,
               "Tue, 05 Mar 2024 08:00:00 GMT", "A reply from another group.\n",
               refs=["zaf-thread-1"]),
        simple("zaf-beta-2", "Beta news", "Frank <frank@zaf.test>", B,
               "Tue, 05 Mar 2024 09:00:00 GMT", "Standalone article in beta.\n"),
        simple("zaf-cross-1", "Cross-posted", alice, A + "," + B,
               "Wed, 06 Mar 2024 10:00:00 GMT", "This article is in alpha and beta.\n"),
        simple("zaf-long-1", "Long lines", alice, G, "Thu, 07 Mar 2024 10:00:00 GMT",
               "Short line.\n" + ("x" * 1500) + "\n" + ("0123456789" * 300) + "\nEnd.\n"),
        simple("zaf-utf8-1", "Grüße aus Köln", "Jürgen Müller <juergen@zaf.test>", G,
               "Thu, 07 Mar 2024 11:00:00 GMT",
               "Grüße aus Köln — naïve café, 日本語, ελληνικά.\n",
               extra=[("MIME-Version", "1.0"),
                      ("Content-Type", "text/plain; charset=UTF-8"),
                      ("Content-Transfer-Encoding", "8bit")]),
        simple("zaf-latin1-1", b"Caf\xe9", b"Zo\xeb <zoe@zaf.test>", G,
               "Thu, 07 Mar 2024 12:00:00 GMT",
               b"Caf\xe9 cr\xe8me br\xfbl\xe9e, 8-bit ISO-8859-1.\n", extra=[
                   ("MIME-Version", "1.0"),
                   ("Content-Type", "text/plain; charset=ISO-8859-1"),
                   ("Content-Transfer-Encoding", "8bit")]),
        simple("zaf-encoded-1", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= encoded",
               "=?UTF-8?Q?J=C3=BCrgen?= <juergen@zaf.test>", G,
               "Thu, 07 Mar 2024 13:00:00 GMT", "Encoded words in the headers.\n"),
        simple("zaf-oddfrom-1", "Odd From", "nobody", G, "Thu, 07 Mar 2024 14:00:00 GMT",
               "The From header has no address.\n"),
        simple("zaf-oddfrom-2", "Old-style From", "bare@zaf.test (Bare Name)", G,
               "Thu, 07 Mar 2024 15:00:00 GMT", "An old-style From header.\n"),
    ]
    return arts


def b64(data, width=76):
    text = base64.b64encode(data).decode("ascii")
    return "".join(text[i:i + width] + "\n" for i in range(0, len(text), width))


def mime_group():
    M = "zaf.test.mime"
    mime = [("MIME-Version", "1.0")]
    flowed = ("Dieser Absatz ist im Format flowed geschrieben: jede Zeile endet mit einem \n"
              "Leerzeichen und geht in der n\u00e4chsten weiter, bis eine Zeile ohne \n"
              "Leerzeichen am Ende den Absatz schlie\u00dft.\n"
              "\n"
              "> Ein zitierter Absatz, der ebenfalls \n"
              "> flie\u00dft.\n"
              "\n"
              "-- \n"
              "Signatur\n")
    koi8 = "\u041f\u0440\u0438\u0432\u0435\u0442 \u0438\u0437 \u041c\u043e\u0441\u043a\u0432\u044b"
    return [
        simple("zaf-mime-qp", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=",
               "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@zaf.test>", M,
               "Fri, 08 Mar 2024 10:00:00 GMT",
               "Sch=C3=B6ne Gr=C3=BC=C3=9Fe aus K=C3=B6ln, quoted-printable.\n"
               "Eine lange Zeile, die mit einem weichen Umbruch =\nweitergeht.\n",
               extra=mime + [("Content-Type", "text/plain; charset=UTF-8"),
                             ("Content-Transfer-Encoding", "quoted-printable")]),
        simple("zaf-mime-b64", "=?UTF-8?B?%s?=" % base64.b64encode(
                   "Gr\u00fc\u00dfe in Base64".encode()).decode(), "Alice <alice@zaf.test>", M,
               "Fri, 08 Mar 2024 11:00:00 GMT",
               b64("Base64-Text: Gr\u00fc\u00dfe, caf\u00e9, na\u00efve.\nZweite Zeile.\n".encode()),
               extra=mime + [("Content-Type", "text/plain; charset=utf-8"),
                             ("Content-Transfer-Encoding", "base64")]),
        simple("zaf-mime-latin1", "=?ISO-8859-1?Q?Caf=E9_cr=E8me?=",
               "=?ISO-8859-1?Q?Zo=EB?= <zoe@zaf.test>", M, "Fri, 08 Mar 2024 12:00:00 GMT",
               "Caf=E9 cr=E8me br=FBl=E9e, ISO-8859-1 quoted-printable.\n",
               extra=mime + [("Content-Type", "text/plain; charset=ISO-8859-1"),
                             ("Content-Transfer-Encoding", "quoted-printable")]),
        simple("zaf-mime-koi8", "=?KOI8-R?B?%s?=" % base64.b64encode(
                   koi8.encode("koi8-r")).decode(), "Ivan <ivan@zaf.test>", M,
               "Fri, 08 Mar 2024 13:00:00 GMT",
               b64((koi8 + ".\nKOI8-R.\n").encode("koi8-r")),
               extra=mime + [("Content-Type", "text/plain; charset=KOI8-R"),
                             ("Content-Transfer-Encoding", "base64")]),
        simple("zaf-mime-mixed", "Multipart with an attachment", "Alice <alice@zaf.test>", M,
               "Fri, 08 Mar 2024 14:00:00 GMT",
               "This is a multi-part message in MIME format.\n"
               "--=_zaf_1\nContent-Type: text/plain; charset=UTF-8\n"
               "Content-Transfer-Encoding: 8bit\n\n"
               "Der Bericht liegt bei: Gr\u00fc\u00dfe.\n"
               "--=_zaf_1\nContent-Type: application/octet-stream; name=\"bericht.bin\"\n"
               "Content-Disposition: attachment; filename=\"bericht.bin\"\n"
               "Content-Transfer-Encoding: base64\n\n" + b64(bytes(range(256))) +
               "--=_zaf_1--\n",
               extra=mime + [("Content-Type", "multipart/mixed; boundary=\"=_zaf_1\"")]),
        simple("zaf-mime-alt", "Multipart alternative", "Alice <alice@zaf.test>", M,
               "Fri, 08 Mar 2024 15:00:00 GMT",
               "--alt\nContent-Type: text/plain; charset=UTF-8\n"
               "Content-Transfer-Encoding: quoted-printable\n\n"
               "Nur Text: =C3=A4=C3=B6=C3=BC.\n"
               "--alt\nContent-Type: text/html; charset=UTF-8\n\n"
               "<p>Nur <b>HTML</b></p>\n--alt--\n",
               extra=mime + [("Content-Type", "multipart/alternative; boundary=alt")]),
        simple("zaf-mime-flowed", "Flowed text", "Alice <alice@zaf.test>", M,
               "Fri, 08 Mar 2024 16:00:00 GMT", flowed,
               extra=mime + [("Content-Type", "text/plain; charset=UTF-8; format=flowed"),
                             ("Content-Transfer-Encoding", "8bit")]),
        simple("zaf-mime-reply", "Re: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=",
               "Bob <bob@zaf.test>", M, "Fri, 08 Mar 2024 17:00:00 GMT",
               "A reply that names no References.\n"),
        simple("zaf-mime-nested", "Nested multiparts", "Alice <alice@zaf.test>", M,
               "Fri, 08 Mar 2024 18:00:00 GMT",
               "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n"
               "--inner\nContent-Type: text/plain\n\nThe plain alternative.\n"
               "--inner\nContent-Type: text/html\n\n<p>The HTML one.</p>\n--inner--\n"
               "--outer\nContent-Type: image/png\n"
               "Content-Disposition: attachment; filename=\"../../pixel.png\"\n"
               "Content-Transfer-Encoding: base64\n\n" + b64(b"\x89PNG\r\n\x1a\n" + bytes(8)) +
               "--outer--\n",
               extra=mime + [("Content-Type", "multipart/mixed; boundary=outer")]),
        simple("zaf-mime-undeclared", "Undeclared 8-bit", "Alice <alice@zaf.test>", M,
               "Fri, 08 Mar 2024 19:00:00 GMT",
               b"Windows-1252: caf\xe9 \x93quoted\x94 \x80 5.\n"),
        simple("zaf-mime-malformed", "=?UTF-8?Q?unclosed_word", "Alice <alice@zaf.test>", M,
               "Fri, 08 Mar 2024 20:00:00 GMT", "****\nQUJD\nRA\n",
               extra=mime + [("Content-Type", "text/plain; charset=UTF-8"),
                             ("Content-Transfer-Encoding", "base64")]),
    ]


def big_group(count=5000, group="zaf.test.big", prefix="zaf-big"):
    for k in range(1, count + 1):
        t = (k - 1) // 10
        root = 10 * t + 1
        minutes = (k - 1) % (len(DAYS) * 1440)
        date = "%s %02d:%02d:00 GMT" % (day_of(minutes // 1440), (minutes // 60) % 24, minutes % 60)
        if k == root:
            subject, refs = "Big thread %d" % t, None
        else:
            subject = "Re: Big thread %d" % t
            refs = ["%s-%d" % (prefix, root)] if k - 1 == root else ["%s-%d" % (prefix, root),
                                                                       "%s-%d" % (prefix, k - 1)]
        yield simple("%s-%d" % (prefix, k), subject,
                     "Poster %d <poster%d@zaf.test>" % (k % 7, k % 7), group, date,
                     "Article %d of the big group.\nThread %d.\n" % (k, t), refs=refs)


DAYS = ["Fri, 01 Mar 2024", "Sat, 02 Mar 2024", "Sun, 03 Mar 2024", "Mon, 04 Mar 2024"]


def day_of(n):
    return DAYS[n]


def sample_groups():
    S = "zaf.sample."
    return [
        simple("zaf-sample-1", "Welcome to ZAF", "ZAF <zaf@zaf.test>", S + "announce",
               "Fri, 01 Mar 2024 09:00:00 GMT",
               "This is a private news server started for you by scripts/sample-server.\n\n"
               "Read articles with the space bar, go to the next with n, quit with q.\n"
               "Point ZAF at a real server with NNTPSERVER or -nntpServer.\n"),
        simple("zaf-sample-2", "What do you read?", "Alice <alice@zaf.test>", S + "discuss",
               "Fri, 01 Mar 2024 10:00:00 GMT", "Which groups do you follow?\n"),
        simple("zaf-sample-3", "Re: What do you read?", "Bob <bob@zaf.test>", S + "discuss",
               "Fri, 01 Mar 2024 11:00:00 GMT",
               "Alice <alice@zaf.test> wrote:\n> Which groups do you follow?\n\n"
               "Mostly the test groups.\n", refs=["zaf-sample-2"]),
        simple("zaf-sample-4", "Re: What do you read?", "Carol <carol@zaf.test>", S + "discuss",
               "Fri, 01 Mar 2024 12:00:00 GMT", "The big one, for the threads.\n",
               refs=["zaf-sample-2", "zaf-sample-3"]),
    ]


def main():
    arts = small_groups()
    arts.extend(mime_group())
    arts.extend(big_group())
    if "--sample" in sys.argv[1:]:
        arts.extend(sample_groups())
    if "--huge" in sys.argv[1:]:
        count = int(sys.argv[sys.argv.index("--huge") + 1])
        arts = itertools.chain(arts, big_group(count, "zaf.bench.huge", "zaf-huge"))
    out = sys.stdout.buffer
    for a in arts:
        out.write(b"#! rnews %d\n" % len(a))
        out.write(a)


if __name__ == "__main__":
    main()
