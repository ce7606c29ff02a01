/*
 * Checks the text of the unread-groups list and the search for the smallest run of lines that
 * differs between two such texts. The list builder is compared with unreadGroups(), which serves
 * as the reference, over several widths and after articles are read. Because the builder remembers
 * lines between calls, the fixture resets it around each test. The last test joins both halves:
 * one group changes among many, and the difference must be that group's line.
 */
#include "uistate/ngList.h"

#include <gtest/gtest.h>

namespace {

// Puts the changed part of wanted in place of the changed part of shown. One left offset serves
// both texts because they are equal up to there.
std::string apply(const std::string& shown, const std::string& wanted, const TextChange& c) {
  std::string out = shown;
  out.replace(static_cast<size_t>(c.left), static_cast<size_t>(c.shownRight - c.left),
              wanted.substr(static_cast<size_t>(c.left), static_cast<size_t>(c.wantedRight - c.left)));
  return out;
}

// Ranges start at a line start even when the first differing character is further on: a 10 against
// a 1 differs at 3, yet left is 0. With repeated lines the common start is matched first, so the
// last x is the one removed.
TEST(TextDifferenceTest, TheChangedRangeCoversWholeLinesAndRebuildsTheWantedText) {
  static const struct {
    const char* shown;
    const char* wanted;
    long left, shownRight, wantedRight;
  } cases[] = {
      {"a 1\nb 2\nc 3\n", "a 1\nb 9\nc 3\n", 4, 8, 8},      // one line changed
      {"a 1\nb 2\nc 3\n", "a 1\nc 3\n", 4, 8, 4},           // one line removed
      {"a 1\nc 3\n", "a 1\nb 2\nc 3\n", 4, 4, 8},           // one line inserted
      {"a 1\nb 2\n", "", 0, 8, 0},                          // emptied
      {"", "a 1\n", 0, 0, 4},                               // filled
      {"a 10\nb 2\n", "a 1\nb 2\n", 0, 5, 4},               // first line shortened
      {"x\nx\nx\n", "x\nx\n", 4, 6, 4},                     // repeated lines
  };
  for (const auto& c : cases) {
    TextChange change;
    ASSERT_TRUE(textDifference(c.shown, c.wanted, &change)) << c.shown << "|" << c.wanted;
    EXPECT_EQ(apply(c.shown, c.wanted, change), c.wanted) << c.shown << "|" << c.wanted;
    EXPECT_EQ(change.left, c.left) << c.shown << "|" << c.wanted;
    EXPECT_EQ(change.shownRight, c.shownRight) << c.shown << "|" << c.wanted;
    EXPECT_EQ(change.wantedRight, c.wantedRight) << c.shown << "|" << c.wanted;
  }
  TextChange change;
  EXPECT_FALSE(textDifference("same\n", "same\n", &change));
}

TEST(TextDifferenceTest, RandomEditsAreReproduced) {
  unsigned seed = 7;
  // The fixed seed gives the same number sequence on each run, and unsigned arithmetic wraps
  // without undefined behaviour.
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 500; ++round) {
    std::string shown, wanted;
    int lines = static_cast<int>(next() % 8);
    for (int i = 0; i < lines; ++i) {
      std::string line = std::string(1 + next() % 3, static_cast<char>('a' + next() % 3)) + "\n";
      shown += line;
      if (next() % 4 != 0) wanted += next() % 5 == 0 ? "z\n" : line;
      if (next() % 6 == 0) wanted += "new\n";
    }
    TextChange change;
    // No difference reported must mean equal texts; there is then no range to apply.
    if (!textDifference(shown, wanted, &change)) {
      EXPECT_EQ(shown, wanted);
      continue;
    }
    EXPECT_EQ(apply(shown, wanted, change), wanted) << shown << "|" << wanted;
    EXPECT_TRUE(change.left == 0 || shown[static_cast<size_t>(change.left - 1)] == '\n');
  }
}

}  // namespace

#include <cstdlib>

#include "newsrc/newsrc_world.h"
#include "reading/internals.h"

namespace {

class NgListTest : public NewsrcWorld {
 protected:
  void SetUp() override {
    NewsrcWorld::SetUp();
    ngListReset();
  }
  void TearDown() override {
    // The remembered lines are dropped first, while the groups they were built from still exist.
    ngListReset();
    NewsrcWorld::TearDown();
  }

  Newsgroup* placed(const char* name, long first, long last, bool subscribed) {
    Newsgroup* g = addGroup(name, first, last);
    EXPECT_TRUE(newsrcAppend(g));
    g->status = subscribed ? GROUP_SUBSCRIBED : 0;
    artListSet(g);
    return g;
  }

