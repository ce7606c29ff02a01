/*
 * Checks the functions that walk, read and edit a newline-separated text by character offset:
 * finding line starts, moving between lines, removing a line, reading the group or article a line
 * names, and setting its mark. A position is passed by pointer and moved in place, and the offset
 * just past the last newline counts as an empty last line. The second half needs real groups, so
 * its fixture opens one as CurrentGroup and checks that marks in the index text and article states
 * change together.
 */
#include "uistate/cursor.h"

#include <gtest/gtest.h>

#include "uistate/modes.h"

namespace {

const std::string kList = "alpha\nbeta\ngamma\n";  // lines at 0, 6, 11; end 17

// A newline belongs to the line it ends, so 5 goes back to 0, while 17, the end of the text, is a
// line start of its own and stays.
TEST(CursorTest, MoveBeginning) {
  static const struct {
    long from, to;
  } cases[] = {{0, 0}, {3, 0}, {5, 0}, {6, 6}, {9, 6}, {16, 11}, {17, 17}};
  for (const auto& c : cases) {
    long pos = c.from;
    moveBeginning(kList, &pos);
    EXPECT_EQ(pos, c.to) << "from " << c.from;
  }
}

// The result tells whether another line was reached, not whether the position changed: backward
// from 3 moves to 0 but returns false, as there is no earlier line. Forward from the last line
// succeeds once, to the end at 17, and fails from there.
TEST(CursorTest, MoveCursorForwardAndBackward) {
  static const struct {
    bool forward;
    long from;
    bool result;
    long to;
  } cases[] = {
      {true, 0, true, 6},   {true, 3, true, 6},    {true, 11, true, 17}, {true, 17, false, 17},
      {false, 0, false, 0}, {false, 3, false, 0},  {false, 6, true, 0},  {false, 8, true, 0}, 
      {false, 13, true, 6}, {false, 11, true, 6},  {false, 17, true, 11},
  };
  for (const auto& c : cases) {
    long pos = c.from;
    EXPECT_EQ(moveCursor(c.forward, kList, &pos), c.result) << c.forward << " from " << c.from;
    EXPECT_EQ(pos, c.to) << c.forward << " from " << c.from;
  }
}

TEST(CursorTest, MoveBackwardFromInsideASecondLineGoesToThePreviousLine) {
  // From inside line 3 the move goes to line 2, not to the start of line 3.
  long pos = 13;
  EXPECT_TRUE(moveCursor(false, kList, &pos));
  EXPECT_EQ(pos, 6);
}

// The position goes to the next line, and from the last line it wraps to 0 instead of stopping at
// the end. A list of one line returns true with the position unchanged; an empty list returns
// false.
TEST(CursorTest, MoveUpWrap) {
  static const struct {
    const char* list;
    long from;
    bool result;
    long to;
  } cases[] = {
      {"alpha\nbeta\ngamma\n", 0, true, 6},  {"alpha\nbeta\ngamma\n", 11, true, 0},
      {"alpha\nbeta\ngamma\n", 17, true, 0}, {"", 0, false, 0},
      {"only\n", 0, true, 0},
  };
  for (const auto& c : cases) {
    long pos = c.from;
    EXPECT_EQ(moveUpWrap(c.list, &pos), c.result) << c.list << " from " << c.from;
    EXPECT_EQ(pos, c.to) << c.list << " from " << c.from;
  }
}

TEST(CursorTest, SetCursorCurrent) {
  long pos = 17;
  EXPECT_TRUE(setCursorCurrent(kList, &pos));
  EXPECT_EQ(pos, 0);
  pos = 7;
  EXPECT_TRUE(setCursorCurrent(kList, &pos));
  EXPECT_EQ(pos, 7);
  pos = 0;
  EXPECT_FALSE(setCursorCurrent("", &pos));
}

// Afterwards the position is where the removed line began, so it points at the line that followed,
// or at the end if there was none: removing gamma from 12 leaves 11. A last line without a newline
// can be removed too, and at the end of the text nothing is removed.
TEST(CursorTest, RemoveLine) {
  static const struct {
    const char* list;
    long pos;
    const char* after;
    long to;
  } cases[] = {
      {"alpha\nbeta\ngamma\n", 8, "alpha\ngamma\n", 6},
      {"alpha\nbeta\ngamma\n", 0, "beta\ngamma\n", 0},
      {"alpha\nbeta\ngamma\n", 12, "alpha\nbeta\n", 11},
      {"alpha\nlast", 8, "alpha\n", 6},
      {"alpha\n", 6, "alpha\n", 6},
  };
  for (const auto& c : cases) {
    std::string s = c.list;
    long pos = c.pos;
    removeLine(&s, &pos);
    EXPECT_EQ(s, c.after) << c.list << " at " << c.pos;
    EXPECT_EQ(pos, c.to) << c.list << " at " << c.pos;
  }
}

TEST(CursorTest, WalksReachTheEndOfVeryLongLines) {
  // Group names from a server may be longer than any fixed bound: no walk gives up.
  std::string longName(5000, 'x');
  std::string list = "a\n" + longName + "\nb\n";
  long pos = 2;
  ASSERT_TRUE(moveCursor(true, list, &pos));
  EXPECT_EQ(pos, static_cast<long>(3 + longName.size()));
  ASSERT_TRUE(moveCursor(false, list, &pos));
  EXPECT_EQ(pos, 2);
  pos = static_cast<long>(2 + 4000);
  moveBeginning(list, &pos);
  EXPECT_EQ(pos, 2);
  std::string name;
  currentGroup(MODE_ADD, list, &name, 2);
  EXPECT_EQ(name, longName);
  pos = 2;
  removeLine(&list, &pos);
  EXPECT_EQ(list, "a\nb\n");
}

TEST(CursorTest, CurrentGroupByMode) {
  const std::string ng = "Unread news in comp.lang.misc        12 articles +    10 old\n";
  const std::string add = "alt.new.group\nalt.other\n";
  static const struct {
    int mode;
    const std::string* list;
    long pos;
    const char* name;
  } cases[] = {
      {MODE_NEWSGROUP, &ng, 0, "comp.lang.misc"},
      {MODE_ARTICLE, &ng, 0, "comp.lang.misc"},
      {MODE_ADD, &add, 0, "alt.new.group"},
      {MODE_ALL_GROUPS, &add, 14, "alt.other"},
  };
  for (const auto& c : cases) {
    std::string name = "stale";
    currentGroup(c.mode, *c.list, &name, c.pos);
    EXPECT_EQ(name, c.name) << c.mode;
  }
  std::string name = "stale";
  // A line too short to hold the words before the name clears the result instead of leaving the
  // old value.
  currentGroup(MODE_NEWSGROUP, "short\n", &name, 0);
  EXPECT_EQ(name, "");
}

// The status is 1 for subscribed, 0 for unsubscribed and 2 for ignored. The word must match in
// full: unsub is not taken for unsubscribed and yields 1.
TEST(CursorTest, CurrentModeReadsTheStatusWord) {
  static const struct {
    const char* line;
    const char* name;
    int status;
  } cases[] = {
      {"comp.a          subscribed  \n", "comp.a", 1},
      {"comp.b          unsubscribed\n", "comp.b", 0},
      {"comp.c          ignored     \n", "comp.c", 2},
      {"comp.d unsub\n", "comp.d", 1},
  };
  for (const auto& c : cases) {
    std::string name;
    int status = -1;
    currentMode(c.line, &name, &status, 0);
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(status, c.status) << c.line;
  }
}

TEST(CursorTest, MarksAndNumbers) {
  std::string s = "  123 subject one\n+ 124 subject two\n";
  // The first line is 18 characters long, so the second starts at 18. Setting a mark overwrites
  // one character, which keeps later offsets valid.
  EXPECT_EQ(markStringRead(&s, 0), 123);
  EXPECT_EQ(s[0], '+');
  EXPECT_EQ(markStringRead(&s, 18), 124);
  EXPECT_EQ(s[18], '+');
  markAllString(&s, 2, "ONE");
  EXPECT_EQ(s, "+ 123 subject ONE\n+ 124 subject two\n");
  markAllString(&s, 18, nullptr);
  EXPECT_EQ(s, "+ 123 subject ONE\n+ 124 subject two\n");
  EXPECT_EQ(buildString(18, 36, s), "+ 124 subject two\n");
  // An end beyond the text is cut back to its length, here 36.
  EXPECT_EQ(buildString(30, 100, s), "t two\n");
}

TEST(CursorTest, WidenToLines) {
  const std::string t = "line1\nline2\nline3\nline4\n";  // starts 0, 6, 12, 18; end 24
  static const struct {
    long s, e;
    bool result;
    long left, right;
  } cases[] = {
      {8, 18, true, 6, 18},   // middle of line 2 to the start of line 4: lines 2 and 3
      {8, 9, true, 6, 12},    // inside one line: that line
      {6, 12, true, 6, 12},   // exactly one line
      {5, 5, false, 5, 5},    // no selection
      {20, 24, true, 18, 24}, // up to the end of the text
  };
  for (const auto& c : cases) {
    // Starting from -1 shows that both ends are written even when there is no selection and the
    // result is false.
    long left = -1, right = -1;
    EXPECT_EQ(widenToLines(t, c.s, c.e, &left, &right), c.result) << c.s << "," << c.e;
    EXPECT_EQ(left, c.left) << c.s << "," << c.e;
    EXPECT_EQ(right, c.right) << c.s << "," << c.e;
  }
}

TEST(CursorTest, LineAtPosition) {
  const std::string t = "line1\nline2\n";
  long left, right;
  EXPECT_TRUE(lineAtPosition(t, 8, &left, &right));
  EXPECT_EQ(left, 6);
  EXPECT_EQ(right, 12);
  // The insertion point at the end of a text ending with a newline: the empty last line.
  EXPECT_FALSE(lineAtPosition(t, 12, &left, &right));
  // Without a final newline the end of the text still belongs to the last line, so position 3
  // finds it.
  EXPECT_TRUE(lineAtPosition("abc", 3, &left, &right));
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 3);
}

}  // namespace

