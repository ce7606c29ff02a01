// Background work: prefetching the next group and article, and the background rescan, against
// the real server (what is asked, and when) and a scripted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/error_hnds.h"
#include "core/zaf.h"
#include "model/varfile.h"
#include "newsrc/newsrcfile.h"
#include "newsrc/rcparse.h"
#include "reading/internals.h"
#include "reading/line_relay.h"
#include "reading/prefetch.h"
#include "reading/reading_fixture.h"
#include "support/inn_server.h"

namespace {

using Lines = std::vector<std::string>;

bool anyStartsWith(const Lines& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

bool infoLineShown(const std::string& text) {
  return std::find(FakeInfoLines.begin(), FakeInfoLines.end(), text) != FakeInfoLines.end();
}

class PrefetchTest : public ReadingTest {
 protected:
  const InnServer* inn = nullptr;
  LineRelay relay;
  std::string newsrcPath;

  void SetUp() override {
    ReadingTest::SetUp();
    enterReset();
    indexReset();
    newsrcReset();
    cache_file.clear();
    newsrcPath = testPath(dir, ".newsrc");
    app_resources.newsrcFile = newsrcPath.c_str();
    app_resources.saveNewsrcFile = nullptr;
    ServerTimeout = 30;
    FastServer = false;
    inn = innServer();
    ASSERT_NE(inn, nullptr);
    ASSERT_TRUE(lineRelayStart(&relay, inn->port));
  }
  void TearDown() override {
    var_free(cache_variables);
    cache_variables = nullptr;
    if (CurrentGroup) releaseNewsgroupResources(CurrentGroup);
    exitNewsgroup();
    enterReset();
    indexReset();
    freeNewsrc();
    newsrcReset();
    ReadingTest::TearDown();
    FastServer = false;
    lineRelayStop(&relay);
  }

  void loadNews(const std::string& newsrc) {
    connectToPort(relay.port);
    getactive(false);
    ASSERT_NO_FATAL_FAILURE(readNewsrcText(newsrc));
    lineRelayTake(&relay);
  }

  // Runs background steps until no work is left (or `limit` steps); the number run.
  int runBackground(int limit = 100000) {
    int steps = 0;
    while (steps < limit) {
      ++steps;
      if (backgroundStep()) break;
    }
    return steps;
  }

  Lines indexOf(Newsgroup* g) {
    Lines lines;
    std::string line(static_cast<size_t>(subjectIndexLine(80, nullptr, g, 0, true)) + 1, '\0');
    for (long n = g->current; n <= g->last; ++n) {
      if (artStructGet(g, n, false)->status & (ART_READ | ART_MISSING)) continue;
      subjectIndexLine(80, line.data(), g, n, true);
      lines.emplace_back(line.c_str());
    }
    return lines;
  }

  // A group of the test's own with `count` articles.
  void makeGroup(const std::string& name, int count, int first = 1) {
    if (!newsGroupTableLookup(name.c_str()) && !innCreateGroup(*inn, name)) FAIL() << name;
    for (int i = first; i < first + count; ++i) post(name, i);
  }
  void post(const std::string& name, int i) {
    ASSERT_TRUE(innPostArticle(*inn, "Newsgroups: " + name + "\nFrom: p@zaf.test\nSubject: " +
                                         name + " " + std::to_string(i) + "\n\nbody\n"));
  }
};

// The next group is set up in steps, its current article fetched; entering it then asks the
// server nothing and shows the same index as entering it without a prefetch.
TEST_F(PrefetchTest, PrefetchedGroupIsEnteredWithoutAskingAndShowsTheSameIndex) {
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.beta: 1-3\nzaf.test.alpha: 1-2\nzaf.test.gamma: 1-2\n"));
  Newsgroup* beta = group("zaf.test.beta");
  Newsgroup* alpha = group("zaf.test.alpha");
  FastServer = true;
  prefetchNextGroup(beta);
  EXPECT_EQ(PrefetchingGroup, alpha);
  EXPECT_TRUE(infoLineShown("Fetching `zaf.test.alpha'..."));
  EXPECT_GT(runBackground(), 12) << "the setup runs in steps";
  EXPECT_EQ(PrefetchedGroup, alpha);
  EXPECT_EQ(PrefetchingGroup, nullptr);
  Lines asked = lineRelayTake(&relay);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "GROUP zaf.test.alpha");
  EXPECT_TRUE(anyStartsWith(asked, "ARTICLE 3")) << "the current article comes ahead";
  EXPECT_TRUE(artStructGet(alpha, 3, false)->status & ART_HAVE_FILE);
  EXPECT_FALSE(artStructGet(alpha, 3, false)->status & ART_READ);

  EXPECT_EQ(enterNewsgroup("zaf.test.alpha", ENTER_SETUP | ENTER_UNREAD_ONLY),
            EnterResult::Entered);
  EXPECT_EQ(lineRelayTake(&relay), Lines{}) << "nothing asked on entry";
  EXPECT_EQ(alpha->current, 3);
  Lines prefetched = indexOf(alpha);
  EXPECT_EQ(prefetched.size(), 5u);
  // Entering keeps the prefetch one group ahead.
  EXPECT_EQ(PrefetchingGroup, group("zaf.test.gamma"));
  lineRelayTake(&relay);
  // Showing the first article asks nothing either: its text and its Xref came ahead.
  FileCacheEntry** cell = nullptr;
  ASSERT_EQ(getArticle(alpha, 3, &cell, nullptr), ArticleFetch::Shown);
  EXPECT_TRUE(hasText(cellText(cell), "Subject:"));
  EXPECT_EQ(lineRelayTake(&relay), Lines{}) << "nothing asked on showing the article";
  markArticleAsUnread(3);

  // The same group entered without any prefetch.
  cancelPrefetch();
  releaseNewsgroupResources(alpha);
  exitNewsgroup();
  app_resources.prefetchMax = -1;
  EXPECT_EQ(enterNewsgroup("zaf.test.alpha", ENTER_SETUP | ENTER_UNREAD_ONLY),
            EnterResult::Entered);
  EXPECT_TRUE(anyStartsWith(lineRelayTake(&relay), "GROUP zaf.test.alpha"));
  EXPECT_EQ(indexOf(alpha), prefetched);
  EXPECT_EQ(PrefetchingGroup, nullptr);
}

// The header steps of a prefetch each go on where the one before ended: the ranges asked for
// follow one another without a gap or an overlap up to the last article (the check of the
// current article comes after them), and the index is the one entered directly.
TEST_F(PrefetchTest, HeaderStepsGoOnWhereTheLastEnded) {
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha: 1-7\nzaf.test.big: 1-3000\n"));
  Newsgroup* big = group("zaf.test.big");
  prefetchGroup("zaf.test.big");
  ASSERT_EQ(PrefetchingGroup, big);
  runBackground();
  ASSERT_EQ(PrefetchedGroup, big);
  std::vector<std::pair<long, long>> ranges;
  for (const std::string& line : lineRelayTake(&relay)) {
    long low = 0, high = 0;
    if (sscanf(line.c_str(), "OVER %ld-%ld", &low, &high) != 2) continue;
    ranges.emplace_back(low, high);
    if (high == big->last) break;
  }
  ASSERT_GT(ranges.size(), 2u) << "the headers come in steps";
  EXPECT_EQ(ranges.front().first, 3001);
  for (size_t i = 1; i < ranges.size(); ++i)
    EXPECT_EQ(ranges[i].first, ranges[i - 1].second + 1) << i;
  EXPECT_EQ(ranges.back().second, big->last);
  Lines prefetched = indexOf(big);
  EXPECT_EQ(prefetched.size(), 2000u);
  cancelPrefetch();
  app_resources.prefetchMax = -1;
  ASSERT_EQ(enterNewsgroup("zaf.test.big", ENTER_SETUP | ENTER_UNREAD_ONLY), EnterResult::Entered);
  EXPECT_EQ(indexOf(big), prefetched);
}

// Entering the group being prefetched, the way the prefetch prepares it, finishes the prefetch
// at once instead of starting over.
TEST_F(PrefetchTest, EnteringTheGroupBeingPrefetchedFinishesIt) {
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha: 1-2\nzaf.test.gamma: 1-2\n"));
  Newsgroup* alpha = group("zaf.test.alpha");
  prefetchGroup("zaf.test.alpha");
  ASSERT_EQ(PrefetchingGroup, alpha);
  for (int i = 0; i < 3; ++i) backgroundStep();
  ASSERT_EQ(PrefetchingGroup, alpha);
  Lines before = lineRelayTake(&relay);
  EXPECT_EQ(enterNewsgroup("zaf.test.alpha", ENTER_SETUP | ENTER_UNREAD_ONLY),
            EnterResult::Entered);
  Lines after = lineRelayTake(&relay);
  EXPECT_FALSE(anyStartsWith(after, "GROUP zaf.test.alpha")) << "the setup was not restarted";
  EXPECT_FALSE(infoLineShown("Fetching `zaf.test.alpha'... aborted"));
  EXPECT_TRUE(infoLineShown("Fetching `zaf.test.alpha'... done"));
  EXPECT_EQ(indexOf(alpha).size(), 5u);
  EXPECT_EQ(PrefetchingGroup, group("zaf.test.gamma"));
}

// A prefetch in progress is abandoned by entering another group, by entering the group in
// another way, by a rescan and by a new group list; exactly its own data goes, and its work
// procedure ends itself.
TEST_F(PrefetchTest, PrefetchInProgressIsCancelled) {
  const struct {
    const char* what;
    std::function<void()> action;
    bool betaRead;  // the user reads the prefetched group afterwards
  } cases[] = {
      {"entering another group",
       [] { EXPECT_EQ(enterNewsgroup("zaf.test.gamma", ENTER_SETUP | ENTER_UNREAD_ONLY),
                      EnterResult::Entered); },
       false},
      {"entering it with read articles",
       [] { EXPECT_EQ(enterNewsgroup("zaf.test.beta", ENTER_SETUP), EnterResult::Entered); }, true},
      {"a full rescan", [] { rescanServer(true); }, false},
      {"a rescan from the active cache",
       [] {
         app_resources.cacheActive = true;
         rescanServer(false);
       },
       false},
      {"a new group list", [] { getactive(false); }, false},
      {"a retry dialog",
       [] {
         FakeRetryAnswers.push_back(true);
         ehErrorRetryZAF("Cannot update the newsrc file", false);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha: 1-7\nzaf.test.beta: 1\nzaf.test.gamma: 1-2\n"));
    ASSERT_TRUE(updatenewsrc());
    Newsgroup* beta = group("zaf.test.beta");
    Newsgroup* gamma = group("zaf.test.gamma");
    prefetchGroup("zaf.test.beta");
    ASSERT_EQ(PrefetchingGroup, beta);
    for (int i = 0; i < 3; ++i) backgroundStep();
    ASSERT_EQ(PrefetchingGroup, beta);
    ASSERT_NE(artStructGet(beta, 2, false)->subject, nullptr) << "the subjects came";
    c.action();
    EXPECT_TRUE(infoLineShown("Fetching `zaf.test.beta'... aborted"));
    EXPECT_NE(PrefetchingGroup, beta);
    EXPECT_NE(PrefetchedGroup, beta);
    if (c.betaRead) {
      EXPECT_EQ(CurrentGroup, beta);
      EXPECT_NE(artStructGet(beta, 2, false)->subject, nullptr) << "the group being read keeps its data";
    } else {
      EXPECT_EQ(artStructGet(beta, 2, false)->subject, nullptr);
      EXPECT_EQ(groupUnreadCount(beta), 2) << "the read marks stay";
    }
    if (CurrentGroup == gamma) {
      EXPECT_NE(artStructGet(gamma, 3, false)->subject, nullptr);
    }
    runBackground();
    EXPECT_NE(PrefetchedGroup, beta) << "the abandoned procedure did not come back";
    app_resources.cacheActive = false;
  }
}

// Every exit path abandons a prefetch in progress (the text goes to standard error while no
// window is up).
TEST_F(PrefetchTest, PrefetchInProgressIsCancelledByEveryExitPath) {
  GTEST_FLAG_SET(death_test_style, "fast");
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha: 1-7\nzaf.test.beta: 1\n"));
  prefetchGroup("zaf.test.beta");
  for (int i = 0; i < 3; ++i) backgroundStep();
  ASSERT_EQ(PrefetchingGroup, group("zaf.test.beta"));
  stop_server();
  ZAFState = STATE_NEWS_UP;
  auto anyEnd = [](int) { return true; };
  const char* aborted = "Fetching `zaf.test.beta'... aborted";
  EXPECT_EXIT(ehCleanExitZAF(), anyEnd, aborted);
  EXPECT_EXIT(ehNoUpdateExitZAF(), anyEnd, aborted);
  EXPECT_EXIT(ehErrorExitZAF("ended"), anyEnd, aborted);
  EXPECT_EXIT(
      {
        ehSignalExitZAF("signal");
        exit(3);  // the caller of the signal path ends by the signal itself
      },
      anyEnd, aborted);
  ZAFState = STATE_DISPLAY_UP;
}

// The bound aims at BACKGROUND_STEP_MS of work beyond what every step costs (or as much work as
// that cost, when it is longer), grows at most twofold and never falls below CHUNK_MIN.
TEST(PrefetchSteps, BoundAdaptsToTheTimeAStepTook) {
  static_assert(BACKGROUND_STEP_MS == 4);
  static const struct {
    long size, us, fixedUs, next;
  } cases[] = {{5, 0, 0, 10},           {100, 4000, 0, 100},       {100, 2000, 0, 200},
               {100, 1000, 0, 200},     {100, 8000, 0, 50},        {100, 400000, 0, 5},
               {100, 5000, 3000, 200},  {100, 7000, 3000, 100},    {100, 11000, 3000, 50},
               {100, 36000, 30000, 200}, {100, 90000, 30000, 50},  {100, 3000, 9000, 200},
               {1L << 30, 0, 0, 1L << 30}};
  for (const auto& c : cases)
    EXPECT_EQ(backgroundChunkCap(c.size, c.us, c.fixedUs), c.next)
        << c.size << " " << c.us << " " << c.fixedUs;
}

// The choice of the group: only the first subscribed group with unread news after the given one
// is a candidate, and prefetchMax bounds its size.
TEST(PrefetchChoice, OnlyTheFirstGroupWithUnreadNewsWithinPrefetchMax) {
  const struct {
    int prefetchMax;
    const char* expected;
  } cases[] = {{-1, nullptr}, {0, "g.big"}, {50, nullptr}, {51, "g.big"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefetchMax);
    resourcesSetDefaults(&app_resources);
    ZAFState = 0;
    enterReset();
    newsGroupTableCreate();
    const struct {
      const char* name;
      long last;
      bool subscribed;
    } groups[] = {{"g.read", 0, true}, {"g.unsub", 10, false}, {"g.big", 51, true}, {"g.small", 3, true}};
    for (const auto& d : groups) {
      Newsgroup* g = newsgroupNew(d.name, 1, d.last, false);
      ASSERT_TRUE(newsGroupTableEnter(g));
      g->status = d.subscribed ? GROUP_SUBSCRIBED : 0;
      ASSERT_TRUE(newsrcAppend(g));
      if (d.last > 0) artListSet(g);
    }
    app_resources.prefetchMax = c.prefetchMax;
    prefetchNextGroup(nullptr);
    EXPECT_EQ(PrefetchingGroup, c.expected ? newsGroupTableLookup(c.expected) : nullptr);
    EXPECT_EQ(prefetchRegistered(), c.expected != nullptr);
    enterReset();
    newsGroupTableFree();
    newsrcArrayFree();
  }
}

// The article after the current one is fetched ahead on a fast server, prefetchMax or not, and
// stays unread.
TEST_F(PrefetchTest, NextArticleIsFetchedAheadOnAFastServer) {
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha: 1-2\n"));
  app_resources.prefetchMax = -1;
  ASSERT_EQ(enterNewsgroup("zaf.test.alpha", ENTER_SETUP | ENTER_UNREAD_ONLY),
            EnterResult::Entered);
  Newsgroup* alpha = CurrentGroup;
  lineRelayTake(&relay);
  prefetchNextArticle();
  EXPECT_EQ(lineRelayTake(&relay), Lines{}) << "not from a slow server";
  FastServer = true;
  prefetchNextArticle();
  EXPECT_TRUE(anyStartsWith(lineRelayTake(&relay), "ARTICLE 4"));
  const ArtStruct* next = artStructGet(alpha, 4, false);
  EXPECT_TRUE(next->status & ART_HAVE_FILE);
  EXPECT_FALSE(next->status & ART_READ);
  FileCacheEntry** cell = nullptr;
  ASSERT_EQ(getArticle(alpha, 4, &cell, nullptr), ArticleFetch::Shown);
  EXPECT_FALSE(anyStartsWith(lineRelayTake(&relay), "ARTICLE")) << "read from the file fetched ahead";
  EXPECT_TRUE(hasText(cellText(cell), "Subject:"));
  // Article mode names the article: its next unread line, wherever that is.
  prefetchNextArticle(6);
  EXPECT_TRUE(anyStartsWith(lineRelayTake(&relay), "ARTICLE 6"));
  EXPECT_TRUE(artStructGet(alpha, 6, false)->status & ART_HAVE_FILE);
  FastServer = false;
  prefetchNextArticle(7);
  EXPECT_EQ(lineRelayTake(&relay), Lines{}) << "not from a slow server";
}

// The background rescan asks for every subscribed group but the one being read, one per step,
// even the group last selected on the server, and takes in new articles.
TEST_F(PrefetchTest, BackgroundRescanTakesInNewArticles) {
  ASSERT_NO_FATAL_FAILURE(makeGroup("zaf.rescan.one", 1));
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha: 1-7\nzaf.rescan.one:\nzaf.test.beta! 1-3\n"
                                   "zaf.test.gamma: 1-6\n"));
  Newsgroup* one = group("zaf.rescan.one");
  long lastBefore = one->last;
  app_resources.prefetchMax = -1;
  ASSERT_EQ(enterNewsgroup("zaf.test.alpha", 0), EnterResult::Entered);
  long first = 0, last = 0, count = 0;
  ASSERT_EQ(getgroup(one, &first, &last, &count, false), 0);
  ASSERT_NO_FATAL_FAILURE(post("zaf.rescan.one", 2));
  lineRelayTake(&relay);
  rescanBackground();
  EXPECT_TRUE(infoLineShown("Rescanning in the background..."));
  EXPECT_TRUE(rescanRunning());
  Lines asked = lineRelayTake(&relay);
  EXPECT_FALSE(anyStartsWith(asked, "GROUP")) << "nothing but the new groups before the steps";
  int steps = runBackground();
  EXPECT_EQ(steps, static_cast<int>(MaxGroupNumber) + 2);
  EXPECT_FALSE(rescanRunning());
  EXPECT_EQ(lineRelayTake(&relay), (Lines{"GROUP zaf.rescan.one", "GROUP zaf.test.gamma"}));
  EXPECT_EQ(one->last, lastBefore + 1);
  EXPECT_EQ(groupUnreadCount(one), 2);
  EXPECT_TRUE(infoLineShown("Rescanning in the background... done"));
}

// The rescan runs before the prefetch; new articles in the prefetched group start its prefetch
// over; a full group list ends the rescan.
TEST_F(PrefetchTest, RescanAndPrefetchTogether) {
  ASSERT_NO_FATAL_FAILURE(makeGroup("zaf.rescan.two", 2));
  ASSERT_NO_FATAL_FAILURE(loadNews("zaf.test.alpha: 1-7\nzaf.rescan.two:\nzaf.test.gamma: 1-6\n"));
  Newsgroup* two = group("zaf.rescan.two");
  rescanBackground();
  prefetchGroup("zaf.rescan.two");
  lineRelayTake(&relay);
  backgroundStep();
  backgroundStep();
  EXPECT_EQ(lineRelayTake(&relay), (Lines{"GROUP zaf.test.alpha", "GROUP zaf.rescan.two"}))
      << "the rescan goes first";
  runBackground();
  EXPECT_EQ(PrefetchedGroup, two);
  EXPECT_EQ(indexOf(two).size(), 2u);

  // A rescan starts with the new groups, which abandons every prefetch; one started then and
  // finished before the rescan reaches its group is made again.
  rescanBackground();
  EXPECT_EQ(PrefetchedGroup, nullptr);
  prefetchGroup("zaf.rescan.two");
  finishPrefetch(two);
  EXPECT_EQ(PrefetchedGroup, two);
  ASSERT_NO_FATAL_FAILURE(post("zaf.rescan.two", 3));
  runBackground();
  EXPECT_EQ(PrefetchedGroup, two);
  EXPECT_EQ(groupUnreadCount(two), 3) << "the new article is in the prefetched group";
  EXPECT_EQ(indexOf(two).size(), 3u);
  EXPECT_TRUE(infoLineShown("Fetching `zaf.rescan.two'... done"));

  rescanBackground();
  backgroundStep();
  getactive(false);
  lineRelayTake(&relay);
  backgroundStep();
  EXPECT_FALSE(rescanRunning()) << "a complete group list made every group current";
  EXPECT_FALSE(anyStartsWith(lineRelayTake(&relay), "GROUP"));
}

// The rescan reaches groups beyond the first 65,536 entries of the .newsrc.
TEST(RescanScripted, ReachesGroupsPastTheFirst65536) {
  resourcesSetDefaults(&app_resources);
  enterReset();
  serverReset();
  activeReset();
  fakeScreenReset();
  var_free(cache_variables);  // no earlier check for new groups: the date is only noted
  cache_variables = nullptr;
  ZAFState = STATE_DISPLAY_UP;
  app_resources.nntpServer = "127.0.0.1";
  newsGroupTableCreate();
  constexpr int COUNT = 70000;
  Newsgroup* last = nullptr;
  for (int i = 0; i <= COUNT; ++i) {
    std::string name = "zaf.many.g" + std::to_string(i);
    last = newsgroupNew(name.c_str(), 1, 5, false);
    ASSERT_TRUE(newsGroupTableEnter(last));
    ASSERT_TRUE(newsrcAppend(last));
  }
  last->status = GROUP_SUBSCRIBED;
  FakeScript s;
  fakeSend(s, "200 fake server ready (posting ok)");
  fakeReply(s, "MODE READER", {"200 fake server ready (posting ok)"});
  fakeReply(s, "DATE", {"111 20260101000000"});
  fakeReply(s, "GROUP zaf.many.g70000", {"211 9 1 9 zaf.many.g70000"});
  auto srv = fakeNntpStart(s);
  ASSERT_TRUE(srv);
  std::string port = std::to_string(fakeNntpPort(*srv));
  app_resources.nntpPort = port.c_str();
  start_server();
  app_resources.prefetchMax = -1;
  rescanBackground();
  int steps = 0;
  while (!backgroundStep() && steps < COUNT * 2) ++steps;
  EXPECT_EQ(last->last, 9);
  EXPECT_TRUE(fakeNntpFinish(*srv));
  stop_server();
  serverReset();
  activeReset();
  enterReset();
  newsGroupTableFree();
  newsrcArrayFree();
  ZAFState = 0;
}

}  // namespace
