// The .newsrc shared with other news readers, against the private INN instance: a file written
// by tin or slrn is read with the read state they meant (the same unread counts), and the file
// ZAF writes is read by them with the unread counts ZAF has.  tin runs in its batch modes;
// slrn, which has none, runs in a tmux session driven by keys.
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "newsrc_world.h"
#include "reading/internals.h"
#include "support/inn_server.h"
#include "support/subprocess.h"

namespace {

using Counts = std::map<std::string, long>;

class PeerReaders : public NewsrcWorld {
 protected:
  const InnServer* inn = nullptr;
  std::string port;
  std::string tmuxSession;

  void SetUp() override {
    NewsrcWorld::SetUp();
    inn = innServer();
    ASSERT_NE(inn, nullptr);
    port = std::to_string(inn->port);
    app_resources.nntpServer = inn->host.c_str();
    app_resources.nntpPort = port.c_str();
    serverReset();
    activeReset();
    start_server();
    getactive(false);
    ASSERT_NE(newsGroupTableLookup(INN_GROUP_BIG), nullptr);
    writeFile(dir + "/.slrnrc", "set hostname \"zaf.test\"\n");
  }

  void TearDown() override {
    if (!tmuxSession.empty()) run({"tmux", "kill-session", "-t", tmuxSession});
    stop_server();
    NewsrcWorld::TearDown();
  }

  // What the program wrote, standard output then standard error; *status (if given) its exit
  // status.
  static std::string run(const std::vector<std::string>& argv, int* status = nullptr) {
    std::string out, err;
    int rc = testRunProcess(argv, "", &out, &err);
    if (status) *status = rc;
    return out + err;
  }

  // argv run by env(1) in the reader's environment.
  std::vector<std::string> withEnv(const std::vector<std::string>& argv) const {
    std::vector<std::string> all{"env", "HOME=" + dir, "TERM=xterm", "NNTPSERVER=" + inn->host,
                                 "NNTPPORT=" + port};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
  }

  // tin's view of the .newsrc: "N unread (M hot) articles in GROUP" for each subscribed group
  // with unread news.  tin saves the .newsrc when it ends.
  Counts tinCounts() {
    std::string out = run(withEnv({"tin", "-r", "-Z", "-v"}));
    Counts counts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      long n = 0;
      char group[256];
      if (sscanf(line.c_str(), " %ld unread ( %*d hot) articles in %255s", &n, group) == 2)
        counts[group] = n;
    }
    return counts;
  }

  // ZAF's view after reading the .newsrc afresh: the unread count of every subscribed group
  // that has unread news.
  Counts zafCounts() {
    freeNewsrc();
    newsrcReset();
    EXPECT_TRUE(readnewsrc());
    Counts counts;
    for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
      Newsgroup* g = Newsrc[i];
      long u = groupUnreadCount(g);
      if ((g->status & GROUP_SUBSCRIBED) && u > 0) counts[g->name] = u;
    }
    return counts;
  }

  // The tmux screen of the running slrn.
  std::string screen() { return run({"tmux", "capture-pane", "-p", "-t", tmuxSession}); }

  bool waitForScreen(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "slrn never showed `" << text << "'; the screen:\n" << screen();
    return false;
  }

  void keys(const std::string& k) { run({"tmux", "send-keys", "-t", tmuxSession, k}); }

  // Starts slrn on the .newsrc; its group list shows "N  GROUP" for groups with unread news.
  Counts slrnStart() {
    tmuxSession = "zafnewsrc" + std::to_string(getpid());
    std::vector<std::string> session{"tmux", "new-session", "-d", "-s", tmuxSession,
                                     "-x", "120", "-y", "40"};
    for (const std::string& a : withEnv({"slrn", "--nntp", "-h", inn->host, "-p", port, "-f",
                                         newsrcPath, "-n"}))
      session.push_back(a);
    run(session);
    Counts counts;
    if (!waitForScreen("News Groups:")) return counts;
    std::istringstream lines(screen());
    std::string line;
    while (std::getline(lines, line)) {
      long n = 0;
      char group[256];
      // Lines read "  N  GROUP", the one under the cursor "->  N  GROUP".
      if (sscanf(line.c_str(), " -> %ld %255s", &n, group) == 2 ||
          sscanf(line.c_str(), " %ld %255s", &n, group) == 2)
        counts[group] = n;
    }
    return counts;
  }

  // Quits slrn (it saves the .newsrc) and waits until it has ended.
  void slrnQuit() {
    keys("q");
    waitForScreen("really want to quit");
    keys("y");
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      run({"tmux", "has-session", "-t", tmuxSession}, &status);
      if (status != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "slrn did not end";
  }
};

const char* const START =
    "zaf.test.alpha: 1-3,5\nzaf.test.beta! 1\nzaf.test.big: 1-4000,4002\nzaf.test.gamma:\n";

