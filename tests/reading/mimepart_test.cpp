// The structure of MIME bodies: multipart parts shown or listed, nested multiparts,
// format=flowed text re-flowed, and the decoded content of one part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reading/mimepart.h"
#include "mime_walk.h"

namespace {

class MimePartTest : public ::testing::Test {
 protected:
  // The expected texts in this file are UTF-8, so the walker has to produce UTF-8. The setting is
  // shared by the whole process, hence the reset after each test.
  void SetUp() override { mimeSetDisplayCharset("UTF-8"); }
  void TearDown() override {
    mimeSetDisplayCharset(nullptr);
    mimeSetFallbackCharset(nullptr);
  }
};


// The boundary contains '=', which needs the quotes. Its delimiter lines read "--=-b1" and the
// closing one "--=-b1--".
const char MIXED[] = "multipart/mixed; boundary=\"=-b1\"";

TEST_F(MimePartTest, BodiesShown) {
  struct Case {
    const char* what;
    const char* type;
    const char* encoding;
    // Only flowed text is wrapped to the width: the first case has a longer line at width 20 and
    // keeps it.
    int width;
    std::string body, shown;
  } cases[] = {
      {"plain ASCII unchanged", "", "", 20, "a line that is longer than twenty\n\nx\n",
       "a line that is longer than twenty\n\nx\n"},
      {"a single non-text part as received", "image/png", "base64", 78, "iVBORw0K\n",
       "iVBORw0K\n"},
      {"mixed: text shown, attachment listed with its decoded size", MIXED, "",
       78,
       "This is a multi-part message in MIME format.\n"
       "--=-b1\n"
       "Content-Type: text/plain; charset=ISO-8859-1\n"
       "Content-Transfer-Encoding: quoted-printable\n\n"
       "Gr=FC=DFe\n"
       "--=-b1\n"
       "Content-Type: application/octet-stream; name=\"data.bin\"\n"
       "Content-Disposition: attachment; filename=\"report.bin\"\n"
       "Content-Transfer-Encoding: base64\n\n"
       "AAECAwQF\nBgc=\n"
       "--=-b1--\n"
       "epilogue\n",
       "Grüße\n[Attachment 2: application/octet-stream, \"report.bin\", 8 bytes]\n"},
      {"alternative: the plain text shown, the HTML listed",
       "multipart/alternative; boundary=alt", "", 78,
       "--alt\nContent-Type: text/plain; charset=utf-8\n\nplain\n"
       "--alt\nContent-Type: text/html\n\n<p>html</p>\n--alt--\n",
       "plain\n[Attachment 2: text/html, 11 bytes]\n"},
      {"nested: alternative inside mixed, a second text part announced", MIXED, "", 78,
       "--=-b1\nContent-Type: multipart/alternative; boundary=\"in\"\n\n"
       "--in\nContent-Type: text/plain\n\nfirst\n--in\nContent-Type: text/plain\n\nsame again\n"
       "--in--\n"
       "--=-b1\nContent-Type: text/plain; name=notes.txt\n\nnotes\n"
       "--=-b1\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\nR0lG\n--=-b1--\n",
       "first\n[Attachment 1.2: text/plain, 10 bytes]\n[Attachment 2: text/plain, \"notes.txt\"]\nnotes\n"
       "[Attachment 3: image/gif, 3 bytes]\n"},
      {"an outer boundary ends an inner part left open", MIXED, "", 78,
       "--=-b1\nContent-Type: multipart/mixed; boundary=in\n\n--in\n\ninner\n"
       "--=-b1\nContent-Type: image/png\n\nPNG\n--=-b1--\n",
       "inner\n[Attachment 2: image/png, 3 bytes]\n"},
      {"no boundary ever: the body shown as text", MIXED, "", 78, "just text\n",
       "just text\n"},
      {"a part cut off: what came is shown", MIXED, "", 78,
       "--=-b1\nContent-Type: text/plain\n\ncut", "cut"},
      {"flowed text re-flowed, quotes kept apart, the signature fixed",
       "text/plain; format=flowed", "", 24,
       "> quoted line \n> goes on\nA paragraph \nthat flows over \nseveral lines.\n\n-- \nsig\n",
       "> quoted line goes on\nA paragraph that flows\nover several lines.\n\n-- \nsig\n"},
      {"flowed with DelSp and space-stuffing", "text/plain; format=flowed; delsp=yes", "", 30,
       "Ein Wort\xC3\xA4 \nzusammen\n From here\n",
       "Ein Wortäzusammen\nFrom here\n"},
      {"flowed in a quoted-printable part of a multipart", MIXED, "", 20,
       "--=-b1\nContent-Type: text/plain; charset=utf-8; format=flowed\n"
       "Content-Transfer-Encoding: quoted-printable\n\n"
       "K=C3=B6ln ist eine =\nStadt=20\nam Rhein, sagt man.\n--=-b1--\n",
       "Köln ist eine Stadt\nam Rhein, sagt man.\n"},
      {"a word longer than the line stays whole", "text/plain; format=flowed", "", 20,
       "short \nabcdefghijklmnopqrstuvwxyz end\n", "short\nabcdefghijklmnopqrstuvwxyz\nend\n"},
  };
  // Listed sizes count decoded bytes without the line end before the boundary: "AAECAwQF" and
  // "Bgc=" give 6 + 2 = 8, and "same again" gives 10. Number 1.2 is the second part inside part 1.
  // At width 24, "A paragraph that flows" takes 22 columns and " over" would make 27, so the line
  // breaks there. The quoted-printable case is decoded first: "=20" becomes the trailing blank
  // that marks the line as flowed.
  for (const Case& c : cases)
    EXPECT_EQ(walkBody(c.body, c.type, c.encoding, c.width), c.shown) << c.what;
}

// Four parts, each naming itself differently: no name, a percent-encoded filename with a charset,
// an encoded word, and a name in two numbered pieces. The preamble is not a part. The blank line
// after "+ added" tests which line end belongs to the closing boundary.
const char ARTICLE[] =
    "From: a@b\nSubject: s\nMIME-Version: 1.0\n"
    "Content-Type: multipart/mixed;\n boundary=\"xyz\"\n\n"
    "preamble\n"
    "--xyz\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 8bit\n\n"
    "Hello.\n"
    "--xyz\n"
    "Content-Type: application/octet-stream\n"
    "Content-Disposition: attachment;\n filename*=UTF-8''K%C3%B6ln%20%282%29.bin\n"
    "Content-Transfer-Encoding: base64\n\n"
    "AAH/\n"
    "--xyz\n"
    "Content-Type: text/plain; name=\"=?UTF-8?Q?Gr=C3=BC=C3=9Fe.txt?=\"\n"
    "Content-Transfer-Encoding: quoted-printable\n\n"
    "line one=\n"
    " still one\n"
    "line two\n"
    "--xyz\n"
    "Content-Type: text/x-patch; name*0=\"long\"; name*1=\"-name.diff\"\n\n"
    "+ added\n"
    "\n"
    "--xyz--\n";

TEST_F(MimePartTest, PartsOfAnArticle) {
  struct Expected {
    const char* number;
    const char* type;
    const char* name;
    // Size of the decoded content: part 3 loses its soft break and is 18 + 1 + 8 = 27 bytes.
    long long size;
    bool shown;
  } expected[] = {
      {"1", "text/plain", "", 6, true},
      {"2", "application/octet-stream", "Köln (2).bin", 3, false},
      {"3", "text/plain", "Grüße.txt", 27, true},
      {"4", "text/x-patch", "long-name.diff", 8, false},
  };
  std::vector<MimePartInfo> parts = mimeArticleParts(ARTICLE);
  // Stops the test on a mismatch, since the loop below indexes both lists by the same number.
  ASSERT_EQ(parts.size(), std::size(expected));
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].number, expected[i].number) << i;
    EXPECT_EQ(parts[i].type, expected[i].type) << i;
    EXPECT_EQ(parts[i].name, expected[i].name) << i;
    EXPECT_EQ(parts[i].size, expected[i].size) << i;
    EXPECT_EQ(parts[i].shown, expected[i].shown) << i;
  }
  // Part 1, shown and without a name, is left out; part 3 is shown too, but its name makes it
  // worth saving.
  std::vector<MimePartInfo> saveable = mimeSaveableParts(parts);
  ASSERT_EQ(saveable.size(), 3u);
  EXPECT_EQ(saveable[0].number, "2");
  EXPECT_EQ(saveable[1].number, "3");

  // The decoded content, byte for byte: the line end before a boundary belongs to it.
  struct Content {
    const char* number;
    // A std::string and not a C string, because part 2 starts with a zero byte.
    std::string bytes;
  } contents[] = {
      {"1", "Hello."},
      {"2", std::string("\x00\x01\xff", 3)},
      {"3", "line one still one\nline two"},
      {"4", "+ added\n"},
  };
  for (const Content& c : contents) {
    std::string content;
    MimePartInfo info;
    ASSERT_TRUE(mimeArticlePart(ARTICLE, c.number, &content, &info)) << c.number;
    EXPECT_EQ(content, c.bytes) << c.number;
    EXPECT_EQ(info.size, static_cast<long long>(c.bytes.size())) << c.number;
  }
  // The old text shows that a failed call empties the content. The last argument may be null when
  // the part's details are not wanted.
  std::string content = "left over";
  EXPECT_FALSE(mimeArticlePart(ARTICLE, "5", &content, nullptr));
  EXPECT_EQ(content, "");

  // A body of one part is part 1, its last line end included.
  const char single[] = "Subject: s\nContent-Type: image/png; name=dot.png\n"
                        "Content-Transfer-Encoding: base64\n\niVBO\nRw==\n";
  // The two base64 lines form one stream: "iVBO" gives three bytes and "Rw==" the fourth.
  ASSERT_TRUE(mimeArticlePart(single, "1", &content, nullptr));
  EXPECT_EQ(content, "\x89PNG");
  // No boundary follows here to claim the last line end, so it stays in the content.
  ASSERT_TRUE(mimeArticlePart("Subject: s\n\nplain\ntext\n", "1", &content, nullptr));
  EXPECT_EQ(content, "plain\ntext\n");
}

