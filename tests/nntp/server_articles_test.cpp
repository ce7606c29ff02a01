// Articles into the file cache and header lists: the faults of a scripted server, and the real
// server.  The display form's own tests are tests/reading/artformat_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/utils.h"
#include "reading/reading_fixture.h"
#include "support/inn_server.h"

namespace {

using Lines = std::vector<std::string>;

// Each row sets the display mode, a From value and the text expected for it. With fullName the
// name wins over the address, quotes are removed and trailing blanks are cut; an address without a
// name stands for itself. A quoted but empty name gives back the whole value unchanged. Without
// fullName the address is taken, even where the closing bracket is absent.
TEST(HeaderFix, Authors) {
  static const struct {
    bool fullName;
    const char* from;
    const char* author;
  } cases[] = {
      {true, "bare@zaf.test (Bare Name)", "Bare Name"},
      {true, "bare@zaf.test (\"Quoted Name\")", "Quoted Name"},
      {true, "\"Jon Doe\" <jon@zaf.test>", "Jon Doe"},
      {true, "Alice <alice@zaf.test>", "Alice"},
      {true, "<alone@zaf.test>", "alone@zaf.test"},
      {true, "nobody", "nobody"},
      {true, "first word only", "first"},
      {true, "Trailing   <t@zaf.test>", "Trailing"},
      {true, "\"\" <empty@zaf.test>", "\"\" <empty@zaf.test>"},
      {false, "Alice <alice@zaf.test>", "alice@zaf.test"},
      {false, "bare@zaf.test (Bare Name)", "bare@zaf.test"},
      {false, "Broken <open@zaf.test", "open@zaf.test"},
      {false, "", ""},
  };
  // The author format depends on app_resources, so the test starts from the defaults and then sets
  // authorFullName for each row.
  resourcesSetDefaults(&app_resources);
  for (const auto& c : cases) {
    app_resources.authorFullName = c.fullName;
    // The result is allocated for the caller, who has to free it, for the empty value as well.
    char* author = authorFixFunction(nullptr, 1, c.from);
    EXPECT_STREQ(author, c.author) << c.from;
    free(author);
  }
  // One word of 5000 characters has neither a blank nor a bracket at which to end, so the length
  // limit decides: the author is cut to 1023 characters.
  std::string huge(5000, 'x');
  app_resources.authorFullName = true;
  char* author = authorFixFunction(nullptr, 1, huge.c_str());
  EXPECT_EQ(strlen(author), 1023u);
  free(author);
}

// Leading blanks and an opening parenthesis are passed over, then the leading digits are kept:
// "(12)" gives "[12]" and "7 more" gives "[7]". Text without a number there gives "[?]", and a
// value with nothing left to read gives "[]".
TEST(HeaderFix, LineCounts) {
  static const struct {
    const char* value;
    const char* text;
  } cases[] = {
      {"42", "[42]"}, {"  \t7 more", "[7]"}, {"(12)", "[12]"}, {"(none)", "[?]"},
      {"none", "[?]"}, {"", "[]"},          {"(", "[]"},
  };
  for (const auto& c : cases) {
    char* text = linesFixFunction(nullptr, 1, c.value);
    EXPECT_STREQ(text, c.text) << c.value;
    free(text);
  }
}

// ---- Against a scripted server ----

// The same on a server without overview (CAPABILITIES unknown): header lists go by XHDR.
FakeScript xhdrServer(const std::string& name, long last, long count = -1) {
  // A script is played in order, so CAPABILITIES has to stand between entering the group and the
  // first XHDR, which is when a header list asks for it. Fetching an article does not ask, so the
  // article tests use enterGroup() alone.
  FakeScript s;
  enterGroup(s, name, last, count);
  fakeReply(s, "CAPABILITIES", {"500 What?"});
  return s;
}

using ScriptedTest = AlphaGroupTest;

TEST_F(ScriptedTest, ArticleStoredExactlyAsReceived) {
  // With the CR LF that ends an NNTP line, the first two lengths make 8192 and 8193 bytes, one on
  // each side of the 8-kilobyte mark; the third is far beyond it.
  const std::string line8190(8190, 'y'), line8191(8191, 'z'), line20000(20000, 'w');
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 3");
  // fakeSendLines() sends the lines as they are given, so the test doubles the leading dots itself
  // and writes the final "." too. One dot is taken off each such line: "..leading" becomes
  // ".leading", ".." becomes "." and "..." becomes "..". The 220 line does not belong to the
  // stored text.
  fakeSendLines(s, {"220 3 <a@zaf.test> article", "Subject: dots", "", "..leading", "..", "...",
                    line8190, line8191, line20000, "end", "."});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);