TEST_F(PeerReaders, TinAndZafAgreeOnTheUnreadCounts) {
  writeNewsrc(START);
  const Counts expected{{INN_GROUP_ALPHA, 3}, {INN_GROUP_BIG, 999}, {INN_GROUP_GAMMA, 6}};
  EXPECT_EQ(zafCounts(), expected);
  // tin reads the file and writes it back in its own form; ZAF reads that the same way.
  EXPECT_EQ(tinCounts(), expected);
  EXPECT_EQ(zafCounts(), expected) << "the .newsrc tin wrote:\n" << readFile(newsrcPath);
  // ZAF marks more read and writes the file; tin sees what ZAF counts.
  Newsgroup* big = newsGroupTableLookup(INN_GROUP_BIG);
  markArticleSpan(big, 4003, 4500);
  Newsgroup* alpha = newsGroupTableLookup(INN_GROUP_ALPHA);
  markArticleSpan(alpha, 7, 7);
  ASSERT_TRUE(updatenewsrc());
  const Counts after{{INN_GROUP_ALPHA, 2}, {INN_GROUP_BIG, 501}, {INN_GROUP_GAMMA, 6}};
  EXPECT_EQ(tinCounts(), after) << "the .newsrc ZAF wrote:\n" << readFile(newsrcPath);
  // tin's catch-up marks every subscribed group read; ZAF sees nothing unread, and the
  // unsubscribed group keeps its read list.
  run(withEnv({"tin", "-r", "-c"}));
  EXPECT_EQ(zafCounts(), Counts{}) << readFile(newsrcPath);
  EXPECT_NE(readFile(newsrcPath).find("zaf.test.beta! 1\n"), std::string::npos);
}

TEST_F(PeerReaders, SlrnAndZafAgreeOnTheUnreadCounts) {
  writeNewsrc(START);
  Newsgroup* big = newsGroupTableLookup(INN_GROUP_BIG);
  (void)zafCounts();
  markArticleSpan(big, 4003, 4100);
  markArticleSpan(newsGroupTableLookup(INN_GROUP_GAMMA), 2, 3);
  ASSERT_TRUE(updatenewsrc());
  const Counts expected{{INN_GROUP_ALPHA, 3}, {INN_GROUP_BIG, 901}, {INN_GROUP_GAMMA, 4}};
  EXPECT_EQ(slrnStart(), expected) << "the .newsrc ZAF wrote:\n" << readFile(newsrcPath);
  // Catch up alpha in slrn and quit: slrn writes the file, ZAF reads its state.
  keys("c");
  waitForScreen("as read?");
  keys("y");
  slrnQuit();
  const Counts after{{INN_GROUP_BIG, 901}, {INN_GROUP_GAMMA, 4}};
  EXPECT_EQ(zafCounts(), after) << "the .newsrc slrn wrote:\n" << readFile(newsrcPath);
}

// Subscribing asks the server for the group's numbers and applies the kept read list.
TEST_F(PeerReaders, SubscribingBuildsTheListFromTheServerAndTheKeptRanges) {
  writeNewsrc("zaf.test.alpha: 1\nzaf.test.beta! 1\n");
  ASSERT_TRUE(readnewsrc());
  Newsgroup* beta = newsGroupTableLookup(INN_GROUP_BETA);
  EXPECT_EQ(beta->articles, nullptr) << "an unsubscribed group keeps its ranges only";
  CurrentGroup = beta;
  subscribe();
  EXPECT_TRUE(beta->status & GROUP_SUBSCRIBED);
  EXPECT_EQ(groupUnreadCount(beta), INN_BETA_COUNT - 1);
  // An ignored group is placed at the end of the order.
  Newsgroup* gamma = newsGroupTableLookup(INN_GROUP_GAMMA);
  CurrentGroup = gamma;
  subscribe();
  EXPECT_EQ(gamma->newsrc, 2u);
  EXPECT_EQ(groupUnreadCount(gamma), INN_GAMMA_COUNT);
  // A group the server no longer has is placed but stays unsubscribed.
  Newsgroup* gone = addGroup("zaf.test.gone", 1, 5);
  CurrentGroup = gone;
  subscribe();
  EXPECT_EQ(gone->newsrc, 3u);
  EXPECT_FALSE(gone->status & (GROUP_SUBSCRIBED | GROUP_IGNORED));
  ASSERT_TRUE(updatenewsrc());
  EXPECT_EQ(readFile(newsrcPath),
            "zaf.test.alpha: 1\nzaf.test.beta: 1\nzaf.test.gamma:\nzaf.test.gone! 1-5\n");
}

// Numbers taken from the active cache may be stale: a read range beyond them is checked with the
// server before the group is taken as renumbered.
TEST_F(PeerReaders, RangeBeyondCachedNumbersIsCheckedWithTheServer) {
  Newsgroup* big = newsGroupTableLookup(INN_GROUP_BIG);
  big->last = 100;
  big->fromCache = true;
  writeNewsrc("zaf.test.big: 1-4000\n");
  ASSERT_TRUE(readnewsrc());
  EXPECT_EQ(big->last, INN_BIG_COUNT);
  EXPECT_FALSE(big->fromCache);
  EXPECT_EQ(groupUnreadCount(big), INN_BIG_COUNT - 4000);
  for (const std::string& m : messages()) EXPECT_EQ(m.find("numbering problem"), std::string::npos);
}

}  // namespace
