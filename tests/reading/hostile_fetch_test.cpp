// A server that never ends an article, trickles or stalls: the fetch stops at the size limit,
// the user's cancel gives it up, background work waits on its fiber without holding the caller,
// and a hurried fiber gives a stalled exchange up.  Nothing half-fetched is kept or taken as an
// answer, and the article does not become missing.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "core/fiber.h"
#include "nntp/clientlib.h"
#include "reading/internals.h"
#include "reading/reading_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class HostileFetchTest : public AlphaGroupTest {
 protected:
  void SetUp() override {
    AlphaGroupTest::SetUp();
    artListSet(alpha);
  }
  void TearDown() override {
    serverHurryEnd();
    ReadingTest::TearDown();
  }
  // The article is neither stored nor missing, and the cache holds no file for it.
  void expectNothingKept(long n) {
    const ArtStruct* node = artStructGet(alpha, n, false);
    EXPECT_FALSE(node->status & ART_MISSING) << n;
    EXPECT_EQ(node->baseFile, nullptr) << n;
    EXPECT_EQ(FileCache->total, 0u) << n;
  }
};

std::string bodyOf(size_t bytes) {
  std::string line(99, 'x');
  std::string body;
  while (body.size() < bytes) body += line + "\r\n";
  return body;
}

TEST_F(HostileFetchTest, AnArticlePastTheSizeLimitStopsAndLeavesNoFile) {
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 2");
  // More than a megabyte and no end: with a limit of one the client stops reading and goes.
  fakeSendRaw(s, "220 2 <big@zaf.test> article\r\nSubject: big\r\n\r\n" +
                     bodyOf((1 << 20) + 200000));
  fakeExpectClose(s);
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  app_resources.articleSizeLimit = 1;
  EXPECT_FALSE(prefetchArticleFile(alpha, 2));
  EXPECT_TRUE(hasText(infoWindow(), "Article 2 of `zaf.test.alpha' is larger than 1 MB"));
  expectNothingKept(2);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// A cache that cannot take more (here a file size limit; a full disk fails the same way) stops
// the transfer at once rather than reading the rest of a reply that may never end.
TEST_F(HostileFetchTest, AFullCacheStopsTheTransferAtOnce) {
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 2");
  fakeSendRaw(s, "220 2 <full@zaf.test> article\r\nSubject: full\r\n\r\n" + bodyOf(600000));
  fakeExpectClose(s);
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 100000;
  void (*old)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  FileCacheEntry** cell = nullptr;
  int got = get_base_article(alpha, 2, &cell);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(LastCacheErrno, EFBIG);
  EXPECT_EQ(LastArticleFailure, ARTICLE_FAILURE_CACHE);
  expectNothingKept(2);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// A NUL byte inside a line is kept in the raw article; the display form shows it.
TEST_F(HostileFetchTest, ANulByteKeepsTheRestOfItsLine) {
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 3");
  fakeSendRaw(s, std::string("220 3 <nul@zaf.test> article\r\nSubject: nul\r\n\r\nbefore") + '\0' +
                     "after\r\n.\r\n");
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  long headerLength = 0;
  FileCacheEntry** shown = getarticle(alpha, 3, &headerLength, 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(cellText(artStructGet(alpha, 3, false)->baseFile),
            std::string("Subject: nul\n\nbefore\0after\n", 27));
  EXPECT_EQ(cellText(shown), "Subject: nul\n\nbefore^@after\n");
  file_cache_file_destroy(FileCache, *shown);
  free(shown);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// The user waits for a trickling article: the Cancel window comes up after a second and its
// button ends the fetch at once; the next command reconnects.
TEST_F(HostileFetchTest, CancellingATricklingArticleGivesItUp) {
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 2");
  fakeSendLines(s, {"220 2 <slow@zaf.test> article", "Subject: slow", ""});
  for (int i = 0; i < 5; ++i) {
    fakeSendRaw(s, "y");
    fakeStall(s, 100);
  }
  fakeExpectClose(s);
  fakeAccept(s);
  enterGroup(s, "zaf.test.alpha", 7);
  fakeReply(s, "ARTICLE 4", {"423 No such article number 4"});
  fakeRestOptional(s);
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  // The cancel button: the second look at it after the window is up.
  FakeAbortAnswers = {false, true};
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(prefetchArticleFile(alpha, 2));
  long took = msSince(start);
  EXPECT_GE(took, 1000);
  EXPECT_LT(took, 2500);
  EXPECT_EQ(FakeCancelWindows, std::vector<std::string>{"Cancel"});
  EXPECT_TRUE(serverGivenUp());
  expectNothingKept(2);
  // Until the command is over nothing more is asked; then the server is asked again.
  EXPECT_FALSE(prefetchArticleFile(alpha, 4));
  EXPECT_FALSE(artStructGet(alpha, 4, false)->status & ART_MISSING);
  serverGiveUpEnd();
  EXPECT_FALSE(prefetchArticleFile(alpha, 4));
  EXPECT_TRUE(artStructGet(alpha, 4, false)->status & ART_MISSING);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

long FiberArticle = 0;
Newsgroup* FiberGroup = nullptr;
bool FiberFetched = false;
void fetchOnFiber() { FiberFetched = prefetchArticleFile(FiberGroup, FiberArticle); }

// Background work waits for a stalled server on its fiber: the caller gets control back at
// once, and the work goes on when the server answers.
TEST_F(HostileFetchTest, BackgroundWorkWaitsOnItsFiber) {
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 2");
  fakeSendLines(s, {"220 2 <stall@zaf.test> article", "Subject: stall", ""});
  fakeStall(s, 1500);
  fakeSendLines(s, {"late", "."});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  ASSERT_TRUE(fiberAvailable());
  FiberGroup = alpha;
  FiberArticle = 2;
  FiberFetched = false;
  Clock::time_point start = Clock::now();
  ASSERT_FALSE(fiberStart(fetchOnFiber));
  EXPECT_LT(msSince(start), 500);
  ASSERT_TRUE(fiberWaiting());
  int wakes = 0;
  bool ended = false;
  while (!ended) {
    struct pollfd p = {fiberWaitFd(), fiberWaitEvents(), 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    ++wakes;
    ended = fiberResume(FIBER_READY);
  }
  EXPECT_GE(msSince(start), 1400);
  EXPECT_TRUE(FiberFetched);
  EXPECT_GE(wakes, 1);
  EXPECT_EQ(cellText(artStructGet(alpha, 2, false)->baseFile), "Subject: stall\n\nlate\n");
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// The program ends while background work waits: the connection goes under it, and the work,
// should it go on, finds its stream failed (never freed under it) and keeps nothing.
TEST_F(HostileFetchTest, AConnectionDroppedUnderWaitingWorkFailsIt) {
  FakeScript s;
  fakeGreeting(s);
  // No answer comes: the work waits for it when the connection goes.
  fakeExpect(s, "GROUP zaf.test.alpha");
  fakeExpectClose(s);
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  FiberGroup = alpha;
  FiberArticle = 2;
  FiberFetched = true;
  ASSERT_FALSE(fiberStart(fetchOnFiber));
  ASSERT_TRUE(fiberWaiting());
  clientlibDropConnection();
  // Whatever the work does next, it must not reconnect or wait: it is cut off.
  serverGiveUp();
  EXPECT_TRUE(fiberResume(FIBER_READY));
  EXPECT_FALSE(FiberFetched);
  expectNothingKept(2);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// The main side needs the connection while the fiber waits for a stalled server: hurried, the
// wait gives up after a short silence, the exchange is dropped, and nothing is kept.
TEST_F(HostileFetchTest, HurriedBackgroundWorkGivesAStalledExchangeUp) {
  FakeScript s;
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 2");
  fakeSendLines(s, {"220 2 <stall@zaf.test> article", "Subject: stall", ""});
  fakeStall(s, 1000);
  fakeAccept(s);
  enterGroup(s, "zaf.test.alpha", 7);
  fakeExpect(s, "ARTICLE 2");
  fakeSendBlock(s, "220 2 <stall@zaf.test> article", {"Subject: stall", "", "whole"});
  auto srv = serve(s);
  ASSERT_NE(srv, nullptr);
  FiberGroup = alpha;
  FiberArticle = 2;
  ASSERT_FALSE(fiberStart(fetchOnFiber));
  Clock::time_point start = Clock::now();
  serverHurryStart(100, 1000);
  EXPECT_TRUE(fiberResume(FIBER_HURRY));
  serverHurryEnd();
  EXPECT_LT(msSince(start), 600);
  EXPECT_FALSE(FiberFetched);
  EXPECT_TRUE(serverGivenUp());
  expectNothingKept(2);
  serverGiveUpEnd();
  // The main side's own command reconnects.
  EXPECT_TRUE(prefetchArticleFile(alpha, 2));
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

}  // namespace
