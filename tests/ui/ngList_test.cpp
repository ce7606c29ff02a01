/*
 * Checks textDifference, which finds the range of whole lines that differs between a shown and a
 * wanted text. Both tests apply the reported range to the shown text and expect the wanted one;
 * the first also fixes exact offsets, the second tries generated edits.
 */
#include "ui/ngList.h"

#include <gtest/gtest.h>

namespace {

// left serves both texts, as everything before it is common. For the first case below, [4, 8) of
// the shown text, "b 2\n", gives way to [4, 8) of the wanted one, "b 9\n".
std::string apply(const std::string& shown, const std::string& wanted, const TextChange& c) {
  std::string out = shown;
  out.replace(static_cast<size_t>(c.left), static_cast<size_t>(c.shownRight - c.left),
              wanted.substr(static_cast<size_t>(c.left), static_cast<size_t>(c.wantedRight - c.left)));
  return out;
}

TEST(TextDifferenceTest, TheChangedRangeCoversWholeLinesAndRebuildsTheWantedText) {
  // Offsets are in bytes, with exclusive right ends. An insertion has shownRight equal to left, a
  // removal wantedRight equal to left. With repeated lines the common start is matched first: of
  // three "x" lines the last is the one removed, at 4 and not at 0.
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
  // A fixed seed repeats the same rounds on every run; unsigned arithmetic wraps, so the
  // multiplication may overflow.
  unsigned seed = 7;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 500; ++round) {
    std::string shown, wanted;
    int lines = static_cast<int>(next() % 8);
    for (int i = 0; i < lines; ++i) {
      std::string line = std::string(1 + next() % 3, static_cast<char>('a' + next() % 3)) + "\n";
      shown += line;
      // A line is dropped when its draw divides by 4, otherwise kept or replaced by "z"; an extra
      // line may follow. Zero lines leaves both texts empty.
      if (next() % 4 != 0) wanted += next() % 5 == 0 ? "z\n" : line;
      if (next() % 6 == 0) wanted += "new\n";
    }
    TextChange change;
    // False is right only for equal texts, which rounds without an effective edit produce.
    if (!textDifference(shown, wanted, &change)) {
      EXPECT_EQ(shown, wanted);
      continue;
    }
    EXPECT_EQ(apply(shown, wanted, change), wanted) << shown << "|" << wanted;
    // The range must begin at the start of a line, even where the changed lines share their first
    // letters.
    EXPECT_TRUE(change.left == 0 || shown[static_cast<size_t>(change.left - 1)] == '\n');
  }
}

}  // namespace
