// Entering groups against the real server (what is asked, the index lines that result, reading
// articles and their cross-posted copies) and against a scripted one (odd numbers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "model/snapshot.h"
#include "model/varfile.h"
#include "newsrc/newsrcfile.h"
#include "newsrc/rcparse.h"
#include "reading/internals.h"
#include "reading/line_relay.h"
#include "reading/mime.h"
#include "reading/sort.h"
#include "reading/reading_fixture.h"
#include "support/inn_server.h"

namespace {

using Lines = std::vector<std::string>;

const uint8_t THREADS = FETCH_IDS | FETCH_REFS | FETCH_THREADS;

TEST(Chunks, AdaptToTheTimeAStepTook) {
  static const struct {
    long size, seconds, next;
  } cases[] = {{5, 0, 10}, {40, 0, 80}, {40, 2, 20}, {40, 3, 13}, {12, 4, 5}, {5, 9, 5}, {1, 0, 5},
               {1L << 30, 0, 1L << 30}};
  for (const auto& c : cases)
    EXPECT_EQ(adaptChunkSize(c.size, c.seconds), c.next) << c.size << " " << c.seconds;
}

class InnEnterTest : public ReadingTest {
 protected:
  const InnServer* inn = nullptr;
  LineRelay relay;

  void SetUp() override {
    ReadingTest::SetUp();
    ServerTimeout = 30;
    inn = innServer();
    ASSERT_NE(inn, nullptr);
    ASSERT_TRUE(lineRelayStart(&relay, inn->port));
  }
  void TearDown() override {
    if (CurrentGroup) releaseNewsgroupResources(CurrentGroup);
    exitNewsgroup();
    ReadingTest::TearDown();
  }

  // Forgets the session and every group, so that the next loadNews starts afresh; with
  // `overview` false the relay hides the server's capabilities (and so its overview).
  void restart(bool overview) {
    if (CurrentGroup) releaseNewsgroupResources(CurrentGroup);
    exitNewsgroup();
    stop_server();
    overviewForget();
    activeReset();
    killFilesReset();
    newsrcArrayFree();
    newsGroupTableCreate();
    enterReset();
    indexReset();
    relay.noCapabilities = !overview;
  }

  // Connects through the relay, reads the group list (with the group zaf.reading.index, made
  // when the server lacks it, if `indexGroup`) and then `newsrc`.
  void loadNews(const std::string& newsrc, bool indexGroup = false) {
    connectToPort(relay.port);
    getactive(false);
    if (indexGroup && !newsGroupTableLookup("zaf.reading.index")) {
      ASSERT_NO_FATAL_FAILURE(makeIndexGroup());
      getactive(false);
    }
    ASSERT_NO_FATAL_FAILURE(readNewsrcText(newsrc));
    lineRelayTake(&relay);
  }

  std::string indexLine(int width, Newsgroup* g, long n, bool threaded) {
    std::string line(static_cast<size_t>(subjectIndexLine(width, nullptr, g, 0, threaded)) + 1, '\0');
    subjectIndexLine(width, line.data(), g, n, threaded);
    line.resize(line.size() - 1);
    return line;
  }

