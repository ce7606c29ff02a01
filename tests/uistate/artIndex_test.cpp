#include "uistate/artIndex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// An index line as the index shows it: marks, number, subject; `width` characters with the
// newline.
std::string line(long n, int width = 20, char mark = ' ') {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%c %5ld subject", mark, n);
  std::string l = buffer;
  l.resize(static_cast<size_t>(width - 1), ' ');
  return l + "\n";
}

std::string lines(const std::vector<long>& numbers, int width = 20) {
  std::string text;
  for (long n : numbers) text += line(n, width);
  return text;
}

TEST(SubjectIndexTest, FindsEveryLineAfterRemovalsAndPrepends) {
  // Threaded order: numbers are not in line order.
  std::vector<long> order = {10, 14, 11, 12, 17, 13, 15, 16};
  SubjectIndex index;
  subjectIndexSet(&index, lines(order), order);
  EXPECT_EQ(index.lineLength, 20);
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(subjectIndexFind(&index, order[i]), static_cast<long>(i) * 20) << order[i];
  EXPECT_EQ(subjectIndexFind(&index, 99), -1);

  // Out go the line of 11 (from inside it) and the first line.
  subjectIndexRemoveLine(&index, 2 * 20 + 5);
  subjectIndexRemoveLine(&index, 0);
  EXPECT_EQ(index.text, lines({14, 12, 17, 13, 15, 16}));
  EXPECT_EQ(subjectIndexFind(&index, 11), -1);
  EXPECT_EQ(subjectIndexFind(&index, 10), -1);
  EXPECT_EQ(subjectIndexFind(&index, 17), 2 * 20);
  EXPECT_EQ(subjectIndexFind(&index, 16), 5 * 20);

  // Earlier articles collected backwards go in front in reading order.
  ReverseLines collected;
  collected.add(line(9), 9);
  collected.add(line(8), 8);
  collected.add(line(7), 7);
  collected.dropLast();  // 7 could not be fetched
  subjectIndexPrepend(&index, collected.joined(), collected.joinedNumbers());
  EXPECT_EQ(index.text, lines({8, 9, 14, 12, 17, 13, 15, 16}));
  EXPECT_EQ(subjectIndexFind(&index, 8), 0);
  EXPECT_EQ(subjectIndexFind(&index, 9), 20);
  EXPECT_EQ(subjectIndexFind(&index, 16), 7 * 20);
}

TEST(SubjectIndexTest, LinesOfDifferentLengthsAreFoundByTheirNumbers) {
  std::string text = line(3, 12) + line(1, 30) + line(2, 16);
  SubjectIndex index;
  subjectIndexSet(&index, text);  // numbers read from the lines
  EXPECT_EQ(index.lineLength, 0);
  EXPECT_EQ(subjectIndexFind(&index, 3), 0);
  EXPECT_EQ(subjectIndexFind(&index, 1), 12);
  EXPECT_EQ(subjectIndexFind(&index, 2), 42);
  subjectIndexRemoveLine(&index, 12);
  EXPECT_EQ(subjectIndexFind(&index, 2), 12);
  EXPECT_EQ(subjectIndexFind(&index, 1), -1);
}

TEST(SubjectIndexTest, ALargeIndexKeepsFindingAfterManyRemovals) {
  std::vector<long> order;
  for (long n = 1; n <= 20000; ++n) order.push_back(n);
  SubjectIndex index;
  subjectIndexSet(&index, lines(order), order);
  // Every odd article vanishes, its line found by its number and cut out, with look-ups after
  // each cut (what reading a group whose articles were cancelled does).
  for (long n = 1; n <= 20000; n += 2) {
    long pos = subjectIndexFind(&index, n);
    ASSERT_EQ(pos, (n - 1) / 2 * 20) << n;
    subjectIndexRemoveLine(&index, pos);
    ASSERT_EQ(subjectIndexFind(&index, n), -1) << n;
    ASSERT_EQ(subjectIndexFind(&index, n + 1), (n - 1) / 2 * 20) << n;
    ASSERT_EQ(subjectIndexFind(&index, 20000), (20000 - (n + 1) / 2 - 1) * 20) << n;
  }
  EXPECT_EQ(index.text.size(), 10000u * 20);
}

