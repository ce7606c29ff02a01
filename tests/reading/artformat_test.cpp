// The display form of an article, the formatter on its own.
#include "reading/artformat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/utils.h"
#include "reading/reading_fixture.h"

namespace {

// ---- The display form ----

struct FormatCase {
  const char* what;
  // With STRIP_HEADERS the fields in `names` are dropped and the rest kept; with LEAVE_HEADERS
  // only those fields are kept. A folded field goes or stays together with its continuation lines.
  int mode;  // STRIP_HEADERS or LEAVE_HEADERS
  // Lower case here matches "Path:" or "Content-Type:" in the article. An empty list with
  // STRIP_HEADERS drops no field by name.
  std::vector<const char*> names;
  // ARTICLE_ bits, combined with |. ARTICLE_MIME is left out of the rows because the test loops
  // add it.
  int options;
  std::string raw;
  // Bytes in the window's charset, so an accented letter is one byte here even where `raw` has
  // two.
  std::string shown;
  // Bytes of the header as displayed, after filtering and decoding, with its newlines but without
  // the blank line. For "From: A <a@x>\nSubject: s\n" that is 14 + 11 = 25; it is 0 when every
  // field is filtered out.
  long headerLength;
};

std::string repeatLine(const char* line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

class FormatTest : public ReadingTest {};

TEST_F(FormatTest, DisplayFormTable) {
  // A form feed becomes the newlines that complete the current page, and header and blank line
  // count as lines too. With 1 + 1 + 28 = 30 lines and a page of 24, 30 mod 24 = 6, so 18 newlines
  // follow. With exactly 24 lines the remainder is 0 and a whole page of 24 is added. In the
  // overstrike row each backspace removes one character before it, so "ab\b\bc" leaves "c", and
  // one at the start of a line just disappears.
  const FormatCase cases[] = {
      {"strip path and its continuation", STRIP_HEADERS, {"path"}, 0,
       "Path: a!b\n\tc!d\nFrom: A <a@x>\nSubject: s\n\nbody\n",
       "From: A <a@x>\nSubject: s\n\nbody\n", 25},
      {"leave subject and from, in their order", LEAVE_HEADERS, {"subject", "from"}, 0,
       "Subject: s\nPath: p\nFrom: f\n  folded from\nDate: d\n\nb\n",
       "Subject: s\nFrom: f\n  folded from\n\nb\n", 33},
      {"full headers ignore the filter", LEAVE_HEADERS, {"subject"}, ARTICLE_FULL_HEADERS,
       "Subject: s\nPath: p\n\nb\n", "Subject: s\nPath: p\n\nb\n", 19},
      {"lines without a field name are dropped", STRIP_HEADERS, {}, 0,
       "NoColon\nEmpty:\n continued\nX: y\n\nb\n", "X: y\n\nb\n", 5},
      {"a continuation before any field is kept", STRIP_HEADERS, {}, 0, " lead\nX: y\n\n",
       " lead\nX: y\n\n", 11},
      {"rotation of the body only", STRIP_HEADERS, {}, ARTICLE_ROT13,
       "Subject: Uryyb\n\nUryyb, Jbeyq! 13\n", "Subject: Uryyb\n\nHello, World! 13\n", 15},
      {"translation of the body only", STRIP_HEADERS, {}, ARTICLE_XLATE, "S: [\n\n[]\\{}|\n",
       "S: [\n\n\xC4\xC5\xD6\xE4\xE5\xF6\n", 5},
      {"overstrikes", STRIP_HEADERS, {}, ARTICLE_BACKSPACES, "S: v\n\n\bx\n_\bA_\bB\nab\b\bc\n",
       "S: v\n\nx\nAB\nc\n", 5},
      {"form feed after 30 lines fills the page of 24", STRIP_HEADERS, {}, ARTICLE_PAGEBREAKS,
       "S: v\n\n" + repeatLine("l\n", 28) + "\fnext\n",
       "S: v\n\n" + repeatLine("l\n", 28) + std::string(18, '\n') + "next\n", 5},
      {"form feed at a page boundary gives a whole page", STRIP_HEADERS, {}, ARTICLE_PAGEBREAKS,
       "S: v\n\n" + repeatLine("l\n", 22) + "\f\n",
       "S: v\n\n" + repeatLine("l\n", 22) + std::string(24, '\n') + "\n", 5},
      {"form feed kept without the option", STRIP_HEADERS, {}, 0, "S: v\n\n\fx\n",
       "S: v\n\n\fx\n", 5},
      {"no body: the header length is everything", STRIP_HEADERS, {}, 0, "Subject: x\n",
       "Subject: x\n", 11},
  };
  for (const FormatCase& c : cases) {
    // Set anew for each row, since the filter would otherwise carry over from the row before.
    filterHeaders(c.mode, c.names);
    // A value no row expects, so a call that leaves the length unset fails the check below.
    long headerLength = -2;
    EXPECT_EQ(articleFormatText(c.raw, c.options, 24, &headerLength), c.shown) << c.what;
    EXPECT_EQ(headerLength, c.headerLength) << c.what;
    // An ASCII article looks the same with MIME decoding.
    headerLength = -2;
    EXPECT_EQ(articleFormatText(c.raw, c.options | ARTICLE_MIME, 24, &headerLength), c.shown)
        << c.what;
    EXPECT_EQ(headerLength, c.headerLength) << c.what;
  }
}

// MIME decoding in the display form (the window's charset, ISO-8859-1).
TEST_F(FormatTest, MimeDecodedForDisplay) {
  // Decoding comes before rotation and translation: "Uryy=F6" turns into "Uryy\xF6" and then
  // "Hell\xF6". Characters the window's charset lacks are spelled out, as the euro sign is by
  // "EUR". In the flowed row the first line ends at 50 + 26 = 76 characters, because " words"
  // would make it 82. Literals are split after \xDF because a hex escape would take the following
  // "e" as another digit.
  const FormatCase cases[] = {
      {"encoded subject, folded, in a kept field", STRIP_HEADERS, {"path"}, 0,
       "Path: =?UTF-8?Q?x=C3=A4?=\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n =?ISO-8859-1?Q?_K=F6ln?=\n"
       "From: =?UTF-8?B?SsO2cmc=?= <j@x>\n\nb\n",
       "Subject: Gr\xFC\xDF" "e K\xF6ln\nFrom: J\xF6rg <j@x>\n\nb\n", 37},
      {"quoted-printable latin-1 body, rotated after decoding", STRIP_HEADERS, {}, ARTICLE_ROT13,
       "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
       "quoted-printable\n\nUryy=F6 =\nJbeyq=3D\n",
       "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
       "quoted-printable\n\nHell\xF6 World=\n", 89},
      {"KOI8-R base64 body, fields for it dropped", STRIP_HEADERS, {"content-type",
       "content-transfer-encoding"}, 0,
       "Content-Type: text/plain;\n charset=\"KOI8-R\"\nContent-Transfer-Encoding: base64\n"
       "Subject: s\n\n8NLJ18XU\nCg==\n",
       "Subject: s\n\nPrivet\n", 11},
      {"UTF-8 8bit body, with a form feed page break", STRIP_HEADERS, {}, ARTICLE_PAGEBREAKS,
       "Content-Type: text/plain; charset=UTF-8\n\n\fcaf\xC3\xA9 \xE2\x82\xAC\n",
       "Content-Type: text/plain; charset=UTF-8\n\n" + std::string(22, '\n') + "caf\xE9 EUR\n",
       40},
      {"undeclared 8-bit and invalid UTF-8", STRIP_HEADERS, {}, 0,
       "S: v\n\n\xC3\xA4\ncaf\xE9\n\xFF\xFE\n", "S: v\n\n\xE4\ncaf\xE9\n\xFF\xFE\n", 5},
      {"malformed encoded word and bad base64 as received", STRIP_HEADERS, {}, 0,
       "Subject: =?UTF-8?Q?open\nContent-Transfer-Encoding: base64\n\n****\nQUJ\n",
       "Subject: =?UTF-8?Q?open\nContent-Transfer-Encoding: base64\n\nQUJ", 58},
      {"a header without a body is shown at the end", STRIP_HEADERS, {}, 0,
       "Subject: =?UTF-8?Q?=C3=A4?=", "Subject: \xE4\n", 11},
      {"multipart: the text part rotated and translated, the part listed as it is, its field "
       "filtered", STRIP_HEADERS, {"content-type"}, ARTICLE_ROT13 | ARTICLE_XLATE,
       "Content-Type: multipart/mixed;\n boundary=b\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n\n"
       "--b\nContent-Type: text/plain; charset=iso-8859-1\n"
       "Content-Transfer-Encoding: quoted-printable\n\nUryy=F6 [k]\n"
       "--b\nContent-Type: image/png; name=\"a[1].png\"\nContent-Transfer-Encoding: base64\n\n"
       "iVBO\n--b--\n",
       "Subject: Gr\xFC\xDF" "e\n\nHell\xF6 \xC4x\xC5\n[Attachment 2: image/png, \"a[1].png\", 3 bytes]\n",
       15},
      {"flowed text re-flowed to the view's width", STRIP_HEADERS, {"content-type"}, 0,
       "Content-Type: text/plain; format=flowed\n\n" + repeatLine("word ", 10) + "\n" +
           repeatLine("more words \n", 9) + "end\n",
       "\n" + repeatLine("word ", 10) + "more words more words more\nwords " +
           repeatLine("more words ", 6) + "end\n",
       0},
  };
  for (const FormatCase& c : cases) {
    filterHeaders(c.mode, c.names);
    long headerLength = -2;
    EXPECT_EQ(articleFormatText(c.raw, c.options | ARTICLE_MIME, 24, &headerLength), c.shown)
        << c.what;
    EXPECT_EQ(headerLength, c.headerLength) << c.what;
    // Without the option the article is shown as the bytes it is.
    EXPECT_EQ(articleFormatText(c.raw, ARTICLE_FULL_HEADERS, 24, nullptr), c.raw) << c.what;
  }
}

TEST_F(FormatTest, DatesInLocalTime) {
  const char* oldTz = getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned; later `oldTz` is only tested
  // for null.
  std::string saved = oldTz ? oldTz : "";
  // The rule is spelled out in full, so no zone database is needed. Daylight time starts on the
  // second Sunday in March, so 1 March is still five hours behind GMT and 12:00 becomes 07:00.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  // Makes the C library take up the changed TZ.
  tzset();
  app_resources.displayLocalTime = true;
  // The second "Date:" is in the body and must stay as it is: only the header field is converted.
  const std::string raw = "Subject: x\nDate: Fri, 01 Mar 2024 12:00:00 GMT\n\nDate: in body\n";
  EXPECT_EQ(articleFormatText(raw, 0, 24, nullptr),
            "Subject: x\nDate: Fri, Mar  1 07:00:00 2024\n\nDate: in body\n");
  // Full headers switch the conversion off even while displayLocalTime is set.
  EXPECT_EQ(articleFormatText(raw, ARTICLE_FULL_HEADERS, 24, nullptr), raw);
  // The same with MIME decoding, beside a decoded subject.
  EXPECT_EQ(articleFormatText("Subject: =?UTF-8?Q?K=C3=B6ln?=\nDate: Fri, 01 Mar 2024 12:00:00 "
                              "GMT\n\nx\n", ARTICLE_MIME, 24, nullptr),
            "Subject: K\xF6ln\nDate: Fri, Mar  1 07:00:00 2024\n\nx\n");
  // A date that cannot be parsed is shown as received.
  EXPECT_EQ(articleFormatText("Date: not a date at all\n\n", 0, 24, nullptr),
            "Date: not a date at all\n\n");
  // A NUL byte in the date: no conversion, and nothing after it is lost (the NUL is shown as
  // the other control characters are, so that it does not end the line on screen).
  const std::string nul("Date: Fri, 01 Mar 2024\0 12:00 GMT\nSubject: y\n\nbody\0 rest\n", 57);
  // The string was built with its length, 57, since a plain literal would end at the first NUL.
  // Each NUL is shown as the two characters "^@".
  EXPECT_EQ(articleFormatText(nul, 0, 24, nullptr),
            "Date: Fri, 01 Mar 2024^@ 12:00 GMT\nSubject: y\n\nbody^@ rest\n");
  // The last line is converted without a newline too, and none is added.
  EXPECT_EQ(articleFormatText("Date: Fri, 01 Mar 2024 12:00:00 GMT", 0, 24, nullptr),
            "Date: Fri, Mar  1 07:00:00 2024");
  app_resources.displayLocalTime = false;
  EXPECT_EQ(articleFormatText(raw, 0, 24, nullptr), raw);
  // TZ belongs to the whole process, so later tests need it back. Unset and empty are different
  // states, hence the two branches.
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Without this the library could go on using the test's zone after TZ is restored.
  tzset();
}

// A page height below 1 is refused, and the formatter never divides by it.
TEST_F(FormatTest, PageHeightStaysPositive) {
  EXPECT_FALSE(serverSetPageHeight(0));
  EXPECT_FALSE(serverSetPageHeight(-3));
  // A refused height leaves the earlier one in force.
  EXPECT_EQ(server_page_height, 24);
  EXPECT_TRUE(serverSetPageHeight(40));
  EXPECT_EQ(server_page_height, 40);
  // The height passed in counts, not the 40 just set, which would give 38 newlines. Zero acts like
  // a page of one line: after two lines the form feed adds a single newline.
  EXPECT_EQ(articleFormatText("S: v\n\n\fx\n", ARTICLE_PAGEBREAKS, 0, nullptr), "S: v\n\n\nx\n");
}

}  // namespace