  // Posts the articles of the group zaf.reading.index (created here): long subjects, odd
  // authors, line counts, references in and out of the group.
  void makeIndexGroup() {
    ASSERT_TRUE(innCreateGroup(*inn, "zaf.reading.index"));
    const std::string longSubject =
        "An extremely long subject line that goes on and on well past the width of the column";
    const char* const articles[] = {
        "Message-ID: <zaf-index-1@zaf.test>\nFrom: \"Quoted Person\" <quoted@zaf.test>\n"
        "Subject: SUBJECT\nLines: 3\n\na\nb\nc\n",
        "Message-ID: <zaf-index-2@zaf.test>\nFrom: plain@zaf.test (Plain Name)\n"
        "Subject: Re: SUBJECT\nReferences: <zaf-index-1@zaf.test>\n\nno Lines header\n",
        "Message-ID: <zaf-index-3@zaf.test>\nFrom: <angle@zaf.test>\nSubject: Re: SUBJECT\n"
        "References: <zaf-index-1@zaf.test> <zaf-index-2@zaf.test>\nLines: 1234567\n\nbody\n",
        "Message-ID: <zaf-index-4@zaf.test>\nFrom: A Very Long Author Name Indeed <long@zaf.test>\n"
        "Subject: Second-to-last reference\nReferences: <zaf-nowhere@zaf.test> "
        "<zaf-index-2@zaf.test> <zaf-gone@zaf.test>\nLines: 1\n\nbody\n",
        "Message-ID: <zaf-index-5@zaf.test>\nFrom: x@zaf.test\nSubject: Outside references\n"
        "References: <zaf-outside@zaf.test>\nLines: 1\n\nbody\n",
    };
    for (const char* a : articles) {
      std::string text = std::string("Newsgroups: zaf.reading.index\nDate: Fri, 01 Mar 2024 "
                                     "12:00:00 GMT\n") + a;
      size_t at;
      while ((at = text.find("SUBJECT")) != std::string::npos) text.replace(at, 7, longSubject);
      ASSERT_TRUE(innPostArticle(*inn, text));
    }
  }
};

struct IndexCase {
  const char* group;
  const char* newsrc;
  uint8_t fetch;
  int width;
  EnterResult result;
  long current;
  Lines commands;
  std::vector<std::pair<long, std::string>> lines;  // article, its index line
};

const IndexCase INDEX_CASES[] = {
    {"zaf.test.alpha", "zaf.test.alpha: 1-2\n", 0, 80, EnterResult::Entered, 3,
     {"GROUP zaf.test.alpha", "CAPABILITIES", "XHDR subject 3-7", "XHDR from 3-7", "XHDR lines 3-7",
      "XHDR subject 3-3", "XHDR subject 3-3"},
     {{1, "+  1                                                       [?] (none)          \n"},
      {3, "   3 Re: Thread root                                       [1] Carol           \n"},
      {4, "   4 Re: Thread root                                       [1] Dave            \n"},
      {5, "   5 No Lines header                                       [?] Alice           \n"},
      {6, "   6 Leading dot                                           [4] Alice           \n"},
      {7, "   7 Cross-posted                                          [1] Alice           \n"}}},
    {"zaf.test.alpha", "zaf.test.alpha:\n", THREADS, 80, EnterResult::Entered, 1,
     {"GROUP zaf.test.alpha", "CAPABILITIES", "XHDR subject 1-7", "XHDR from 1-7", "XHDR lines 1-7",
      "XHDR message-id 1-7", "XHDR references 1-7", "XHDR subject 1-1", "XHDR subject 1-1"},
     {{1, "   1 Thread root                                           [2] Alice           \n"},
      {2, "   2  Re: Thread root                                      [4] Bob             \n"},
      {3, "   3   Re: Thread root                                     [1] Carol           \n"},
      {4, "   4  Re: Thread root                                      [1] Dave            \n"},
      {5, "   5 No Lines header                                       [?] Alice           \n"},
      {7, "   7 Cross-posted                                          [1] Alice           \n"}}},
    {"zaf.reading.index", "zaf.reading.index: 1\n", THREADS, 80, EnterResult::Entered, 2,
     {"GROUP zaf.reading.index", "CAPABILITIES", "XHDR subject 2-5", "XHDR from 2-5", "XHDR lines 2-5",
      "XHDR message-id 2-5", "XHDR references 2-5", "XHDR subject 2-2", "XHDR subject 2-2"},
     {{2, "   2 Re: An extremely long subject line that goes on an    [?] Plain Name      \n"},
      {3, "   3  Re: An extremely long subject line that goes on a [12345 angle@zaf.test  \n"},
      {4, "   4  Second-to-last reference                             [1] A Very Long Auth\n"},
      {5, "   5 Outside references                                    [1] x@zaf.test      \n"}}},
    {"zaf.test.big", "zaf.test.big: 1-4997\n", THREADS, 300, EnterResult::Entered, 4998,
     {"GROUP zaf.test.big", "CAPABILITIES", "XHDR subject 4998-5000", "XHDR from 4998-5000",
      "XHDR lines 4998-5000", "XHDR message-id 4998-5000", "XHDR references 4998-5000",
      "XHDR subject 4998-4998", "XHDR subject 4998-4998"},
     {{5000, "   5000   Re: Big thread 499" + std::string(121, ' ') + "[2] Poster 2" +
                 std::string(37, ' ') + "\n"}}},
};

// "alpha_threaded_width80": the group's last name part, the index kind, the width.
std::string indexCaseName(const ::testing::TestParamInfo<IndexCase>& info) {
  const IndexCase& c = info.param;
  std::string group = c.group;
  return testName(group.substr(group.rfind('.') + 1) +
                  ((c.fetch & FETCH_THREADS) ? "_threaded" : "_plain") + "_width" +
                  std::to_string(c.width));
}

// The case as the test's listing shows it (instead of its bytes).
void PrintTo(const IndexCase& c, std::ostream* os) {
  *os << c.group << ((c.fetch & FETCH_THREADS) ? ", threaded" : ", plain") << ", width "
      << c.width;
}

class InnIndexTest : public InnEnterTest, public ::testing::WithParamInterface<IndexCase> {};

// Entering with read ranges: the first unread article, exactly these header requests, and these
// index lines byte for byte (long subjects cut, missing authors and line counts, indentation).
TEST_P(InnIndexTest, IndexLinesAfterEntering) {
  const IndexCase& c = GetParam();
  relay.noCapabilities = true;  // the header requests of a server without an overview
  ASSERT_NO_FATAL_FAILURE(loadNews(c.newsrc, true));
  Newsgroup* g = group(c.group);
  ASSERT_NE(g, nullptr);
  g->fetch = c.fetch;
  EXPECT_EQ(enterNewsgroup(c.group, ENTER_SETUP), c.result);
  EXPECT_EQ(CurrentGroup, g);
  EXPECT_EQ(g->current, c.current);
  EXPECT_EQ(lineRelayTake(&relay), c.commands);
  for (const auto& [n, want] : c.lines) {
    std::string got = indexLine(c.width, g, n, true);
    EXPECT_EQ(got, want) << "article " << n;
    EXPECT_EQ(got.size(), static_cast<size_t>(c.width < 199 ? c.width : 199));
  }
}


INSTANTIATE_TEST_SUITE_P(Groups, InnIndexTest, ::testing::ValuesIn(INDEX_CASES), indexCaseName);

// ---- The overview against the header requests ----

struct OverviewCase {
  const char* group;
  const char* newsrc;
  uint8_t fetch;
};

const OverviewCase OVERVIEW_CASES[] = {
    {"zaf.test.alpha", "zaf.test.alpha:\n", THREADS},
    {"zaf.test.alpha", "zaf.test.alpha: 1,3-4,6\n", THREADS | FETCH_DATES | FETCH_XREFS},
    {"zaf.test.beta", "zaf.test.beta: 2\n", THREADS | FETCH_XREFS},
    {"zaf.reading.index", "zaf.reading.index:\n", THREADS | FETCH_DATES},
    {"zaf.test.big", "zaf.test.big: 1-100,150-4000,4100-4990,4995\n", THREADS},
    {"zaf.test.big", "zaf.test.big:\n", 0},
    {"zaf.test.moderated", "zaf.test.moderated:\n", THREADS},
};

class InnOverviewTest : public InnEnterTest, public ::testing::WithParamInterface<OverviewCase> {
 protected:
  // Every record of the group as one line: status, texts, thread links and the index line.
  Lines records(Newsgroup* g) {
    Lines out;
    auto text = [](const char* t) { return t ? "'" + std::string(t) + "'" : std::string("-"); };
    for (long n = g->first; n <= g->last; ++n) {
      const ArtStruct* a = artStructGet(g, n, false);
      std::string line = std::to_string(n) + " " + std::to_string(a->status);
      for (const char* t : {a->subject, a->from, a->author, a->lines, a->newsgroups, a->date,
                            a->id, a->references, a->xref})
        line += " " + text(t);
      line += " parent " + std::to_string(a->parent) + " children";
      for (const int32_t* c = a->children; c && *c; ++c) line += " " + std::to_string(*c);
      if (!(a->status & ART_MISSING)) line += " | " + indexLine(80, g, n, true);
      out.push_back(line);
    }
    return out;
  }
};

// Entering through the overview gives what the header requests give, article by article, with
// one overview request per range of articles and no XHDR at all.  (Line counts are left out:
// the overview counts the body's lines, where XHDR gives the Lines header as written.)
TEST_P(InnOverviewTest, SameRecordsAsTheHeaderRequests) {
  const OverviewCase& c = GetParam();
  app_resources.displayLineCount = false;
  EnterResult result[2] = {EnterResult::Failed, EnterResult::Failed};
  long current[2] = {0, 0};
  Lines commands[2], got[2];
  for (int overview = 0; overview < 2; ++overview) {
    restart(overview == 1);
    ASSERT_NO_FATAL_FAILURE(loadNews(c.newsrc, true));
    Newsgroup* g = group(c.group);
    ASSERT_NE(g, nullptr);
    g->fetch = c.fetch;
    result[overview] = enterNewsgroup(c.group, ENTER_SETUP);
    current[overview] = g->current;
    commands[overview] = lineRelayTake(&relay);
    got[overview] = records(g);
  }
  EXPECT_EQ(result[1], result[0]);
  EXPECT_EQ(current[1], current[0]);
  ASSERT_EQ(got[1].size(), got[0].size());
  for (size_t i = 0; i < got[0].size(); ++i) EXPECT_EQ(got[1][i], got[0][i]);
  size_t ranges = 0, overRequests = 0;
  for (const std::string& command : commands[0]) ranges += command.rfind("XHDR subject ", 0) == 0;
  for (const std::string& command : commands[1]) {
    EXPECT_NE(command.rfind("XHDR", 0), 0u) << command;
    overRequests += command.rfind("OVER ", 0) == 0;
  }
  EXPECT_EQ(overRequests, ranges);
  EXPECT_EQ(infoWindow().find("malformed"), std::string::npos) << infoWindow();
}

INSTANTIATE_TEST_SUITE_P(Groups, InnOverviewTest, ::testing::ValuesIn(OVERVIEW_CASES));

// With line counts the overview gives the body's line count.
TEST_F(InnEnterTest, OverviewLineCountsCountTheBody) {
  app_resources.displayLineCount = true;
  restart(true);
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha:\n"));
  ASSERT_EQ(enterNewsgroup("zaf.test.alpha", ENTER_SETUP), EnterResult::Entered);
  Lines commands = lineRelayTake(&relay);
  EXPECT_EQ(commands, (Lines{"GROUP zaf.test.alpha", "CAPABILITIES", "LIST OVERVIEW.FMT",
                             "OVER 1-7", "OVER 1-1", "OVER 1-1"}));
  EXPECT_STREQ(artStructGet(CurrentGroup, 5, false)->lines, "[1]");  // no Lines header
  EXPECT_STREQ(artStructGet(CurrentGroup, 6, false)->lines, "[4]");
}

// Reading an article: the raw text and the display form are kept, the article is read, the
// question line tells what is left, and the cross-posted copy is read in the other group.
TEST_F(InnEnterTest, ReadingMarksTheArticleAndItsCrossPostedCopy) {
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha: 1-5\nzaf.test.beta:\nzaf.test.gamma: 1-6\n"));
  Newsgroup* alpha = group("zaf.test.alpha");
  Newsgroup* beta = group("zaf.test.beta");
  filterHeaders(LEAVE_HEADERS, {"subject", "newsgroups"});
  ASSERT_EQ(enterNewsgroup("zaf.test.alpha", ENTER_SETUP), EnterResult::Entered);
  EXPECT_EQ(alpha->current, 6);
  EXPECT_EQ(groupUnreadCount(beta), 3);

  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  ASSERT_EQ(getArticle(alpha, 7, &file, &question), ArticleFetch::Shown);
  EXPECT_EQ(cellText(file),
            "Newsgroups: zaf.test.alpha,zaf.test.beta\nSubject: Cross-posted\n\nThis article is in "
            "alpha and beta.\n");
  // The question is built before the copy in beta is marked.
  EXPECT_STREQ(question, "Art. 7 in zaf.test.alpha (1 left) (Next: zaf.test.beta, 3 articles)");
  ArtStruct* a7 = artStructGet(alpha, 7, false);
  EXPECT_EQ(a7->status & (ART_READ | ART_HAVE_FILE | ART_XREF_DONE),
            ART_READ | ART_HAVE_FILE | ART_XREF_DONE);
  std::string raw = cellText(a7->baseFile);
  EXPECT_NE(raw.find("\nXref: news.zaf.test zaf.test.alpha:7 zaf.test.beta:3\n"), std::string::npos)
      << raw;
  EXPECT_TRUE(artStructGet(beta, 3, false)->status & ART_READ);
  EXPECT_FALSE(artStructGet(beta, 2, false)->status & ART_READ);
  file_cache_file_unlock(FileCache, *file);

  // The display file is reused while the form stays; a toggle fetches it again.
  lineRelayTake(&relay);
  ASSERT_EQ(getArticle(alpha, 7, &file, &question), ArticleFetch::Shown);
  EXPECT_EQ(lineRelayTake(&relay), Lines{});
  EXPECT_STREQ(question, "Art. 7 in zaf.test.alpha (1 left) (Next: zaf.test.beta, 2 articles)");
  file_cache_file_unlock(FileCache, *file);
  alpha->current = 7;
  ASSERT_EQ(toggleRotation(&file, &question), ArticleFetch::Shown);
  EXPECT_EQ(cellText(file),
            "Newsgroups: zaf.test.alpha,zaf.test.beta\nSubject: Cross-posted\n\nGuvf negvpyr vf va "
            "nycun naq orgn.\n");
  file_cache_file_unlock(FileCache, *file);
  ASSERT_EQ(toggleRotation(&file, &question), ArticleFetch::Shown);
  EXPECT_EQ(cellText(file),
            "Newsgroups: zaf.test.alpha,zaf.test.beta\nSubject: Cross-posted\n\nThis article is in "
            "alpha and beta.\n");
  EXPECT_EQ(lineRelayTake(&relay), Lines{});  // the raw article stays cached
  file_cache_file_unlock(FileCache, *file);

  // An article marked to stay unread stays unread when shown.
  markArticleAsUnread(6);
  ASSERT_EQ(getArticle(alpha, 6, &file, &question), ArticleFetch::Shown);
  EXPECT_FALSE(artStructGet(alpha, 6, false)->status & ART_READ);
  EXPECT_STREQ(question, "Art. 6 in zaf.test.alpha (1 left) (Next: zaf.test.beta, 2 articles)");
  file_cache_file_unlock(FileCache, *file);

  // An article the server does not have becomes missing.
  artListSet(alpha);
  EXPECT_EQ(getArticle(alpha, 8, &file, &question), ArticleFetch::NotAvailable);
  EXPECT_TRUE(artStructGet(alpha, 8, false)->status & ART_MISSING);
}

// Fetching ahead: the article's display file is made, the article stays unread, the file is
// left idle for the cache, and showing it later asks the server nothing.
TEST_F(InnEnterTest, FetchingAheadLeavesTheArticleUnreadAndShowingItAsksNothing) {
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha: 1-5\nzaf.test.beta:\nzaf.test.gamma: 1-6\n"));
  Newsgroup* alpha = group("zaf.test.alpha");
  ASSERT_EQ(enterNewsgroup("zaf.test.alpha", ENTER_SETUP), EnterResult::Entered);
  lineRelayTake(&relay);
  ASSERT_TRUE(prefetchArticleFile(alpha, 7));
  EXPECT_EQ(lineRelayTake(&relay).size(), 1u);  // one ARTICLE
  ArtStruct* a7 = artStructGet(alpha, 7, false);
  EXPECT_EQ(a7->status & (ART_READ | ART_HAVE_FILE), ART_HAVE_FILE);
  EXPECT_EQ(groupUnreadCount(alpha), 2);
  ASSERT_TRUE(a7->file != nullptr && *a7->file != nullptr);
  EXPECT_FALSE((*a7->file)->state & CACHE_LOCKED);
  // Again: nothing to fetch.
  ASSERT_TRUE(prefetchArticleFile(alpha, 7));
  EXPECT_EQ(lineRelayTake(&relay), Lines{});

  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  ASSERT_EQ(getArticle(alpha, 7, &file, &question), ArticleFetch::Shown);
  for (const std::string& command : lineRelayTake(&relay))
    EXPECT_EQ(command.rfind("ARTICLE", 0), std::string::npos) << command;
  EXPECT_TRUE(artStructGet(alpha, 7, false)->status & ART_READ);
  file_cache_file_unlock(FileCache, *file);

  // Nothing beyond the group.
  EXPECT_FALSE(prefetchArticleFile(alpha, 8));
  EXPECT_EQ(lineRelayTake(&relay), Lines{});
}

// onlyShow 10 with 25 unread articles starts at the 10th newest; discardOld marks the older 15
// read.  A group entered unread-only without unread articles is not entered.
TEST_F(InnEnterTest, OnlyShowDiscardOldAndUnreadOnly) {
  app_resources.onlyShow = 10;
  app_resources.discardOld = true;
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.big: 1-4975\nzaf.test.beta: 1-3\n"));
  Newsgroup* big = group("zaf.test.big");
  ASSERT_EQ(enterNewsgroup("zaf.test.big", ENTER_SETUP), EnterResult::Entered);
  EXPECT_EQ(big->current, 4991);
  EXPECT_EQ(artListCount(big, 4976, 4990, ART_READ, ART_READ), 15);
  EXPECT_EQ(groupUnreadCount(big), 10);
  releaseNewsgroupResources(big);
  exitNewsgroup();

  Newsgroup* beta = group("zaf.test.beta");
  EXPECT_EQ(enterNewsgroup("zaf.test.beta", ENTER_SETUP | ENTER_UNREAD_ONLY),
            EnterResult::NoUnread);
  EXPECT_EQ(CurrentGroup, nullptr);
  EXPECT_EQ(beta->current, 4);
  // Without unread-only the newest read article becomes current.
  EXPECT_EQ(enterNewsgroup("zaf.test.beta", ENTER_SETUP), EnterResult::EnteredRead);
  EXPECT_EQ(CurrentGroup, beta);
  EXPECT_EQ(beta->current, 3);
}

// Subjects and authors enter the records decoded, through XHDR and the overview alike, so that
// a subject sort brings together the reply written in other encoded words and the article it
// answers; malformed encoded words stay as they came.
TEST_F(InnEnterTest, EncodedSubjectsAndAuthorsEnterDecoded) {
  static const struct {
    long number;
    const char* subject;
    const char* author;
    const char* from;
  } cases[] = {
      {1, "Grüße aus Köln", "Jürgen Müller", "Jürgen Müller <juergen@zaf.test>"},
      {2, "Grüße in Base64", "Alice", "Alice <alice@zaf.test>"},
      {3, "Café crème", "Zoë", "Zoë <zoe@zaf.test>"},
      {4, "Привет из Москвы", "Ivan", "Ivan <ivan@zaf.test>"},
      {8, "Re: Grüße aus Köln", "Bob", "Bob <bob@zaf.test>"},
      {11, "=?UTF-8?Q?unclosed_word", "Alice", "Alice <alice@zaf.test>"},
  };
  mimeSetDisplayCharset("UTF-8");
  for (bool overview : {false, true}) {
    SCOPED_TRACE(overview ? "overview" : "XHDR");
    restart(overview);
    ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.mime:\n"));
    ASSERT_EQ(enterNewsgroup("zaf.test.mime", ENTER_SETUP), EnterResult::Entered) << infoWindow();
    Newsgroup* g = group("zaf.test.mime");
    ASSERT_EQ(g->last, INN_MIME_COUNT);
    for (const auto& c : cases) {
      const ArtStruct* a = artStructGet(g, c.number, false);
      ASSERT_EQ(a->start, c.number);
      EXPECT_STREQ(a->subject, c.subject) << c.number;
      EXPECT_STREQ(a->author, c.author) << c.number;
      EXPECT_STREQ(a->from, c.from) << c.number;
    }
    artListEditRange(g, 1, g->last, [](ArtStruct* run) { run->status |= ART_LISTED; });
    art_sort_parse_sortlist("subject");
    std::vector<long> order;
    free(art_sort_doit(g, 1, g->last, 80, &order));
    art_sort_reset();
    auto at = std::find(order.begin(), order.end(), 1L);
    ASSERT_NE(at, order.end());
    ASSERT_NE(at + 1, order.end());
    EXPECT_EQ(at[1], 8) << "the reply follows the article it answers";
  }
  mimeSetDisplayCharset(nullptr);
}

// Group names and patterns, unsubscribed groups.
TEST_F(InnEnterTest, WhichGroupIsEntered) {
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.beta:\nzaf.test.gamma! 1-2\n"));
  EXPECT_EQ(enterNewsgroup("zaf.test.nonesuch", ENTER_SETUP), EnterResult::Failed);
  EXPECT_EQ(enterNewsgroup("zaf.test.gamma", ENTER_SETUP), EnterResult::Refused);
  EXPECT_EQ(enterNewsgroup("gam+a", ENTER_SETUP | ENTER_PATTERN | ENTER_UNSUBSCRIBED),
            EnterResult::Entered);
  Newsgroup* gamma = group("zaf.test.gamma");
  EXPECT_EQ(CurrentGroup, gamma);
  EXPECT_EQ(gamma->current, 3);
  EXPECT_FALSE(gamma->status & GROUP_SUBSCRIBED);
  releaseNewsgroupResources(gamma);
  EXPECT_EQ(enterNewsgroup("zaf.test.gamma", ENTER_SETUP | ENTER_UNSUBSCRIBED | ENTER_SUBSCRIBE),
            EnterResult::Entered);
  EXPECT_TRUE(gamma->status & GROUP_SUBSCRIBED);
  // Without setting up, the group only becomes current.
  EXPECT_EQ(enterNewsgroup("zaf.test.beta", 0), EnterResult::Entered);
  EXPECT_EQ(CurrentGroup, group("zaf.test.beta"));
}

// The stages one bounded step at a time give the records that all stages at once give, with
// header requests no longer than the step size.
TEST_F(InnEnterTest, StepByStepEqualsAllAtOnce) {
 for (bool overview : {false, true}) {
  SCOPED_TRACE(overview ? "overview" : "XHDR");
  restart(overview);
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.big: 1-4900\n"));
  Newsgroup* big = group("zaf.test.big");
  big->fetch = THREADS;
  int stage = STAGE_GROUP;
  int calls = 0;
  while (stage <= STAGE_THREAD && calls < 10000) {
    ++calls;
    if (setUpGroupIncremental(big, &stage, true, true, true, true, 0, 0)) ++stage;
  }
  Lines commands = lineRelayTake(&relay);
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], "GROUP zaf.test.big");
  if (overview) {
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[3], "OVER 4901-4905");
    for (const std::string& c : commands) EXPECT_NE(c.substr(0, 4), "XHDR") << c;
  } else {
    EXPECT_EQ(commands[1], "CAPABILITIES");  // refused: no overview
    EXPECT_EQ(commands[2], "XHDR subject 4901-4905");
  }
  EXPECT_GT(calls, 12);
  std::vector<std::string> stepped;
  for (long n = 4901; n <= 5000; ++n) stepped.push_back(indexLine(80, big, n, true));
  EXPECT_EQ(big->threadTable, nullptr);

  releaseNewsgroupResources(big);
  artListStatusRange(big, 4901, 5000, ART_READ, 0);
  EXPECT_TRUE(setUpGroupIncremental(big, nullptr, true, true, true, true, 0, 0));
  for (long n = 4901; n <= 5000; ++n) EXPECT_EQ(indexLine(80, big, n, true), stepped[n - 4901]);
  // 4902 follows 4901 in its thread (References: root 4901, parent 4901).
  EXPECT_EQ(artStructGet(big, 4902, false)->parent, 4901);
  EXPECT_EQ(artStructGet(big, 4903, false)->parent, 4902);

  // Leaving keeps the read marks and drops the rest: the list collapses into a few runs.
  artListStatusRange(big, 4901, 4950, 0, ART_READ);
  releaseNewsgroupResources(big);
  EXPECT_LE(artListNodeCount(big), 4u);
  EXPECT_EQ(groupUnreadCount(big), 50);
  EXPECT_EQ(artStructGet(big, 4960, false)->subject, nullptr);
 }
}