TEST(SubjectIndexTest, ArticlesPutInFrontOneByOneBeyondAnyRoomReserved) {
  // A walk backwards from article 1000 adds the earlier articles one line at a time.
  SubjectIndex index;
  subjectIndexSet(&index, lines({1000, 1001}), {1000, 1001});
  for (long n = 999; n >= 700; --n) {
    subjectIndexPrepend(&index, line(n), {n});
    ASSERT_EQ(subjectIndexFind(&index, n), 0) << n;
    ASSERT_EQ(subjectIndexFind(&index, 1001), (1001 - n) * 20) << n;
  }
  subjectIndexRemoveLine(&index, 20 * 100);  // article 800
  EXPECT_EQ(subjectIndexFind(&index, 800), -1);
  EXPECT_EQ(subjectIndexFind(&index, 801), 20 * 100);
  EXPECT_EQ(subjectIndexFind(&index, 700), 0);
}

TEST(ScrollRuleTest, LimitsFollowTheViewHeight) {
  static const struct {
    int lines, min, max, def;
    ScrollLimits want;
  } cases[] = {
      {10, 3, -2, 3, {3, 8, 3}},  {10, 0, 20, 0, {1, 10, 1}}, {10, 9, 4, 2, {4, 4, 4}},
      {10, 3, -2, 9, {3, 8, 8}},  {2, 3, -2, 3, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    ScrollLimits l = scrollLimits(c.lines, c.min, c.max, c.def);
    EXPECT_EQ(l.min, c.want.min) << c.lines << " " << c.min << " " << c.max << " " << c.def;
    EXPECT_EQ(l.max, c.want.max) << c.lines << " " << c.min << " " << c.max << " " << c.def;
    EXPECT_EQ(l.def, c.want.def) << c.lines << " " << c.min << " " << c.max << " " << c.def;
  }
}

TEST(ScrollRuleTest, ReadingDownKeepsTheCursorBetweenMinAndMax) {
  // A 10-line view over 30 lines of 20 characters, minLines 3, maxLines -2, defaultLines 3.
  std::vector<long> order;
  for (long n = 1; n <= 30; ++n) order.push_back(n);
  std::string text = lines(order);
  ScrollLimits limits = scrollLimits(10, 3, -2, 3);
  long top = 0;
  for (int cursorLine = 0; cursorLine < 30; ++cursorLine) {
    long newTop = subjectScrollTop(text, top, cursorLine * 20L, 10, limits, 1);
    int viewLine = static_cast<int>((cursorLine * 20L - newTop) / 20) + 1;
    if (cursorLine >= 2 && cursorLine < 20) {
      EXPECT_GE(viewLine, 3) << cursorLine;
      EXPECT_LE(viewLine, 8) << cursorLine;
    }
    // A scroll puts the cursor on line 3, unless that would leave the view's bottom empty.
    if (newTop != top && newTop != 20 * 20) {
      EXPECT_EQ(viewLine, 3) << "scrolled at " << cursorLine;
    }
    EXPECT_GE(newTop, top) << "forward scrolled back at " << cursorLine;
    top = newTop;
  }
  // At the end of the index the view is full: its last line is the index's.
  EXPECT_EQ(top, 20 * 20);
}

TEST(ScrollRuleTest, DirectionDecidesWhichWayTheViewMayMove) {
  std::vector<long> order;
  for (long n = 1; n <= 30; ++n) order.push_back(n);
  std::string text = lines(order);
  ScrollLimits limits = scrollLimits(10, 3, -2, 3);
  // The cursor on the view's first line (above min): only a backward move or a jump scrolls.
  long top = 10 * 20;
  long cursor = top;
  EXPECT_EQ(subjectScrollTop(text, top, cursor, 10, limits, 1), top);
  EXPECT_EQ(subjectScrollTop(text, top, cursor, 10, limits, 0), 8 * 20);
  EXPECT_EQ(subjectScrollTop(text, top, cursor, 10, limits, -1), 8 * 20);
  // The cursor on line 9 of the view (below max): a backward move never scrolls forward.
  cursor = top + 8 * 20;
  EXPECT_EQ(subjectScrollTop(text, top, cursor, 10, limits, 0), top);
  EXPECT_EQ(subjectScrollTop(text, top, cursor, 10, limits, 1), 16 * 20);
  // Out of sight (above or below the view) it is brought into view whatever the direction.
  EXPECT_EQ(subjectScrollTop(text, top, 2 * 20, 10, limits, 1), 0);
  EXPECT_EQ(subjectScrollTop(text, top, 25 * 20, 10, limits, 0), 20 * 20);
  // No lines in view: nothing to do.
  EXPECT_EQ(subjectScrollTop(text, top, 0, 0, limits, -1), top);
}

}  // namespace
