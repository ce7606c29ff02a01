// MIME decoding: encoded words, transfer encodings, charsets, the body decoder and what is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reading/mime.h"

namespace {

// The charset setters take no object, so a value set in one test would carry over into the next
// without this reset.
class MimeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    mimeSetDisplayCharset(nullptr);
    mimeSetFallbackCharset(nullptr);
  }
};

TEST_F(MimeTest, EncodedWordsDecodedToUtf8) {
  struct Case {
    const char* raw;
    const char* shown;
  } cases[] = {
      {"plain ASCII subject", "plain ASCII subject"},
      {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=", "Grüße aus Köln"},
      {"=?utf-8?b?R3LDvMOfZQ==?=", "Grüße"},
      {"=?ISO-8859-1?Q?caf=E9?= ok", "café ok"},
      {"=?KOI8-R?B?8NLJ18XU?=", "Привет"},
      {"=?windows-1252?Q?=80_5?=", "€ 5"},
      {"=?ISO-8859-2?Q?=B1?=", "ą"},
      // Adjacent words: the white space between them, a fold included, is not shown.
      {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},
      {"=?UTF-8?Q?a?=\n\t =?UTF-8?Q?b?=", "ab"},
      {"=?UTF-8?Q?a?= x =?UTF-8?Q?b?=", "a x b"},
      // A character split between two words comes out whole.
      {"=?UTF-8?Q?=C3?= =?UTF-8?Q?=A4?=", "ä"},
      {"=?UTF-8*de?Q?S=C3=BC?=", "Sü"},
      {"Re: =?UTF-8?Q?=C3=A4?= (was: x)", "Re: ä (was: x)"},
      {"\"=?UTF-8?Q?J=C3=B6rg?=\" <j@example.org>", "\"Jörg\" <j@example.org>"},
      // Malformed or unknown: left as they are.
      {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
      {"=?UTF-8?Q?no end", "=?UTF-8?Q?no end"},
      {"=?no-such-charset?Q?abc?=", "=?no-such-charset?Q?abc?="},
      {"=?UTF-8?B?!!!?=", "=?UTF-8?B?!!!?="},
      {"=?UTF-8?B?QUJD?", "=?UTF-8?B?QUJD?"},
      {"x=?UTF-8?Q?a?=", "x=?UTF-8?Q?a?="},
      {"=??Q?a?=", "=??Q?a?="},
      // Raw 8-bit text: UTF-8 when valid, the fallback charset otherwise.
      {"Gr\xC3\xBC\xC3\x9F" "e", "Grüße"},
      {"caf\xE9 \x93quoted\x94", "café “quoted”"},
      // Control characters from a decoded word do not break the line.
      {"=?UTF-8?Q?a=0Ab?=", "a b"},
      // Invalid UTF-8 inside a word is replaced.
      {"=?UTF-8?Q?a=FFb?=", "a\xEF\xBF\xBD" "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(mimeDecodeHeader(c.raw, "UTF-8"), c.shown) << c.raw;
}

TEST_F(MimeTest, HeadersShownInTheWindowsCharset) {
  // The window draws ISO-8859-1: what it has is shown, the rest transliterated or '?'.
  EXPECT_EQ(mimeHeaderForDisplay("=?UTF-8?Q?K=C3=B6ln?="), "K\xF6ln");
  // A character that ISO-8859-1 lacks may become several: the curly quotes turn into plain ones
  // and the euro sign into "EUR".
  EXPECT_EQ(mimeHeaderForDisplay("=?UTF-8?Q?=E2=80=9Chi=E2=80=9D_=E2=82=AC?="), "\"hi\" EUR");
  EXPECT_EQ(mimeHeaderForDisplay("=?KOI8-R?B?8NLJ18XU?="), "Privet");
  // A character with no transliteration gives one '?', not one for each of its three UTF-8 bytes.
  EXPECT_EQ(mimeHeaderForDisplay("=?UTF-8?Q?=E4=B8=AD?="), "?");
  EXPECT_EQ(mimeHeaderForDisplay("Subject\twith tab"), "Subject\twith tab");
  mimeSetDisplayCharset("UTF-8");
  EXPECT_EQ(mimeHeaderForDisplay("=?KOI8-R?B?8NLJ18XU?="), "Привет");
}

// Both inputs punish a decoder that rescans the rest of the text at every "=?": the second is
// 20,000 copies of six bytes, 120,000 in all, and must come back unchanged.
TEST_F(MimeTest, LongAndHostileEncodedWordsCostLinearTime) {
  std::string longWord = "=?UTF-8?Q?" + std::string(10000, 'a') + "?=";
  EXPECT_EQ(mimeDecodeHeader(longWord, "UTF-8"), std::string(10000, 'a'));
  std::string unclosed;
  for (int i = 0; i < 20000; ++i) unclosed += "=?a?q?";
  EXPECT_EQ(mimeDecodeHeader(unclosed, "UTF-8"), unclosed);
}

TEST_F(MimeTest, TransferEncodings) {
  bool ok;
  EXPECT_EQ(mimeDecodeBase64("SGVs\nbG8=", &ok), "Hello");
  EXPECT_TRUE(ok);
  // Six digits make one full group, "SGVs", and a rest of two without padding, which is reported
  // as an error.
  mimeDecodeBase64("SGVsbG", &ok);
  EXPECT_FALSE(ok);
  // Data after the padding is an error too, even though each piece would decode by itself.
  mimeDecodeBase64("SGVsbA==QQ==", &ok);
  EXPECT_FALSE(ok);
  // Lengths 0 to 3 cover each padding case: none, "==", "=" and a full group. The last value needs
  // its explicit length because it begins with a zero byte.
  for (std::string bytes : {std::string(""), std::string("a"), std::string("ab"),
                            std::string("abc"), std::string("\0\xff\x80", 3)}) {
    EXPECT_EQ(mimeDecodeBase64(mimeEncodeBase64(bytes), &ok), bytes);
    EXPECT_TRUE(ok);
  }
  // "=3D" is decoded, while "=ZZ" and the cut-off "=4" stay as written. The "=" before the line
  // end stays as well: this function does not join lines, the body decoder does.
  EXPECT_EQ(mimeDecodeQuotedPrintable("a=3Db=\nc_d=ZZ=4", false), "a=b=\nc_d=ZZ=4");
  // With true, the header form applies: '_' means a space, so a real underscore has to come as
  // "=5F".
  EXPECT_EQ(mimeDecodeQuotedPrintable("a_b=5F", true), "a b_");
}

TEST_F(MimeTest, CharsetConversions) {
  bool known;
  EXPECT_EQ(mimeConvert("\xE4", "ISO-8859-1", "UTF-8", &known), "ä");
  EXPECT_TRUE(known);
  EXPECT_EQ(mimeConvert("\xF0\xD2\xC9", "KOI8-R", "UTF-8", &known), "При");
  EXPECT_EQ(mimeConvert("\x80", "WINDOWS-1252", "UTF-8", &known), "€");
  EXPECT_EQ(mimeConvert("\xE0", "WINDOWS-1251", "UTF-8", &known), "а");
  // Byte A4 is the euro sign in ISO-8859-15; ISO-8859-1 has none, so it is spelled out.
  EXPECT_EQ(mimeConvert("\xA4", "ISO-8859-15", "ISO-8859-1", &known), "EUR");
  // Invalid input bytes are replaced, never dropped silently or crashed on.
  EXPECT_EQ(mimeConvert("a\xC3(b\xF0\x9F", "UTF-8", "UTF-8", &known), "a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(mimeConvert("a\xFF" "b", "UTF-8", "ISO-8859-1", &known), "a?b");
  // An unknown charset on either side returns the input bytes unchanged and clears known, so the
  // caller still has text to show.
  EXPECT_EQ(mimeConvert("\xE4", "no-such-charset", "UTF-8", &known), "\xE4");
  EXPECT_FALSE(known);
  EXPECT_EQ(mimeConvert("\xE4", "ISO-8859-1", "no-such-charset", &known), "\xE4");
  EXPECT_FALSE(known);
  EXPECT_TRUE(mimeValidUtf8("ä€😀"));
  // In order: an overlong form of '/', a surrogate, a value above U+10FFFF, and a three-byte
  // character cut after two.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
    EXPECT_FALSE(mimeValidUtf8(bad)) << bad;
}

// Each element of raw is one feed. The finish call is needed to bring out what the decoder still
// holds, such as a last line without a line end. The display charset must be set before the call.
std::vector<std::string> decodeBody(const char* type, const char* encoding,
                                    std::vector<std::string> raw) {
  MimeBodyDecoder d;
  mimeBodyStart(&d, type, encoding);
  std::vector<std::string> out;
  for (const std::string& line : raw) mimeBodyFeed(&d, line, &out);
  mimeBodyFinish(&d, &out);
  return out;
}

TEST_F(MimeTest, BodiesDecoded) {
  using L = std::vector<std::string>;
  mimeSetDisplayCharset("UTF-8");
  struct Case {
    const char* what;
    const char* type;
    const char* encoding;
    // The two lists need not match in length: raw has one string for each feed, shown one for each
    // line that comes out.
    L raw, shown;
  } cases[] = {
      {"ASCII lines pass unchanged", "", "", {"a\r\n", "b\n", "c"}, {"a\r\n", "b\n", "c"}},
      {"quoted-printable with soft breaks", "text/plain; charset=ISO-8859-1", "Quoted-Printable",
       {"caf=E9 =\n", "au lait  \n", "x=3D1\n"}, {"café au lait\n", "x=1\n"}},
      {"base64 groups across lines", "text/plain; charset=\"koi8-r\"", "base64",
       {"8NLJ\n", "18XU\nCg==\n"}, {"Привет\n"}},
      {"base64 with CR LF inside", "text/plain; charset=utf-8", "base64",
       {mimeEncodeBase64("one\r\ntwo\r\n") + "\n"}, {"one\n", "two\n"}},
      {"bad base64 shown, not lost", "text/plain", "base64", {"SGVsbG8g\n", "!!\n", "QQ\n"},
       {"Hello QQ"}},
      {"truncated quoted-printable", "text/plain; charset=utf-8", "quoted-printable",
       {"abc=C3=\n"}, {"abc\xEF\xBF\xBD"}},
      {"undeclared 8-bit UTF-8", "", "", {"Gr\xC3\xBC\xC3\x9F" "e\n"}, {"Grüße\n"}},
      {"undeclared 8-bit other", "", "8bit", {"caf\xE9\n"}, {"café\n"}},
      {"declared charset converted", "text/plain; charset=windows-1251", "8bit",
       {"\xCF\xF0\xE8\xE2\xE5\xF2\n"}, {"Привет\n"}},
      {"unknown charset: as undeclared", "text/plain; charset=x-unknown", "8bit",
       {"\xC3\xA4\n"}, {"ä\n"}},
      {"non-text base64 left raw", "image/png", "base64", {"iVBORw0K\n"}, {"iVBORw0K\n"}},
  };
  // Soft breaks join feeds: "caf=E9 =" and "au lait  " give one line, with the trailing blanks
  // dropped. In the bad base64 case the leftover "QQ", half a group, comes out as its own digits.
  // In the truncated case C3 has no second byte and turns into U+FFFD, and the soft break leaves
  // no line end.
  for (const Case& c : cases) EXPECT_EQ(decodeBody(c.type, c.encoding, c.raw), c.shown) << c.what;
}

TEST_F(MimeTest, ColumnsCountCharacters) {
  mimeSetDisplayCharset("UTF-8");
  // "Grüße" is 5 characters in 7 bytes, so counting bytes would add no padding where two blanks
  // are due.
  EXPECT_EQ(mimeFitColumn("Grüße", 7), "Grüße  ");
  EXPECT_EQ(mimeFitColumn("Grüße", 3), "Grü");
  EXPECT_EQ(mimeDisplayWidth("Привет"), 6u);
  mimeSetDisplayCharset("ISO-8859-1");
  // The same word in ISO-8859-1 has one byte for each character, so the cut after three falls
  // after FC.
  EXPECT_EQ(mimeFitColumn("Gr\xFC\xDF" "e", 3), "Gr\xFC");
  EXPECT_EQ(mimeFitColumn("ab", 0), "");
}

TEST_F(MimeTest, OutgoingDeclaration) {
  std::string ascii = "Subject: hi\nNewsgroups: a.b\n\nplain\n";
  // Pure ASCII gets no MIME fields at all.
  EXPECT_EQ(mimeOutgoing(ascii), ascii);
  // Only words with non-ASCII characters are encoded, so "aus" stays readable. The neighbours
  // "Jörg Müller" share one encoded word, with the blank inside it as '_', because a blank between
  // two encoded words is not shown.
  EXPECT_EQ(mimeOutgoing("Subject: Grüße aus Köln\nFrom: Jörg Müller <j@x.org>\n"
                         "Newsgroups: a.b\n\nÄpfel\n"),
            "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus =?UTF-8?Q?K=C3=B6ln?=\n"
            "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <j@x.org>\n"
            "Newsgroups: a.b\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n\nÄpfel\n");
  // Text from the window (ISO-8859-1) is sent as UTF-8.
  EXPECT_EQ(mimeOutgoing("Subject: x\n\ncaf\xE9\n"),
            "Subject: x\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n\ncafé\n");
  // A line too long for 8bit goes quoted-printable, and decodes back to the same text.
  std::string longLine(1200, 'x');
  longLine += "é";
  std::string sent = mimeOutgoing("Subject: x\n\n" + longLine + "\n");
  EXPECT_NE(sent.find("Content-Transfer-Encoding: quoted-printable\n"), std::string::npos);
  std::string body = sent.substr(sent.find("\n\n") + 2);
  // The 76 characters include the "=" of a soft break. The scan needs a line end after the last
  // line, as npos + 1 would wrap to 0.
  for (size_t at = 0, nl; at < body.size(); at = nl + 1) {
    nl = body.find('\n', at);
    EXPECT_LE(nl - at, 76u);
  }
  // The lines keep their line ends, since the decoder recognises a soft break by the "=" in front
  // of one.
  std::vector<std::string> bodyLines;
  for (size_t at = 0, nl; at < body.size(); at = nl + 1) {
    nl = body.find('\n', at);
    bodyLines.push_back(body.substr(at, nl + 1 - at));
  }
  mimeSetDisplayCharset("UTF-8");
  EXPECT_EQ(decodeBody("text/plain; charset=UTF-8", "quoted-printable", bodyLines),
            std::vector<std::string>{longLine + "\n"});
  // Puts the default back so that the header cases below run under the same setting as the first
  // ones.
  mimeSetDisplayCharset(nullptr);
  // Every encoded word decodes back to the header as written; the field is folded at white
  // space so that no line passes 76 characters, and no word 75.
  std::string cyrillic;
  for (int i = 0; i < 12; ++i) cyrillic += " Длинная тема, съешь же ещё";
  // The subjects mix words that must be split, text that must be folded, and ASCII words too long
  // for a line. Each has an ASCII body, so no MIME fields are added for it.
  for (const std::string& subject : std::vector<std::string>{
           "ä" + std::string(200, 'a') + " ä", "Re: Привет из Москвы", "Re:" + cyrillic,
        "Ärger" + std::string(70, 'b') + " über" + cyrillic + " (was: " + std::string(90, 'c') +
            ")",
        std::string(80, 'd') + " ä"}) {
    std::string encoded = mimeOutgoing("Subject: " + subject + "\n\nx\n");
    size_t end = encoded.find("\n\n");
    ASSERT_NE(end, std::string::npos);
    // Keeps the first of the two line ends, so every line of the field ends in one.
    std::string field = encoded.substr(0, end + 1);
    for (size_t at = 0, nl; at < field.size(); at = nl + 1) {
      nl = field.find('\n', at);
      std::string line = field.substr(at, nl - at);
      // Each further line must begin with the blank it was folded at; another header field here
      // would fail the check.
      EXPECT_TRUE(at == 0 ? line.rfind("Subject: ", 0) == 0 : line[0] == ' ') << field;
      // Only a word too long to fold may take a longer line.
      bool longWord = false;
      // A word of 75 with its leading blank just fills 76, so only a longer one excuses the line.
      // At the last word, min turns npos into the line's size, which ends the loop.
      for (size_t w = 0, blank; w < line.size(); w = blank + 1) {
        blank = std::min(line.find(' ', w), line.size());
        longWord = longWord || blank - w > 75;
      }
      if (!longWord) {
        EXPECT_LE(line.size(), 76u) << field;
      }
      EXPECT_TRUE(mimeIsAscii(line));
    }
    std::string value;  // unfolded
    // Drops the 9 bytes of "Subject: " and the final line end. Only line ends are removed, so the
    // blank after each fold remains as the blank of the original text.
    for (char c : field.substr(9, field.size() - 10))
      if (c != '\n') value += c;
    // "=?UTF-8?Q?" is 10 characters long. The search for the end starts behind it because in
    // "=?UTF-8?Q?=C3" the "?=" at offset 9 is not the end of the word.
    for (size_t at = 0; (at = value.find("=?", at)) != std::string::npos; at += 2)
      EXPECT_LE(value.find("?=", at + 10) + 2 - at, 75u);
    EXPECT_EQ(mimeDecodeHeader(value, "UTF-8"), subject);
  }
  // A message that declares its own type keeps it.
  std::string own = "Subject: x\nContent-Type: text/plain; charset=UTF-8\n\nä\n";
  // The body still holds a raw "ä", so it is the declared type, not the content, that keeps the
  // message unchanged.
  EXPECT_EQ(mimeOutgoing(own), own);
}

}  // namespace