// ---- Odd numbers from a scripted server ----

class ScriptedEnterTest : public ReadingTest {
 protected:
  void TearDown() override {
    exitNewsgroup();
    ReadingTest::TearDown();
  }
};

TEST_F(ScriptedEnterTest, GroupWithoutArticlesIsNotEntered) {
  Newsgroup* g = addGroup("zaf.test.gone", 1, 20);
  ASSERT_TRUE(updateArticleArray(g, false));
  FakeScript s;
  fakeGreeting(s);
  fakeGroupReply(s, "zaf.test.gone", 0, 0, 0);
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  EXPECT_EQ(enterNewsgroup("zaf.test.gone", ENTER_SETUP), EnterResult::NoArticles);
  EXPECT_EQ(CurrentGroup, nullptr);
  EXPECT_EQ(g->first, g->last + 1);
  EXPECT_EQ(g->articles, nullptr);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// Two billion article numbers with three articles: a few commands, a few list nodes, no time.
TEST_F(ScriptedEnterTest, AbsurdSpanIsEnteredWithoutWorkPerArticle) {
  Newsgroup* g = addGroup("zaf.test.huge", 1, 2147483647L);
  ASSERT_TRUE(updateArticleArray(g, false));
  g->fetch = THREADS;
  FakeScript s;
  fakeGreeting(s);
  fakeGroupReply(s, "zaf.test.huge", 3, 1, 2147483647);
  const std::string all = "1-2147483647";
  fakeReply(s, "CAPABILITIES", {"500 What?"});  // no overview
  fakeExpect(s, "XHDR subject " + all);
  fakeSendBlock(s, "221 ok", {"1 first", "70000 middle", "2147483647 last"});
  fakeExpect(s, "XHDR from " + all);
  fakeSendBlock(s, "221 ok", {"1 A <a@z>", "70000 B <b@z>", "2147483647 C <c@z>"});
  fakeExpect(s, "XHDR lines " + all);
  fakeSendBlock(s, "221 ok", {"1 1", "70000 2", "2147483647 3"});
  fakeExpect(s, "XHDR message-id " + all);
  fakeSendBlock(s, "221 ok", {"1 <1@z>", "70000 <2@z>", "2147483647 <3@z>"});
  fakeExpect(s, "XHDR references " + all);
  fakeSendBlock(s, "221 ok", {"1 ", "70000 <1@z>", "2147483647 <2@z>"});
  for (int i = 0; i < 2; ++i) {
    fakeExpect(s, "XHDR subject 1-1");
    fakeSendBlock(s, "221 ok", {"1 first"});
  }
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  clock_t started = clock();
  EXPECT_EQ(enterNewsgroup("zaf.test.huge", ENTER_SETUP), EnterResult::Entered);
  EXPECT_LT(double(clock() - started) / CLOCKS_PER_SEC, 1.0);
  EXPECT_EQ(g->current, 1);
  EXPECT_LE(artListNodeCount(g), 8u);
  EXPECT_EQ(artStructGet(g, 2147483647L, false)->parent, 70000);
  EXPECT_EQ(groupUnreadCount(g), 3);
  EXPECT_TRUE(fakeNntpFinish(*srv));
  releaseNewsgroupResources(g);
}

// ---- Server numbers the program cannot do arithmetic on ----

class HostileNumbersTest : public ScriptedEnterTest {
 protected:
  std::string newsrcPath;
  std::string backupPath;

  void SetUp() override {
    ScriptedEnterTest::SetUp();
    newsrcPath = testPath(dir, ".newsrc");
    backupPath = testPath(dir, ".oldnewsrc");
    app_resources.newsrcFile = newsrcPath.c_str();
    app_resources.saveNewsrcFile = backupPath.c_str();
  }
};

// The list names the groups of the .newsrc with numbers out of range, negative or inverted:
// each line is reported as bogus, and the .newsrc is read and written back unchanged (every
// group keeps its place, subscription and read list).
TEST_F(HostileNumbersTest, RefusedActiveLinesLeaveTheNewsrcIntact) {
  const std::string newsrc =
      "num.max: 1-3\n"
      "num.twenty! 1-20,22\n"
      "beta! 1-5\n"
      "num.inverted: 4\n"
      "zaf.test.alpha: 1-2\n";
  testWriteFile(newsrcPath, newsrc);
  const Lines refused = {"num.max 9223372036854775807 1 y",
                         "num.twenty 99999999999999999999 00000000000000000001 y", "beta -5 -10 y",
                         "num.inverted 5 10 y"};
  Lines list = refused;
  list.push_back("zaf.test.alpha 7 1 y");
  FakeScript s;
  fakeGreeting(s);
  fakeExpect(s, "LIST");
  fakeSendBlock(s, "215 list follows", list);
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  getactive(false);
  EXPECT_TRUE(fakeNntpFinish(*srv));
  for (const std::string& line : refused)
    EXPECT_TRUE(hasText(infoWindow(), "Skipping bogus active file entry `" + line + "'."))
        << line << "\n" << infoWindow();

  ASSERT_TRUE(readnewsrc()) << infoWindow();
  EXPECT_EQ(MaxGroupNumber, 5u);
  EXPECT_FALSE(hasText(infoWindow(), "does not exist")) << infoWindow();
  EXPECT_FALSE(hasText(infoWindow(), "Unable to parse")) << infoWindow();
  ASSERT_TRUE(updatenewsrc());
  EXPECT_EQ(testReadFile(newsrcPath), newsrc);
}

// A "GROUP" answer with numbers that cannot be taken ends the program with the request and the
// answer shown; the .newsrc is written with the read state as it was (no read list made of the
// answer's numbers).
TEST_F(HostileNumbersTest, GroupAnswerOutOfRangeEndsWithTheStateSaved) {
  static const char* const answers[] = {
      "211 3 1 9223372036854775807 num.max",
      "211 3 1 99999999999999999999 num.max",
      "211 99999999999999999999 1 3 num.max",
      "211 3 -5 -1 num.max",
      "211 3 9 3 num.max",
  };
  for (const char* answer : answers) {
    testWriteFile(newsrcPath, "num.max:\n");
    auto enter = [&] {
      Newsgroup* g = addGroup("num.max", 1, 3);
      g->newsrcRanges = nullptr;
      artListSet(g);
      artListStatusRange(g, 1, 3, 0, ART_READ);
      ZAFState = STATE_NEWS_UP;  // no window: the message goes to standard error
      FakeScript s;
      fakeGreeting(s);
      fakeReply(s, "GROUP num.max", {answer});
      auto srv = fakeNntpStart(s);
      connectToPort(fakeNntpPort(*srv));
      (void)enterNewsgroup("num.max", ENTER_SETUP);
    };
    EXPECT_EXIT(enter(), testing::ExitedWithCode(255),
                std::string("NNTP server sent article numbers out of range.\n        Request was: "
                            "`GROUP num.max'\n        Failing response was: `") +
                    answer + "'")
        << answer;
    EXPECT_EQ(testReadFile(newsrcPath), "num.max: 1-3\n") << answer;
  }
}

}  // namespace
