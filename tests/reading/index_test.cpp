// The subject index: line layout, indentation, thread links, subject helpers, the backwards
// walk, message-id look-up and the question line.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/screenwidth.h"
#include "reading/internals.h"
#include "reading/mime.h"
#include "reading/reading_fixture.h"
#include "support/utf8_display.h"

namespace {

using Lines = std::vector<std::string>;

// Shared fixture for the index tests. Changes to an article record go through artStructGet with
// true, then artStructSet with the address of the node; the checks read with false. The texts in a
// record are malloc memory owned by the record, so helpers store strdup copies and a test that
// swaps a text frees the old one first.
class IndexTest : public ReadingTest {
 protected:

  // Gives article n of g these texts (null: none) and status bits.
  void article(Newsgroup* g, long n, const char* subject, const char* author, uint16_t status = 0,
               const char* id = nullptr, const char* references = nullptr) {
    // The text pointers are overwritten without freeing what they held, so call this for a number
    // whose record has no texts yet. The table tests reuse article 5 and therefore run
    // artStructClear at the end of each round.
    ArtStruct* node = artStructGet(g, n, true);
    node->subject = subject ? strdup(subject) : nullptr;
    node->author = author ? strdup(author) : nullptr;
    node->id = id ? strdup(id) : nullptr;
    node->references = references ? strdup(references) : nullptr;
    node->status = status;
    artStructSet(g, &node);
  }

  // The same for texts as the server sends them: the record holds them decoded, as reading
  // the headers stores them.
  void fetched(Newsgroup* g, long n, const char* subject, const char* author) {
    // The decoded strings are temporaries that live until the end of this statement, long enough
    // for article() to copy them.
    article(g, n, mimeHeaderForDisplay(subject).c_str(), mimeHeaderForDisplay(author).c_str());
  }

  // Writes the child's side of the link only; the children list of p stays as it was. That is
  // enough for the indentation tests, which follow parents upwards.
  void parent(Newsgroup* g, long n, long p) {
    ArtStruct* node = artStructGet(g, n, true);
    node->parent = p;
    artStructSet(g, &node);
  }