  static std::string reference(int columns, bool all) {
    // The caller owns the returned text and frees it; null is read as an empty list.
    char* text = unreadGroups(columns, all);
    std::string out = text != nullptr ? text : "";
    free(text);
    return out;
  }
};

TEST_F(NgListTest, TheListIsTheOneUnreadGroupsBuilds) {
  Newsgroup* a = placed("comp.lang.misc", 1, 20, true);
  Newsgroup* b = placed("rec.arts", 5, 5, true);
  placed("alt.unsubscribed", 1, 9, false);
  // A name of 300 characters is wider than every tested window, and the next group has an empty
  // article range, 1 to 0.
  Newsgroup* c = placed(std::string(300, 'z').c_str(), 1, 3, true);
  Newsgroup* d = placed("misc.empty", 1, 0, true);
  (void)d;
  markArticleSpan(a, 1, 10);
  // The first round sees the starting counts. Before the second, the one article of rec.arts is
  // read, and before the third, two of the three articles of the long-named group.
  for (int round = 0; round < 3; ++round) {
    for (int columns : {20, 41, 42, 80, 132}) {
      for (bool all : {false, true}) {
        EXPECT_EQ(ngListBuild(columns, all), reference(columns, all))
            << "round " << round << " columns " << columns << " all " << all;
      }
    }
    // Counts change between rounds: remembered lines must not be shown again.
    if (round == 0) markArticleSpan(b, 5, 5);
    if (round == 1) markArticleSpan(c, 1, 2);
  }
}

// The width used is the longest subscribed name plus 41, here 14 + 41 = 55, or the window's width
// if that is smaller. The 35-character unsubscribed name has no effect.
TEST_F(NgListTest, TheNameColumnIsNoWiderThanTheLongestSubscribedName) {
  Newsgroup* a = placed("comp.lang.misc", 1, 20, true);  // 14 characters
  placed("alt.a.much.longer.unsubscribed.name", 1, 9, false);
  Newsgroup* b = placed("rec.arts", 1, 5, true);
  markArticleSpan(b, 1, 5);  // read: not listed, but its name still counts
  (void)a;
  const struct {
    int columns;
    int used;
  } cases[] = {{20, 20}, {41, 41}, {50, 50}, {55, 55}, {56, 55}, {200, 55}};
  for (const auto& c : cases) EXPECT_EQ(ngListColumns(c.columns), c.used) << c.columns;
  // On a wide window the counts follow the name: one blank after the longest name.
  std::string line = ngListBuild(ngListColumns(300), false);
  EXPECT_EQ(line.find("comp.lang.misc   20 articles"), 15u) << line;
  // The line is 55 columns plus its newline.
  EXPECT_EQ(line.size(), 56u) << line;
  // A longer subscribed name widens the column for every line.
  placed("comp.lang.a.rather.long.name", 1, 2, true);
  EXPECT_EQ(ngListColumns(300), 28 + 41);
}

TEST_F(NgListTest, OneGroupsLineIsItsLineInTheList) {
  Newsgroup* a = placed("comp.a", 1, 9, true);
  Newsgroup* b = placed("comp.b", 1, 1, true);
  Newsgroup* off = placed("comp.off", 1, 4, false);
  std::string list = ngListBuild(80, false);
  std::string la = ngListLine(a, 80, false), lb = ngListLine(b, 80, false);
  EXPECT_EQ(list, la + lb);
  EXPECT_EQ(ngListLine(off, 80, true), "");
  markArticleSpan(b, 1, 1);
  EXPECT_EQ(ngListLine(b, 80, false), "");
  EXPECT_NE(ngListLine(b, 80, true), "");
  // At the same width both lines of comp.a have the same length, so skipping la.size() characters
  // leaves the line of comp.b.
  EXPECT_EQ(ngListLine(b, 80, true), reference(80, true).substr(la.size()));
}

TEST_F(NgListTest, ManyGroupsOneChangeIsOneSmallRange) {
  // 100,000 entries with 2,000 subscribed: after one group is read, the list differs in one line.
  char name[32];
  std::vector<Newsgroup*> subscribed;
  for (int i = 0; i < 100000; ++i) {
    snprintf(name, sizeof name, "bulk.g%06d", i);
    Newsgroup* g = placed(name, 1, 50, i % 50 == 0);
    if (i % 50 == 0) subscribed.push_back(g);
  }
  std::string before = ngListBuild(80, false);
  ASSERT_EQ(before, reference(80, false));
  // Every 50th group is subscribed, so entry 1000 is group number 50000, in the middle of the
  // list.
  markArticleSpan(subscribed[1000], 1, 20);
  std::string after = ngListBuild(80, false);
  ASSERT_EQ(after, reference(80, false));
  TextChange change;
  ASSERT_TRUE(textDifference(before, after, &change));
  // Counts are padded to fixed columns, so the line keeps its length when 50 unread articles
  // become 30, and its new size also measures the old one.
  EXPECT_EQ(change.shownRight - change.left, static_cast<long>(ngListLine(subscribed[1000], 80, false).size()));
  EXPECT_EQ(before.substr(0, static_cast<size_t>(change.left)).find("bulk.g050000"), std::string::npos);
}

}  // namespace