TEST_F(MimePartTest, HostileStructuresStayBounded) {
  // Multiparts nested past the limit are listed, not walked; boundaries that look alike are
  // told apart; endless headers are cut.
  std::string deep, body;
  // Each part declares the boundary of the next, b0 to b40, so 40 multiparts sit inside the outer
  // one. The check asks only that one of them is listed by its type, and so does not fix the depth
  // limit.
  for (int i = 0; i < 40; ++i) {
    body += "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" +
            std::to_string(i + 1) + "\n\n";
  }
  body += "--b40\n\ninnermost\n";
  std::string shown = walkBody(body, "multipart/mixed; boundary=b0", "", 78);
  EXPECT_NE(shown.find("multipart/mixed"), std::string::npos) << shown;
  // "--=-b1x" only starts like the delimiter, so it counts as preamble and is not shown.
  EXPECT_EQ(walkBody("--=-b1x\n--=-b1\n\nreal\n--=-b1--\n", MIXED, "", 78), "real\n");
  // The header line holds 1,048,576 x's; the part's body must still be found after it.
  std::string header = "--=-b1\nX-Long: " + std::string(1 << 20, 'x') + "\n\nbody\n";
  EXPECT_EQ(walkBody(header, MIXED, "", 78), "body\n");
  // A name in thousands of numbered pieces, given in reverse order, and a gap in them.
  std::string pieces = "--=-b1\nContent-Type: image/png";
  // Piece 2999 comes first and piece 0 last, so the name comes out right only if the pieces are
  // put in order by number: even ones are "a", odd ones "b".
  for (int i = 2999; i >= 0; --i) pieces += "; name*" + std::to_string(i) + "=" + (i % 2 ? "b" : "a");
  // The second part has pieces 0 and 2 but no 1, so its name ends before the gap, as "a".
  pieces += "\n\nx\n--=-b1\nContent-Type: image/png; name*0=a; name*2=c\n\ny\n--=-b1--\n";
  std::string named;
  for (int i = 0; i < 3000; ++i) named += i % 2 ? "b" : "a";
  EXPECT_EQ(walkBody(pieces, MIXED, "", 78),
            "[Attachment 1: image/png, \"" + named + "\", 1 byte]\n[Attachment 2: image/png, \"a\", 1 byte]\n");
  // A boundary parameter with no value and a part without any header at all.
  EXPECT_EQ(walkBody("text\n", "multipart/mixed; boundary=", "", 78), "text\n");
  // The blank line straight after the boundary ends an empty header; the part is then shown as
  // text, its undeclared bytes read as UTF-8.
  EXPECT_EQ(walkBody("--=-b1\n\n\xC3\xA4\n--=-b1--\n", MIXED, "", 78), "ä\n");
}

}  // namespace