  std::string line(int width, Newsgroup* g, long n, bool threaded) {
    // Called without a buffer and with article 0, subjectIndexLine only reports the length, which
    // sizes the buffer here with one byte to spare. This takes one byte per column, so the UTF-8
    // test sizes its buffer through subjectIndexLineBytes instead.
    std::string text(static_cast<size_t>(subjectIndexLine(width, nullptr, g, 0, threaded)) + 1, '\0');
    int length = subjectIndexLine(width, text.data(), g, n, threaded);
    // The second call returns the bytes written, so the spare byte is cut off before comparing.
    text.resize(static_cast<size_t>(length));
    return text;
  }
};

TEST_F(IndexTest, LayoutOfTheLines) {
  // The width counts everything including the newline: two status marks, a blank, 4 digits and a
  // blank make 8, then 52 for the subject, 2 blanks, 17 for the author and the newline, 80 in all.
  app_resources.displayLineCount = false;
  Newsgroup* g = addGroup("zaf.test.layout", 1, 1234);
  article(g, 1234, "Subject", "Author");
  // W 80, 4 digits, no line counts: subject column 52, author column 17.
  EXPECT_EQ(line(80, g, 1234, false),
            "   1234 Subject" + std::string(45, ' ') + "  Author" + std::string(11, ' ') + "\n");
  // A line stops growing at 199 columns however wide the window is, and the measuring call and the
  // written line must agree on that.
  EXPECT_EQ(subjectIndexLine(300, nullptr, g, 0, false), 199);
  EXPECT_EQ(line(300, g, 1234, false).size(), 199u);
  app_resources.displayLineCount = true;
  // Too narrow for the fixed columns: the line grows to hold them.
  EXPECT_EQ(line(10, g, 1234, false), "   1234     [?] \n");
  ArtStruct* node = artStructGet(g, 1234, true);
  // Until now the record had no line count, which shows as [?]. The count column holds six
  // characters, so the ten of this text are cut to "[12345" and lose the closing bracket; the
  // author is left with three columns.
  node->lines = strdup("[12345678]");
  artStructSet(g, &node);
  EXPECT_EQ(line(30, g, 1234, false), "   1234 Subject    [12345 Aut\n");
}

// Subjects and authors in encoded words or 8-bit text are shown decoded in the window's
// charset, one character a column, so the columns stay where they are for ASCII subjects.
TEST_F(IndexTest, DecodedSubjectsKeepTheColumns) {
  app_resources.displayLineCount = false;
  Newsgroup* g = addGroup("zaf.test.mime", 1, 9);
  // Some literals are split after a hex escape because \x takes in every hex digit that follows:
  // without the break, the e after \x9F would become part of the number. Expected texts are
  // Latin-1, with characters outside it spelled out (EUR for the euro sign), while an unterminated
  // encoded word and an invalid byte stay visible.
  static const struct {
    const char* subject;
    const char* author;
    const char* shownSubject;
    const char* shownAuthor;
  } cases[] = {
      {"Plain subject", "Author", "Plain subject", "Author"},
      {"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", "J\xC3\xB6rg", "Gr\xFC\xDF" "e aus K\xF6ln",
       "J\xF6rg"},
      {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= =?UTF-8?Q?_aus_K=C3=B6ln?=", "=?ISO-8859-1?Q?J=F6rg?=",
       "Gr\xFC\xDF" "e aus K\xF6ln", "J\xF6rg"},
      {"=?KOI8-R?B?8NLJ18XU?= =?UTF-8?Q?=E2=82=AC?=", "=?UTF-8?B?0JjQstCw0L0=?=", "PrivetEUR",
       "Ivan"},
      {"=?UTF-8?Q?" "\xC3\xA4" "broken", "x\xFFy", "=?UTF-8?Q?\xE4" "broken", "x\xFFy"},
      {"=?UTF-8?Q?" "a_very_long_subject_that_does_not_fit_into_its_column_at_all?=", "a",
       "a very long subject that does not fit in", "a"},
      // Decoded text that reads like an encoded word is shown, not decoded a second time.
      {"=?UTF-8?B?PT9VVEYtOD9RP2NhZj1DMz1BOT89?=", "a", "=?UTF-8?Q?caf=C3=A9?=", "a"},
  };
  // W 60, 1 digit: subject column 39, author column 13.
  for (const auto& c : cases) {
    fetched(g, 5, c.subject, c.author);
    std::string shown = line(60, g, 5, false);
    // Stops at a wrong length, since the comparison below would then only show shifted columns.
    ASSERT_EQ(shown.size(), 60u) << c.subject;
    // The table may hold more than fits: the long subject is listed with 40 characters and cut
    // here to 39, ending in "fit i". Short ones such as "PrivetEUR" get 30 blanks.
    std::string subject = std::string(c.shownSubject).substr(0, 39);
    subject.resize(39, ' ');
    std::string author = std::string(c.shownAuthor).substr(0, 13);
    author.resize(13, ' ');
    EXPECT_EQ(shown, "   5 " + subject + "  " + author + "\n") << c.subject;
    ArtStruct* node = artStructGet(g, 5, true);
    // Empties the record so that the next round can store its texts in article 5 again.
    artStructClear(node, 0);
    artStructSet(g, &node);
  }
}

TEST_F(IndexTest, InAUtf8DisplayColumnsCountCharactersOnScreen) {
  Utf8Display utf8;
  // Without a working UTF-8 display the expected columns below would not apply, so the test stops
  // here.
  ASSERT_TRUE(utf8.ok());
  app_resources.displayLineCount = false;
  Newsgroup* g = addGroup("zaf.test.utf8", 1, 9);
  static const struct {
    const char* subject;
    const char* author;
    const char* shownSubject;  // the subject column, 39 columns
    const char* shownAuthor;   // the author column, 13 columns
  } cases[] = {
      {"Plain subject", "Author", "Plain subject", "Author"},
      {"=?UTF-8?B?0J/RgNC40LLQtdGCLCDQvNC40YA=?=", "=?UTF-8?B?0JjQstCw0L0=?=", "Привет, мир",
       "Иван"},
      {"Grüße aus Köln und ein sehr langer Betreff über Öl", "Jürgen Müller-Lüdenscheidt",
       "Grüße aus Köln und ein sehr langer Betr", "Jürgen Müller"},
      // Wide characters take two columns; one that would stand across the edge is left out.
      {"x日本語の件名です。長い件名になります。はい", "山田太郎さんと",
       "x日本語の件名です。長い件名になります。", "山田太郎さん"},
      {"=?UTF-8?B?5pel5pys6Kqe44Gu5Lu25ZCN44Gn44GZ44CC6ZW344GE5Lu25ZCN44Gr44Gq44KK44G+44GZ?=",
       "a", "日本語の件名です。長い件名になります", "a"},
      {"=?ISO-8859-1?Q?caf=E9?=", "=?KOI8-R?B?8NLJ18XU?=", "café", "Привет"},
  };
  // W 60, 1 digit: subject column 39, author column 13.
  for (const auto& c : cases) {
    fetched(g, 5, c.subject, c.author);
    // subjectIndexLine reports columns, and a column can need several bytes in UTF-8.
    // subjectIndexLineBytes turns the column count into a buffer size that holds the worst case; a
    // buffer of 60 bytes would be too small for the Cyrillic and Japanese lines.
    std::string text(static_cast<size_t>(subjectIndexLineBytes(subjectIndexLine(60, nullptr, g, 0, false))), '\0');
    int length = subjectIndexLine(60, text.data(), g, 5, false);
    text.resize(static_cast<size_t>(length));
    // 5 columns for marks and number, 39, 2, 13 and the newline, which screenWidth counts as one
    // column, make 60.
    EXPECT_EQ(screenWidth(text), 60u) << c.subject;
    std::string subject = c.shownSubject, author = c.shownAuthor;
    // Pads by screen columns, not bytes. A listed text must not be wider than its column, or the
    // subtraction gives no usable count. The author of six wide characters takes 12 of 13 columns;
    // a seventh would need column 14, so it is dropped and one blank fills the gap.
    subject.append(39 - screenWidth(subject), ' ');
    author.append(13 - screenWidth(author), ' ');
    EXPECT_EQ(text, "   5 " + subject + "  " + author + "\n") << c.subject;
    ArtStruct* node = artStructGet(g, 5, true);
    artStructClear(node, 0);
    artStructSet(g, &node);
  }
}

TEST_F(IndexTest, StatusColumns) {
  // The first mark tells about reading, where + wins over u when both bits are set; the second
  // tells what was done with the article, where S wins over P.
  static const struct {
    uint16_t status;
    const char* start;
  } cases[] = {
      {0, "  "},
      {ART_READ, "+ "},
      {ART_KEEP_UNREAD, "u "},
      {ART_READ | ART_KEEP_UNREAD, "+ "},
      {ART_SAVED, " S"},
      {ART_PRINTED, " P"},
      {ART_SAVED | ART_PRINTED | ART_READ, "+S"},
  };
  Newsgroup* g = addGroup("zaf.test.status", 1, 9);
  for (const auto& c : cases) {
    article(g, 5, "s", "a", c.status);
    // A blank keeps the marks apart from a number of all the group's digits.
    EXPECT_EQ(line(40, g, 5, false).substr(0, 4), std::string(c.start) + " 5") << c.status;
    ArtStruct* node = artStructGet(g, 5, true);
    artStructClear(node, 0);
    artStructSet(g, &node);
  }
}

TEST_F(IndexTest, IndentationIsBoundedAndLoopSafe) {
  app_resources.displayLineCount = false;
  Newsgroup* g = addGroup("zaf.test.deep", 1, 60);
  // Builds one chain in which article n has n - 1 ancestors.
  for (long n = 1; n <= 60; ++n) {
    article(g, n, "deep", "a");
    if (n > 1) parent(g, n, n - 1);
  }
  // W 40, 2 digits: subject column 24, author column 7.
  EXPECT_EQ(line(40, g, 3, true), "    3   deep" + std::string(18, ' ') + "  a      \n");
  // Article 60 has 59 ancestors but the subject column is 24 wide: the indentation stops at the
  // column's edge, pushes the whole subject out and leaves the author in place.
  EXPECT_EQ(line(40, g, 60, true), "   60 " + std::string(24, ' ') + "  a      \n");
  EXPECT_EQ(line(40, g, 60, false), "   60 deep" + std::string(20, ' ') + "  a      \n");
  // Two articles naming each other: the indentation is the two distinct articles.
  parent(g, 10, 11);
  // The chain already gave 11 this parent; it is the new link from 10 to 11 that closes the loop,
  // and the walk up the parents must still end.
  parent(g, 11, 10);
  EXPECT_EQ(line(40, g, 10, true), "   10   deep" + std::string(18, ' ') + "  a      \n");
}

// Parents are followed wherever they are: just before the article, far before it (beyond the
// records looked at near it), after it, and inside a run of articles sharing one record.
TEST_F(IndexTest, IndentationFollowsParentsNearAndFar) {
  app_resources.displayLineCount = false;
  Newsgroup* g = addGroup("zaf.test.far", 1, 300);
  // The articles without a parent share their records (50 lies inside such a run).
  for (long n = 1; n <= 300; ++n) article(g, n, "s", "a");
  // Two chains: 300, 299, 5, 250, 50 gives depth 4 for 300, and 100, 99, 98, 2 gives depth 3 for
  // 100. The step from 5 to 250 leads to a later article, so a parent's number may be higher than
  // the child's.
  static const struct {
    long n, p;
  } links[] = {{300, 299}, {299, 5}, {5, 250}, {250, 50}, {100, 99}, {99, 98}, {98, 2}};
  for (const auto& l : links) parent(g, l.n, l.p);
  static const struct {
    long n;
    int depth;
  } cases[] = {{300, 4}, {299, 3}, {5, 2}, {250, 1}, {50, 0}, {100, 3}, {98, 1}, {2, 0}};
  // W 40, 3 digits: subject column 23.
  for (const auto& c : cases) {
    // One blank per ancestor stands before the subject. The subject column starts at offset 7,
    // after two marks, a blank, three digits and a blank.
    std::string expected = std::string(size_t(c.depth), ' ') + "s";
    expected.resize(23, ' ');
    EXPECT_EQ(line(40, g, c.n, true).substr(7, 23), expected) << c.n;
  }
  // The same in the order of the index, article after article.
  for (long n = 95; n <= 101; ++n) {
    // The depth climbs from 0 at 97 to 3 at 100 and must fall back to 0 at 101, so nothing may
    // carry over from the line before.
    int depth = n == 100 ? 3 : n == 99 ? 2 : n == 98 ? 1 : 0;
    EXPECT_EQ(line(40, g, n, true).substr(7, size_t(depth) + 1), std::string(size_t(depth), ' ') + "s")
        << n;
  }
}

// ---- Threads ----

class ThreadTest : public IndexTest {
 protected:
  Newsgroup* g = nullptr;
  void SetUp() override {
    IndexTest::SetUp();
    g = addGroup("zaf.test.threads", 1, 8);
    // Threading needs the thread bit here; with fetch set to 0 the same call links nothing, as a
    // later test shows.
    g->fetch = FETCH_IDS | FETCH_REFS | FETCH_THREADS;
    article(g, 1, "root", "a", 0, "<1@z>");
    article(g, 2, "r1", "a", 0, "<2@z>", "<1@z>");
    article(g, 3, "r2", "a", 0, "<3@z>", "<1@z> <2@z>");
    // References run from oldest to nearest, and the parent is the last one that names an article
    // of the group: <gone@z> is not there, so this article goes under 2. The double blank between
    // ids must not matter.
    article(g, 4, "second of three", "a", 0, "<4@z>", "<0@z>  <2@z> <gone@z>");
    article(g, 5, "outside", "a", 0, "<5@z>", "<x@elsewhere> <y@elsewhere>");
    // An article that names itself must stay without a parent, or following its parents would go
    // in a circle.
    article(g, 6, "self", "a", 0, "<6@z>", "<6@z>");
    article(g, 7, "read reply", "a", ART_READ, "<7@z>", "<1@z>");
    article(g, 8, "no refs", "a", 0, "<8@z>", "");
  }
  // The children are an array of article numbers ended by 0, and the pointer is null when there
  // are none.
  std::vector<long> children(long n) {
    std::vector<long> out;
    const int32_t* c = artStructGet(g, n, false)->children;
    for (; c && *c; ++c) out.push_back(*c);
    return out;
  }
  void expectLinks() {
    // Entry 0 is filler so that parents[n] belongs to article n. Article 7 is expected without a
    // parent, although it refers to 1, because it is read and these passes take the unread
    // articles.
    static const long parents[] = {0, 0, 1, 2, 2, 0, 0, 0, 0};
    for (long n = 1; n <= 8; ++n) EXPECT_EQ(artStructGet(g, n, false)->parent, parents[n]) << n;
    EXPECT_EQ(children(1), (std::vector<long>{2}));
    EXPECT_EQ(children(2), (std::vector<long>{3, 4}));
    // The look-up table of the threading pass must be gone once the pass is complete.
    EXPECT_EQ(g->threadTable, nullptr);
  }
};

TEST_F(ThreadTest, LinksOfTheUnreadArticles) {
  // A null stage runs the whole job in one call. The cast is there because ~ gives a value wider
  // than the 16-bit mask.
  EXPECT_TRUE(threadIncremental(g, nullptr, 1, 8, static_cast<uint16_t>(~ART_LISTED)));
  expectLinks();
  EXPECT_EQ(FakeInfoLines.back(), "Threading newsgroup `zaf.test.threads'... done");
}

TEST_F(ThreadTest, StepByStepGivesTheSameLinks) {
  int stage = STAGE_THREAD;
  int calls = 0;
  // The stage variable carries the position between calls, so the same one must be passed until
  // the result is true. The bound of 100 turns a job that makes no progress into a failure instead
  // of a hang.
  while (!threadIncremental(g, &stage, 1, 8, static_cast<uint16_t>(~ART_LISTED)) && calls < 100)
    ++calls;
  EXPECT_GE(calls, 1);  // the table first, then the links
  expectLinks();
  // A stage that belongs to other work is reported as done at once.
  int other = STAGE_KILL;
  EXPECT_TRUE(threadIncremental(g, &other, 1, 8, 0));
}

TEST_F(ThreadTest, RethreadingTheListedArticles) {
  // The last two arguments are the status bits to clear and the bits to set, in that order.
  artListStatusRange(g, 1, 8, 0, ART_LISTED);
  threadIncremental(g, nullptr, 1, 8, ART_LISTED);
  EXPECT_EQ(artStructGet(g, 7, false)->parent, 1);  // read but listed
  // 3 leaves the index: its link to 2 is broken, the others stay.
  artListStatusRange(g, 3, 3, ART_LISTED, 0);
  // With false, only links to articles that left the index are broken; with true, as below, all
  // links are built anew, which keeps 7 under 1 because it is listed.
  rethreadGroup(g, 1, false);
  EXPECT_EQ(artStructGet(g, 3, false)->parent, 0);
  EXPECT_EQ(children(2), (std::vector<long>{4}));
  EXPECT_EQ(artStructGet(g, 4, false)->parent, 2);
  rethreadGroup(g, 1, true);
  EXPECT_EQ(artStructGet(g, 4, false)->parent, 2);  // threaded again from scratch
  EXPECT_EQ(children(1), (std::vector<long>{2, 7}));
}

// Threading again (the index shown again after entering) keeps the links, and links an article
// whose references came since.
TEST_F(ThreadTest, ThreadingAgainLinksWhatIsLeft) {
  // With the references of 5 and 6 emptied, the first pass leaves no unread article that has
  // references but no parent, so the second pass finds nothing to link.
  for (long n : {5, 6}) {
    ArtStruct* node = artStructGet(g, n, true);
    free(node->references);
    node->references = strdup("");
    artStructSet(g, &node);
  }
  const uint16_t unread = static_cast<uint16_t>(~ART_LISTED);
  EXPECT_TRUE(threadIncremental(g, nullptr, 1, 8, unread));
  // Makes sure the message checked below comes from the second pass.
  FakeInfoLines.clear();
  EXPECT_TRUE(threadIncremental(g, nullptr, 1, 8, unread));
  expectLinks();
  EXPECT_EQ(FakeInfoLines.back(), "Threading newsgroup `zaf.test.threads'... done");
  ArtStruct* node = artStructGet(g, 8, true);
  free(node->references);
  // The last reference decides, so 8 goes under 3 and not under 1, and the existing children of 2
  // stay untouched.
  node->references = strdup("<1@z> <3@z>");
  artStructSet(g, &node);
  EXPECT_TRUE(threadIncremental(g, nullptr, 1, 8, unread));
  EXPECT_EQ(artStructGet(g, 8, false)->parent, 3);
  EXPECT_EQ(children(3), (std::vector<long>{8}));
  EXPECT_EQ(children(2), (std::vector<long>{3, 4}));
  EXPECT_EQ(g->threadTable, nullptr);
}

TEST_F(ThreadTest, NothingWithoutTheThreadBit) {
  g->fetch = 0;
  // The result is true although nothing was linked: there is no work, so a caller looping until
  // true ends at once.
  EXPECT_TRUE(threadIncremental(g, nullptr, 1, 8, 0));
  EXPECT_EQ(artStructGet(g, 2, false)->parent, 0);
}

// ---- Subjects ----

TEST(SubjectStrip, Prefixes) {
  // Plain "Re: " prefixes go in any case and number, but only with a blank after the colon. A
  // caret form ends the stripping, so the "Re: " after "Re^2: " stays. A trailing "(was" part goes
  // only if the word ends there, unlike "(wasted)", and if a subject stands before it.
  static const struct {
    const char* subject;
    const char* stripped;
  } cases[] = {
      {"re: Re:  RE: Subject (was: Old)", "Subject"},
      {"Re^2: Re: x", "Re: x"},
      {"Re^3 Hello", "3 Hello"},
      {"Plain subject   \t", "Plain subject"},
      {"(was: at the start) stays", "(was: at the start) stays"},
      {"Topic (Was old topic)", "Topic"},
      {"Topic (wasted)", "Topic (wasted)"},
      {"Re:no blank", "Re:no blank"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(subjectStrip(c.subject), c.stripped) << c.subject;
  std::string huge = "Re: " + std::string(3000, 'x');
  // Overlong subjects are cut: 1019 characters remain, which with the four of "Re: " makes 1023.
  EXPECT_EQ(strlen(subjectStrip(huge.c_str())), 1019u);
  // A null subject gives an empty string, so the result can be compared without a check.
  EXPECT_STREQ(subjectStrip(nullptr), "");
}

TEST_F(IndexTest, SubjectsAuthorsAndReferences) {
  Newsgroup* g = addGroup("zaf.test.sub", 5, 9);
  article(g, 6, "Re: Hello", "Alice");
  EXPECT_EQ(getSubject(6), nullptr);  // no current group
  CurrentGroup = g;
  EXPECT_STREQ(getSubject(6), "Hello");
  EXPECT_STREQ(getAuthor(6), "Alice");
  // Article 7 is in the range but has no subject; 10 is past the last article. Both give null.
  EXPECT_EQ(getSubject(7), nullptr);
  EXPECT_EQ(getSubject(10), nullptr);
  // Both ends of the group's range, 5 and 9, count as valid.
  EXPECT_FALSE(checkArticle(4));
  EXPECT_TRUE(checkArticle(5));
  EXPECT_TRUE(checkArticle(9));
  EXPECT_FALSE(checkArticle(10));
  // Text before the first < is skipped, and an id without its closing > does not count.
  EXPECT_STREQ(getFirstReference("<a@b> <c@d>"), "<a@b>");
  EXPECT_STREQ(getFirstReference("  junk <x@y>"), "<x@y>");
  EXPECT_EQ(getFirstReference("<unclosed"), nullptr);
  EXPECT_EQ(getFirstReference(nullptr), nullptr);
}

TEST_F(IndexTest, QuestionLine) {
  Newsgroup* a = addGroup("zaf.test.a", 1, 5);
  Newsgroup* b = addGroup("zaf.test.b", 1, 3);
  Newsgroup* c = addGroup("zaf.test.c", 1, 1);
  for (Newsgroup* g : {a, b, c}) artListSet(g);
  // b has nothing unread and is passed over as the next group, so c is offered; a keeps only
  // article 5 unread.
  artListStatusRange(b, 1, 3, 0, ART_READ);
  artListStatusRange(a, 1, 4, 0, ART_READ);
  EXPECT_STREQ(buildQuestion(a, 4), "Art. 4 in zaf.test.a (1 left) (Next: zaf.test.c, 1 article)");
  artListStatusRange(a, 5, 5, 0, ART_READ);
  // An unsubscribed group is not offered even with unread articles, so b is next once 2 and 3 are
  // unread again.
  c->status &= ~GROUP_SUBSCRIBED;
  artListStatusRange(b, 2, 3, ART_READ, 0);
  EXPECT_STREQ(buildQuestion(a, 5), "Art. 5 in zaf.test.a (Next: zaf.test.b, 2 articles)");
  // No other group qualifies now: a is read and c unsubscribed, so the "Next" part is missing.
  // After the last article of b is read, the count goes as well.
  EXPECT_STREQ(buildQuestion(b, 1), "Art. 1 in zaf.test.b (2 left)");
  artListStatusRange(b, 1, 3, 0, ART_READ);
  EXPECT_STREQ(buildQuestion(b, 3), "Art. 3 in zaf.test.b");
}

// ---- Walking backwards, against a scripted server ----

TEST_F(IndexTest, WalkingBackwardsFetchesWhatIsMissing) {
  Newsgroup* g = addGroup("zaf.test.back", 1, 30);
  artListSet(g);
  FakeScript s;
  enterGroup(s, "zaf.test.back", 30);
  // The script is compared in order, so it also fixes which requests the walk may make. Only 22
  // and 25 answer in the first window of 20 to 30, so the author and line requests shrink to
  // 22-25.
  fakeReply(s, "CAPABILITIES", {"500 What?"});  // no overview
  fakeExpect(s, "XHDR subject 20-30");
  fakeSendBlock(s, "221 ok", {"22 b", "25 a"});
  fakeExpect(s, "XHDR from 22-25");
  fakeSendBlock(s, "221 ok", {"22 B <b@z>", "25 A <a@z>"});
  fakeExpect(s, "XHDR lines 22-25");
  fakeSendBlock(s, "221 ok", {"22 1", "25 2"});
  fakeExpect(s, "XHDR subject 9-19");
  fakeSendBlock(s, "221 ok", {});
  // Nothing in that window: the next one reaches further back.
  fakeExpect(s, "XHDR subject 1-8");
  fakeSendBlock(s, "221 ok", {});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  CurrentGroup = g;
  // The walk starts here and goes down, 30 included.
  NextPreviousArticle = 30;
  HeaderChunkSize = 1000;  // one request per stage
  ASSERT_EQ(subjectIndexLine(40, nullptr, g, 0, false), 40);
  EXPECT_EQ(getPrevNumber(), 25);
  // startSearch remembers the position, 24 after article 25 was given. getPrevSubject then moves
  // on to 22, and failedSearch goes back to 24, so the next getPrevNumber finds 22 again.
  startSearch();
  const char* prev = getPrevSubject(40);
  ASSERT_NE(prev, nullptr);
  EXPECT_EQ(std::string(prev), "   22 b                      [1] B     \n");
  failedSearch();
  EXPECT_EQ(NextPreviousArticle, 24);
  EXPECT_EQ(getPrevNumber(), 22);
  // Below 22 both remaining windows, 9-19 and 1-8, come back empty, and 0 tells that the start of
  // the group is reached.
  EXPECT_EQ(getPrevNumber(), 0);
  EXPECT_EQ(NextPreviousArticle, 0);
  // Asking again at the start gives 0 once more, and the script has no exchange left for it.
  EXPECT_EQ(getPrevNumber(), 0);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

TEST_F(IndexTest, ArticleNumberFromMessageId) {
  Newsgroup* g = addGroup("zaf.test.alpha", 3, 7);
  FakeScript s;
  fakeGreeting(s);
  fakeGroupReply(s, "zaf.test.alpha", 5, 3, 7);
  const char* host = "news.zaf.test";
  fakeExpect(s, "XHDR xref <in@z>");
  // The answer lists the server's host and then group:number pairs; the pair of the wanted group
  // counts, wherever it stands.
  fakeSendBlock(s, "221 ok", {std::string("<in@z> ") + host + " zaf.test.beta:2 zaf.test.alpha:5"});
  fakeExpect(s, "XHDR xref <old@z>");
  // Number 2 lies below the group's first article, 3, so the result is -1, the same as when the
  // group is not listed.
  fakeSendBlock(s, "221 ok", {std::string("<old@z> ") + host + " zaf.test.alpha:2"});
  fakeExpect(s, "XHDR xref <other@z>");
  // Group names must match whole: neither a longer name ending in the wanted one nor one starting
  // with it counts.
  fakeSendBlock(s, "221 ok", {std::string("<other@z> ") + host + " x.zaf.test.alpha:5 zaf.test.alphabet:4"});
  fakeReply(s, "XHDR xref <gone@z>", {"430 No such article"});
  fakeReply(s, "XHDR xref <refused@z>", {"502 no permission"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  EXPECT_EQ(getArticleNumberFromIdXref(g, "<in@z>"), 5);
  EXPECT_EQ(getArticleNumberFromIdXref(g, "<old@z>"), -1);
  EXPECT_EQ(getArticleNumberFromIdXref(g, "<other@z>"), -1);
  // -2 stands for an id the server does not know, while another refusal, such as the 502 below,
  // gives 0; callers can tell the two apart.
  EXPECT_EQ(getArticleNumberFromIdXref(g, "<gone@z>"), -2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(getArticleNumberFromIdXref(g, "<refused@z>"), 0);
  testing::internal::GetCapturedStderr();
  // A line break would end the command early, so such an id gives -2, and no request for it is
  // scripted.
  EXPECT_EQ(getArticleNumberFromIdXref(g, "<bad\n@z>"), -2);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

}  // namespace