#include "newsrc/newsrc_world.h"
#include "reading/internals.h"

namespace {

class MarkArticlesTest : public NewsrcWorld {
 protected:
  // A subscribed group placed in Newsrc, with its article list, as the current group.
  void openGroup(const char* name, long first, long last, Newsgroup** out) {
    Newsgroup* g = addGroup(name, first, last);
    // Fatal assertions need a function returning void, which is why the group comes back through a
    // pointer.
    ASSERT_TRUE(newsrcAppend(g));
    g->status = GROUP_SUBSCRIBED;
    artListSet(g);
    CurrentGroup = *out = g;
  }
  void TearDown() override {
    // CurrentGroup is shared by the whole program, so it is cleared before the base class tears
    // down the groups' world.
    CurrentGroup = nullptr;
    NewsrcWorld::TearDown();
  }
};

TEST_F(MarkArticlesTest, MarksTheLinesOfTheRangeAndTheirArticles) {
  Newsgroup* g = nullptr;
  // A fatal failure in openGroup() ends just that helper; this wrapper ends the test as well,
  // before g could be used as null.
  ASSERT_NO_FATAL_FAILURE(openGroup("comp.a", 1, 20, &g));
  std::string index = "  10 one\n  11 two\n  12 three\n";
  markArticles(&index, 0, 18, '+');  // the first two lines
  EXPECT_EQ(index, "+ 10 one\n+ 11 two\n  12 three\n");
  EXPECT_EQ(artListCount(g, 10, 11, ART_READ, ART_READ), 2);
  EXPECT_EQ(artListCount(g, 12, 12, ART_READ, ART_READ), 0);
  // The text is 29 characters long, so 30 reaches past its end. Offset 9 starts the second line,
  // and 11 and 12 become unread.
  markArticles(&index, 9, 30, ' ');
  EXPECT_EQ(index, "+ 10 one\n  11 two\n  12 three\n");
  EXPECT_EQ(artListCount(g, 11, 12, ART_READ, 0), 2);
  EXPECT_EQ(artListCount(g, 11, 11, ART_KEEP_UNREAD, ART_KEEP_UNREAD), 1);
  CurrentGroup = nullptr;
}

}  // namespace

namespace {

TEST_F(MarkArticlesTest, MovingToAnArticleOutsideTheGroupFindsNone) {
  Newsgroup* g = nullptr;
  ASSERT_NO_FATAL_FAILURE(openGroup("comp.b", 5, 9, &g));
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  // Articles 4 and 10 lie just outside the range 5 to 9, one at each end.
  EXPECT_EQ(moveToArticle(g, 4, &file, &question), MoveToArticle::NoSuchArticle);
  EXPECT_EQ(moveToArticle(g, 10, &file, &question), MoveToArticle::NoSuchArticle);
  EXPECT_EQ(g->current, 0);
  CurrentGroup = nullptr;
}

}  // namespace