  FileCacheEntry** cell = nullptr;
  ASSERT_EQ(get_base_article(alpha, 3, &cell), 1);
  EXPECT_EQ(cellText(cell), "Subject: dots\n\n.leading\n.\n..\n" + line8190 + "\n" + line8191 +
                                "\n" + line20000 + "\nend\n");
  // get_base_article() hands over the entry locked, and the caller has to unlock it when done with
  // the file.
  EXPECT_TRUE((*cell)->state & CACHE_LOCKED);
  file_cache_file_unlock(FileCache, *cell);
  // The second request is answered from the cache, without a command.
  FileCacheEntry** again = nullptr;
  ASSERT_EQ(get_base_article(alpha, 3, &again), 1);
  EXPECT_EQ(again, cell);
  EXPECT_TRUE(fakeNntpFinish(*srv));
  // The single ARTICLE in the log proves that the second call sent nothing.
  EXPECT_EQ(fakeNntpReceived(*srv), (Lines{"MODE READER", "GROUP zaf.test.alpha", "ARTICLE 3"}));
}

// An article of 40 kilobytes in about two seconds: 20 kilobytes per second.
TEST_F(ScriptedTest, TransferSpeedJudgesTheServer) {
  // With its newline a piece is 10240 bytes, so four of them make the 40 kilobytes. Spread over
  // 2.1 seconds that is about 19 kilobytes per second, which lies between the limits of 30 and 10
  // used below.
  const std::string piece(10 * 1024 - 1, 'k');
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  for (long n : {1, 2, 3}) {
    fakeExpect(s, "ARTICLE " + std::to_string(n));
    fakeSendLines(s, {"220 article follows", "Subject: fast", "", piece, piece});
    // The stall falls in the middle of the text, so it counts as transfer time and not as the wait
    // for the first answer. The third article comes without one.
    if (n != 3) fakeStall(s, 2100);
    fakeSendLines(s, {piece, piece, "."});
  }
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  FileCacheEntry** cell = nullptr;
  app_resources.prefetchMinSpeed = 30;  // slow, and large enough to tell
  // Starting from true shows that the slow first article clears the flag. The second article then
  // has to set it again, and the third leaves it as it was.
  FastServer = true;
  ASSERT_EQ(get_base_article(alpha, 1, &cell), 1);
  EXPECT_FALSE(FastServer);
  app_resources.prefetchMinSpeed = 10;  // fast enough
  ASSERT_EQ(get_base_article(alpha, 2, &cell), 1);
  EXPECT_TRUE(FastServer);
  app_resources.prefetchMinSpeed = 100;  // too small an article to tell
  ASSERT_EQ(get_base_article(alpha, 3, &cell), 1);
  EXPECT_TRUE(FastServer);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// A connection lost in the middle of an article: reconnect, select the group, ask again, and
// the caller gets the whole article.
TEST_F(ScriptedTest, ArticleCutOffIsFetchedAgain) {
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 2");
  fakeSendLines(s, {"220 2 <b@zaf.test> article", "Path: x!y", "Subject: whole", "", "first"});
  // The connection ends before the closing dot, so the lines received so far must not pass for a
  // complete article. The script then needs a second accept and a second group entry before
  // ARTICLE 2 is repeated.
  fakeDrop(s);
  fakeAccept(s);
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 2");
  // fakeSendBlock() adds the closing dot line itself, unlike fakeSendLines().
  fakeSendBlock(s, "220 2 <b@zaf.test> article",
                {"Path: x!y", "Subject: whole", "", "first", "second"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  // Stripping Path makes the displayed text differ from the base file, so the two comparisons
  // below can tell one from the other.
  filterHeaders(STRIP_HEADERS, {"path"});

  long headerLength = 0;
  FileCacheEntry** shown = getarticle(alpha, 2, &headerLength, ARTICLE_PAGEBREAKS);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(cellText(shown), "Subject: whole\n\nfirst\nsecond\n");
  // "Subject: whole" is 14 characters and its newline makes 15; the blank line after the headers
  // is not counted.
  EXPECT_EQ(headerLength, 15);
  ArtStruct* node = artStructGet(alpha, 2, false);
  EXPECT_EQ(cellText(node->baseFile), "Path: x!y\nSubject: whole\n\nfirst\nsecond\n");
  // Unlike a direct call of get_base_article(), getarticle() leaves the base file unlocked.
  EXPECT_FALSE((*node->baseFile)->state & CACHE_LOCKED);
  EXPECT_TRUE(hasText(infoWindow(), LOST_CONNECTION));
  EXPECT_TRUE(fakeNntpFinish(*srv));
  // The display form belongs to the caller: first its cache file is destroyed through the cell,
  // then the cell itself is freed.
  file_cache_file_destroy(FileCache, *shown);
  free(shown);
}

// An article is asked for twice at most. After the second loss the client still reconnects and
// enters the group, but the next command in the script is ARTICLE 5, so a third ARTICLE 4 would
// not fit. The 423 for article 5 also shows that the new connection is usable.
TEST_F(ScriptedTest, ArticleCutOffTwiceIsNotAvailable) {
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  for (int i = 0; i < 2; ++i) {
    fakeExpect(s, "ARTICLE 4");
    fakeSendLines(s, {"220 4 <c@zaf.test> article", "Subject: cut"});
    fakeDrop(s);
    fakeAccept(s);
    enterGroup(s, "zaf.test.alpha", 7);
  }
  fakeReply(s, "ARTICLE 5", {"423 No such article number 5"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  FileCacheEntry** cell = nullptr;
  EXPECT_EQ(get_base_article(alpha, 4, &cell), 0);
  // The partial text of both attempts is gone: the article has no base file and the cache counts
  // no bytes.
  EXPECT_EQ(artStructGet(alpha, 4, false)->baseFile, nullptr);
  EXPECT_EQ(FileCache->total, 0u);
  long headerLength = 0;
  EXPECT_EQ(getarticle(alpha, 5, &headerLength, 0), nullptr);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// A GROUP answer whose numbers cannot be read is a failed command (the program ends with the
// request and the response), never numbers made up from what was read.
TEST_F(ScriptedTest, UnreadableGroupNumbersEndTheProgram) {
  // EXPECT_EXIT runs its statement in a child process, so the server and the connection are made
  // inside the lambda and not by serve() in the parent.
  auto enter = [this] {
    FakeScript s;
    fakeGreeting(s);
    // The count is the part that cannot be read; the 1 and the 7 after it are valid numbers, and
    // still the whole answer is refused.
    fakeReply(s, "GROUP zaf.test.alpha", {"211 many 1 7 zaf.test.alpha"});
    auto srv = fakeNntpStart(s);
    ZAFState = 0;
    connectToPort(fakeNntpPort(*srv));
    long first = -1, last = -1, count = -1;
    getgroup(alpha, &first, &last, &count, true);
  };
  EXPECT_EXIT(enter(), testing::ExitedWithCode(255),
              "Request was: `GROUP zaf.test.alpha'\n        Failing response was: `211 many 1 7");
}

// ---- Header lists against a scripted server ----

TEST_F(ScriptedTest, UnansweredArticlesAreMissingOrEmpty) {
  Newsgroup* g = addGroup("zaf.test.list", 1, 5);
  FakeScript s = xhdrServer("zaf.test.list", 5);
  fakeExpect(s, "XHDR subject 1-5");
  // Article 3 has no line and becomes missing. Blanks around a subject are trimmed, and "(none)"
  // is kept as an ordinary subject.
  fakeSendBlock(s, "221 subject follows", {"1 one", "2   two  ", "4 four", "5 (none)"});
  // Article 3 is missing now: it stays inside the range but is not asked for again.
  fakeExpect(s, "XHDR references 1-5");
  // Three kinds of answer mean no references: a blank value for 2, "(none)" for 4 and no line at
  // all for 5. Each gives an empty string, and article 5 is not marked missing, because only the
  // subject list decides that here.
  fakeSendBlock(s, "221 references follow", {"1 <r@zaf.test>", "2 ", "4 (none)"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);

  EXPECT_EQ(getsubjectlist(g, 1, 5, false, nullptr), 1);
  // The order matters: the subject list has already marked article 3 as missing, so its references
  // stay null where those of 5 become empty.
  EXPECT_EQ(getreflist(g, 1, 5, false, nullptr), 1);
  const struct {
    long n;
    const char* subject;
    bool missing;
    const char* references;
  } want[] = {
      {1, "one", false, "<r@zaf.test>"}, {2, "two", false, ""}, {3, nullptr, true, nullptr},
      {4, "four", false, ""},            {5, "(none)", false, ""},
  };
  for (const auto& w : want) {
    ArtStruct* a = artStructGet(g, w.n, false);
    EXPECT_EQ(a->subject ? std::string(a->subject) : "<none>", w.subject ? w.subject : "<none>")
        << w.n;
    EXPECT_EQ((a->status & ART_MISSING) != 0, w.missing) << w.n;
    EXPECT_EQ(a->references ? std::string(a->references) : "<none>",
              w.references ? w.references : "<none>")
        << w.n;
  }
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// A malformed line is skipped and the rest of the reply is read, so the next command gets its
// own answer; a line for an article outside the range changes nothing.
TEST_F(ScriptedTest, MalformedXhdrLineLeavesTheProtocolInStep) {
  Newsgroup* g = addGroup("zaf.test.list", 1, 4);
  FakeScript s = xhdrServer("zaf.test.list", 4);
  fakeExpect(s, "XHDR subject 1-4");
  // None of the four malformed lines may count as article 2: no number, a letter before the
  // number, the number zero, and a blank before the number. The subject of 2 is therefore never
  // received.
  fakeSendBlock(s, "221 subject follows",
                {"1 one", "garbage", "x2 bad number", "0 zero", " 2 leading blank", "3 three",
                 "99 outside", "4 four"});
  // This exchange is the check on the step: had a part of the subject reply been left unread, it
  // would be taken for the answer to this command.
  fakeExpect(s, "XHDR from 1-4");
  fakeSendBlock(s, "221 from follows", {"1 A <a@zaf.test>", "3 C <c@zaf.test>", "4 D <d@z>"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);

  EXPECT_EQ(getsubjectlist(g, 1, 4, false, nullptr), 1);
  EXPECT_EQ(getauthorlist(g, 1, 4, false, nullptr), 1);
  EXPECT_STREQ(artStructGet(g, 1, false)->subject, "one");
  EXPECT_TRUE(artStructGet(g, 2, false)->status & ART_MISSING);
  EXPECT_STREQ(artStructGet(g, 3, false)->subject, "three");
  EXPECT_STREQ(artStructGet(g, 4, false)->author, "D");
  // The line for article 99 must not extend the group.
  EXPECT_EQ(g->last, 4);
  std::string log = infoWindow();
  size_t at = log.find("NNTP server sent malformed XHDR response.\n\tXHDR command was `XHDR "
                       "subject 1-4',\n\tresponse was `garbage'.");
  EXPECT_NE(at, std::string::npos) << log;
  // In the message "malformed" starts 17 characters after `at', so a search from 20 on finds only
  // a further report.
  EXPECT_EQ(log.find("malformed", at + 20), std::string::npos) << "reported once: " << log;
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

TEST_F(ScriptedTest, XhdrCutOffIsRecovered) {
  Newsgroup* g = addGroup("zaf.test.list", 1, 3);
  FakeScript s = xhdrServer("zaf.test.list", 3);
  fakeExpect(s, "XHDR subject 1-3");
  fakeSendLines(s, {"221 subject follows", "1 one"});
  fakeDrop(s);
  fakeAccept(s);
  enterGroup(s, "zaf.test.list", 3);
  // The whole range is asked for again, not the rest of it, so article 1 arrives twice.
  fakeExpect(s, "XHDR subject 1-3");
  fakeSendBlock(s, "221 subject follows", {"1 one", "2 two", "3 three"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  EXPECT_EQ(getsubjectlist(g, 1, 3, false, nullptr), 1);
  for (long n = 1; n <= 3; ++n) {
    // Articles 2 and 3 had no line in the first reply, but a reply that was cut off says nothing
    // about them, so they must not be marked missing.
    EXPECT_EQ(artStructGet(g, n, false)->status & ART_MISSING, 0) << n;
    EXPECT_NE(artStructGet(g, n, false)->subject, nullptr) << n;
  }
  EXPECT_STREQ(artStructGet(g, 3, false)->subject, "three");
  EXPECT_TRUE(hasText(infoWindow(), LOST_CONNECTION));
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// With a limit one range per call; read and unread-only skipping; the limit place gets the
// number of lines received.
TEST_F(ScriptedTest, LimitedRangesAndUnreadOnly) {
  Newsgroup* g = addGroup("zaf.test.list", 1, 12);
  artListSet(g);
  artListStatusRange(g, 3, 4, 0, ART_READ);
  FakeScript s = xhdrServer("zaf.test.list", 12);
  fakeExpect(s, "XHDR subject 1-2");
  fakeSendBlock(s, "221 ok", {"1 a", "2 b"});
  fakeExpect(s, "XHDR subject 5-9");
  // Articles 8 and 9 were asked for and got no line, so they become missing and the next range
  // starts at 10.
  fakeSendBlock(s, "221 ok", {"5 e", "6 f", "7 g"});
  fakeExpect(s, "XHDR subject 10-12");
  fakeSendBlock(s, "221 ok", {"10 j", "11 k", "12 l"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  // The read articles 3 and 4 end the first range.
  long limit = 5;
  // The result 0 means that articles are left to ask for, and 1 that the range is done. The start
  // stays at 1 in all three calls: articles already answered, missing or read are skipped.
  EXPECT_EQ(getsubjectlist(g, 1, 12, true, &limit), 0);
  EXPECT_EQ(limit, 2);
  // The call has replaced the limit with its line count, so it is set again before each call;
  // otherwise the next range would be 2 articles long.
  limit = 5;
  EXPECT_EQ(getsubjectlist(g, 1, 12, true, &limit), 0);
  EXPECT_EQ(limit, 3);
  limit = 5;
  EXPECT_EQ(getsubjectlist(g, 1, 12, true, &limit), 1);
  EXPECT_TRUE(artStructGet(g, 8, false)->status & ART_MISSING);
  EXPECT_EQ(artStructGet(g, 3, false)->subject, nullptr);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// A server claiming two billion articles costs one command and a handful of list nodes.
TEST_F(ScriptedTest, AbsurdSpanCostsNoWorkPerArticle) {
  // 2147483647 is the largest signed 32-bit number, so stepping past the last article would
  // overflow where long has 32 bits.
  Newsgroup* g = addGroup("zaf.test.huge", 1, 2147483647L);
  FakeScript s = xhdrServer("zaf.test.huge", 2147483647, 3);
  fakeExpect(s, "XHDR subject 1-5");
  fakeSendBlock(s, "221 ok", {"1 first"});
  fakeExpect(s, "XHDR subject 6-2147483647");
  fakeSendBlock(s, "221 ok", {"1000000 middle", "2147483647 last"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  clock_t started = clock();
  // The first call covers 1-5 and leaves the rest, so the second has to begin at 6.
  long limit = 5;
  EXPECT_EQ(getsubjectlist(g, 1, g->last, false, &limit), 0);
  EXPECT_EQ(getsubjectlist(g, 1, g->last, false, nullptr), 1);
  // clock() counts processor time on POSIX systems, so waiting for the server does not weigh in.
  EXPECT_LT(double(clock() - started) / CLOCKS_PER_SEC, 1.0);
  // Articles 1, 1000000 and the last need a node each, and the missing runs between them need the
  // others: 2-5, 6-999999 and 1000001-2147483646. That is six even if neighbouring runs are not
  // joined.
  EXPECT_LE(artListNodeCount(g), 7u);
  EXPECT_STREQ(artStructGet(g, 1000000, false)->subject, "middle");
  EXPECT_STREQ(artStructGet(g, 2147483647L, false)->subject, "last");
  EXPECT_TRUE(artStructGet(g, 2147483646L, false)->status & ART_MISSING);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// ---- Header lists through the overview ----

// A server that lists OVER among its capabilities, with INN's overview format.
void overviewGreeting(FakeScript& s, const std::string& group, int articles) {
  enterGroup(s, group, articles);
  fakeReply(s, "CAPABILITIES", {"101 Capability list:", "VERSION 2", "READER", "OVER", "."});
  // The format is asked for once OVER is known to be there. "Xref:full" means that this field
  // carries its header name, which is why the lines below hold "Xref: h g:1" and the stored value
  // is "h g:1".
  fakeExpect(s, "LIST OVERVIEW.FMT");
  fakeSendBlock(s, "215 Order of fields in overview database",
                {"Subject:", "From:", "Date:", "Message-ID:", "References:", "Bytes:", "Lines:",
                 "Xref:full"});
}

// One overview request fills every field entering needs; malformed lines are skipped and
// reported once, short lines, tabs inside fields and a field of 20,000 characters leave the rest
// of the reply intact; the later stages find nothing left to ask.
TEST_F(ScriptedTest, OverviewLinesWhateverTheyHold) {
  Newsgroup* g = addGroup("zaf.test.over", 1, 6);
  // These flags and the line count display make the single OVER reply supply the ids, references,
  // xrefs and line counts that are checked below.
  g->fetch = FETCH_IDS | FETCH_REFS | FETCH_XREFS;
  app_resources.displayLineCount = true;
  const std::string huge(20000, 'h');
  FakeScript s;
  overviewGreeting(s, "zaf.test.over", 6);
  fakeExpect(s, "OVER 1-6");
  fakeSendBlock(s, "224 Overview information follows",
                {"1\tOne\tA <a@z>\tFri, 01 Mar 2024 12:00:00 GMT\t<1@z>\t\t100\t3\tXref: h g:1",
                 "x\tnot a number", "no tabs at all",
                 "3\tThree\tC <c@z>",
                 "4\tFour\twith a tab\tD <d@z>\tdate\t<4@z>\t\t1\t1\tXref: h g:4",
                 "5\t" + huge + "\tE <e@z>\tdate\t<5@z>\t<1@z>\t1\t2\tXref: h g:5",
                 "6\tSix\tF <f@z>\tdate\t<6@z>\t<5@z> <1@z>\t1\t7\tXref: h g:6"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  EXPECT_EQ(getsubjectlist(g, 1, 6, false, nullptr), 1);
  // The script holds no command after OVER, so each of these has to succeed from what the overview
  // stored.
  for (auto fetch : {getauthorlist, getlineslist, getidlist, getreflist, getxreflist})
    EXPECT_EQ(fetch(g, 1, 6, false, nullptr), 1);
  const ArtStruct* a = artStructGet(g, 1, false);
  EXPECT_STREQ(a->subject, "One");
  EXPECT_STREQ(a->from, "A <a@z>");
  EXPECT_STREQ(a->lines, "[3]");
  EXPECT_STREQ(a->id, "<1@z>");
  EXPECT_STREQ(a->references, "");
  EXPECT_STREQ(a->xref, "h g:1");
  EXPECT_TRUE(artStructGet(g, 2, false)->status & ART_MISSING);
  a = artStructGet(g, 3, false);
  EXPECT_STREQ(a->subject, "Three");
  EXPECT_STREQ(a->from, "C <c@z>");
  EXPECT_STREQ(a->id, "");
  EXPECT_STREQ(artStructGet(g, 4, false)->subject, "Four");
  a = artStructGet(g, 5, false);
  EXPECT_EQ(a->subject, huge);
  EXPECT_STREQ(a->id, "<5@z>");
  EXPECT_STREQ(a->xref, "h g:5");
  a = artStructGet(g, 6, false);
  EXPECT_STREQ(a->subject, "Six");
  EXPECT_STREQ(a->references, "<5@z> <1@z>");
  EXPECT_STREQ(a->lines, "[7]");
  std::string log = infoWindow();
  size_t at = log.find("NNTP server sent malformed overview response.\n\tCommand was `OVER 1-6'");
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("malformed", at + 30), std::string::npos) << log;
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// OVER refused as unknown: XOVER; a reply cut off in the middle is asked again after the
// reconnection and gives the whole result.  Without LIST OVERVIEW.FMT the standard format holds.
TEST_F(ScriptedTest, OverviewCutOffIsRecovered) {
  Newsgroup* g = addGroup("zaf.test.over", 1, 3);
  FakeScript s;
  enterGroup(s, "zaf.test.over", 3);
  fakeReply(s, "CAPABILITIES", {"101 Capability list:", "VERSION 2", "OVER", "."});
  // A refused format request does not rule out the overview, only the server's own field order.
  fakeReply(s, "LIST OVERVIEW.FMT", {"503 not here"});
  fakeReply(s, "OVER 1-3", {"500 What?"});
  fakeExpect(s, "XOVER 1-3");
  fakeSendLines(s, {"224 follows", "1\tone\ta@z\td\t<1@z>\t\t1\t1"});
  fakeDrop(s);
  fakeAccept(s);
  // After the reconnection XOVER comes at once: the capabilities, the format and the refusal of
  // OVER are remembered and not asked for again.
  enterGroup(s, "zaf.test.over", 3);
  fakeExpect(s, "XOVER 1-3");
  fakeSendBlock(s, "224 follows", {"1\tone\ta@z\td\t<1@z>\t\t1\t1", "2\ttwo\tb@z\td\t<2@z>\t\t1\t1",
                                   "3\tthree\tc@z\td\t<3@z>\t\t1\t1"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  EXPECT_EQ(getsubjectlist(g, 1, 3, false, nullptr), 1);
  EXPECT_EQ(getauthorlist(g, 1, 3, false, nullptr), 1);
  EXPECT_STREQ(artStructGet(g, 2, false)->subject, "two");
  EXPECT_STREQ(artStructGet(g, 3, false)->subject, "three");
  EXPECT_STREQ(artStructGet(g, 3, false)->from, "c@z");
  EXPECT_TRUE(hasText(infoWindow(), LOST_CONNECTION));
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// Capabilities without OVER: the header requests, one field each.
TEST_F(ScriptedTest, CapabilitiesWithoutOverviewMeanXhdr) {
  Newsgroup* g = addGroup("zaf.test.over", 1, 2);
  FakeScript s;
  enterGroup(s, "zaf.test.over", 2);
  // Without OVER in the list, LIST OVERVIEW.FMT is not sent either.
  fakeReply(s, "CAPABILITIES", {"101 Capability list:", "VERSION 2", "READER", "."});
  fakeExpect(s, "XHDR subject 1-2");
  fakeSendBlock(s, "221 ok", {"1 one", "2 two"});
  fakeExpect(s, "XHDR from 1-2");
  fakeSendBlock(s, "221 ok", {"1 a@z", "2 b@z"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  EXPECT_EQ(getsubjectlist(g, 1, 2, false, nullptr), 1);
  EXPECT_EQ(getauthorlist(g, 1, 2, false, nullptr), 1);
  EXPECT_STREQ(artStructGet(g, 2, false)->from, "b@z");
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

TEST_F(ScriptedTest, SingleHeaders) {
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "XHDR xref 7");
  fakeSendBlock(s, "221 xref follows", {"7 news.zaf.test zaf.test.alpha:7 zaf.test.beta:3"});
  fakeReply(s, "XHDR xref 8", {"423 No such article number 8"});
  fakeReply(s, "XHDR subject <gone@zaf.test>", {"430 No such article"});
  fakeExpect(s, "XHDR subject <none@zaf.test>");
  fakeSendBlock(s, "221 ok", {"<none@zaf.test> (none)"});
  fakeExpect(s, "XHDR subject <bad@zaf.test>");
  fakeSendBlock(s, "221 ok", {"nospace"});
  fakeReply(s, "XHDR subject <refused@zaf.test>", {"500 What?"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);

  char* value = nullptr;
  xhdr(alpha, 7, "xref", &value);
  EXPECT_STREQ(value, "news.zaf.test zaf.test.alpha:7 zaf.test.beta:3");
  free(value);
  // The pointer still holds the freed address here, so the null below shows that xhdr() sets it on
  // failure too.
  xhdr(alpha, 8, "xref", &value);
  EXPECT_EQ(value, nullptr);
  int code = 0;
  EXPECT_EQ(xhdr_id(alpha, "<gone@zaf.test>", "subject", &code), nullptr);
  EXPECT_EQ(code, 430);
  // An article the server does not have, 423 or 430, is an ordinary answer and leaves no message.
  EXPECT_EQ(infoWindow(), "");
  // A line break in a message-id would smuggle a command onto the wire: nothing is sent.
  EXPECT_EQ(xhdr_id(alpha, "<a@b>\r\nPOST", "subject", &code), nullptr);
  // The code is still that of the previous call, since no response was read.
  EXPECT_EQ(code, 430);
  EXPECT_EQ(xhdr_id(alpha, std::string("<a\0b>", 5).c_str(), "subject\n", &code), nullptr);
  EXPECT_EQ(xhdr_id(alpha, "<none@zaf.test>", "subject", &code), nullptr);
  EXPECT_EQ(xhdr_id(alpha, "<bad@zaf.test>", "subject", &code), nullptr);
  EXPECT_TRUE(hasText(infoWindow(), "response was `nospace'"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(xhdr_id(alpha, "<refused@zaf.test>", "subject", &code), nullptr);
  // A refused XHDR is printed and logged, but the program goes on, unlike after a failed GROUP.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NNTP error: 500 What?\n");
  EXPECT_EQ(code, 500);
  EXPECT_TRUE(hasText(infoWindow(), "XHDR command to the NNTP server failed."));
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// ---- Against the real server ----

class InnArticleTest : public ReadingTest {
 protected:
  const InnServer* inn = nullptr;
  // The value is copied because setenv() may invalidate what getenv() returned. hadTz keeps an
  // unset TZ apart from an empty one, so that TearDown() can restore either.
  std::string savedTz;
  bool hadTz = false;
  void SetUp() override {
    ReadingTest::SetUp();
    ServerTimeout = 30;
    inn = innServer();
    ASSERT_NE(inn, nullptr);
    connectToPort(inn->port);
    const char* tz = getenv("TZ");
    hadTz = tz != nullptr;
    if (tz) savedTz = tz;
    // The rule is written out, so no zone files are needed: five hours behind GMT, with summer
    // time from the second Sunday of March. On 1 March 12:00 GMT is therefore 07:00.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", savedTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    ReadingTest::TearDown();
  }
};

// Gives the display form as a string and releases it, so the tests need not handle the cell. The
// text is copied before the cache file is destroyed.
std::string shownText(Newsgroup* g, long n, int options, long* headerLength = nullptr) {
  long length = 0;
  FileCacheEntry** cell = getarticle(g, n, &length, options);
  std::string text = cellText(cell);
  if (headerLength) *headerLength = length;
  if (cell) {
    file_cache_file_destroy(FileCache, *cell);
    free(cell);
  }
  return text;
}

TEST_F(InnArticleTest, RawTextAndDisplayForms) {
  Newsgroup* alpha = addGroup(INN_GROUP_ALPHA, 1, INN_ALPHA_COUNT);
  FileCacheEntry** raw = nullptr;
  ASSERT_EQ(get_base_article(alpha, 6, &raw), 1);
  std::string text = cellText(raw);
  file_cache_file_unlock(FileCache, *raw);
  EXPECT_TRUE(hasText(text, "\nMessage-ID: <zaf-dot-1@zaf.test>\n")) << text;
  // rfind() with position 0 can match at the very start alone, so this checks that the text begins
  // with Path.
  EXPECT_EQ(text.rfind("Path: ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.find("\n\n")), "\n\nBefore.\n.leading dot line\n.\nAfter.\n");

  filterHeaders(LEAVE_HEADERS, {"subject", "from"});
  long headerLength = 0;
  // The headers do not come out in the order of the filter's list, here or in the next case.
  EXPECT_EQ(shownText(alpha, 6, 0, &headerLength),
            "From: Alice <alice@zaf.test>\nSubject: Leading dot\n\nBefore.\n.leading dot "
            "line\n.\nAfter.\n");
  EXPECT_EQ(headerLength, 50);
  app_resources.displayLocalTime = true;
  filterHeaders(LEAVE_HEADERS, {"date", "subject"});
  // ROT13 changes the body and leaves the headers readable. The date is converted to the zone set
  // in SetUp() and loses its "GMT".
  EXPECT_EQ(shownText(alpha, 1, ARTICLE_ROT13),
            "Subject: Thread root\nDate: Fri, Mar  1 07:00:00 2024\n\nGuvf vf gur ebbg bs gur grfg "
            "guernq.\nVg unf gjb yvarf.\n");
  filterHeaders(STRIP_HEADERS, {"path", "xref", "message-id", "newsgroups", "lines", "from"});
  app_resources.displayLocalTime = false;
  Newsgroup* gamma = addGroup(INN_GROUP_GAMMA, 1, INN_GAMMA_COUNT);
  EXPECT_EQ(shownText(gamma, 6, ARTICLE_XLATE),
            "Subject: Old-style From\nDate: Thu, 07 Mar 2024 15:00:00 GMT\n\nAn old-style From "
            "header.\n");
  // The raw file stays as received.
  EXPECT_EQ(cellText(artStructGet(alpha, 6, false)->baseFile), text);
}

}  // namespace

// A header list that repeats one line forever is stopped at twice the range and a thousand
// lines, reported, and the connection dropped.
TEST_F(ScriptedTest, EndlessXhdrIsStoppedAndReported) {
  Newsgroup* g = addGroup("zaf.test.list", 1, 3);
  std::string flood;
  // The lines carry their own CR LF because fakeSendRaw() sends the text as it is. No closing dot
  // follows, so only the client's own limit can end the reply: twice 3 plus 1000 is 1006 lines,
  // well below the 3000 sent.
  for (int i = 0; i < 3000; ++i) flood += "1 the same subject\r\n";
  FakeScript s = xhdrServer("zaf.test.list", 3);
  fakeExpect(s, "XHDR subject 1-3");
  fakeSend(s, "221 subject follows");
  fakeSendRaw(s, flood);
  // The script ends by waiting for the client to close the connection.
  fakeExpectClose(s);
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  // Stopping the reply still completes the request, so the caller gets 1 and does not ask for the
  // same range again.
  EXPECT_EQ(getsubjectlist(g, 1, 3, false, nullptr), 1);
  EXPECT_NE(infoWindow().find("NNTP server sent an endless XHDR response.\n\tXHDR command was "
                              "`XHDR subject 1-3':\n\tmore than 1006 lines."),
            std::string::npos)
      << infoWindow();
  EXPECT_TRUE(fakeNntpFinish(*srv));
}
