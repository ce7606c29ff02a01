// Text measured and cut as the window shows it.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/screenwidth.h"
#include "support/utf8_display.h"

namespace {

class ScreenWidthTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, so no widths are measured without a working UTF-8
  // setup.
  void SetUp() override { ASSERT_TRUE(utf8.ok()); }
  Utf8Display utf8;
};

// A character that does not fit whole is dropped and blanks fill the rest. For "日本語です" in 5
// columns, two characters take 4, a third would reach 6, so one blank follows.
TEST_F(ScreenWidthTest, CutAndPadByColumnsOnCharacterBoundaries) {
  struct Case {
    const char* what;
    const char* text;
    int columns;
    size_t width;       // screenWidth(text)
    const char* shown;  // screenFit(text, columns)
  } cases[] = {
      {"ASCII", "hello world", 5, 11, "hello"},
      {"ASCII padded", "ab", 4, 2, "ab  "},
      {"accented letters are one column", "Grüße", 3, 5, "Grü"},
      {"Cyrillic", "Привет мир", 6, 10, "Привет"},
      {"wide CJK two columns each", "日本語です", 5, 10, "日本 "},
      {"wide character that fits whole", "日本語", 6, 6, "日本語"},
      {"combining mark kept with its letter", "e\xCC\x81t\xC3\xA9", 1, 3, "e\xCC\x81"},
      {"invalid bytes one column each", "a\xFF\xFE" "b", 3, 4, "a\xFF\xFE"},
      {"truncated sequence not cut inside", "ab\xE6\x97", 3, 4, "ab\xE6"},
      {"four-byte character", "x\xF0\x9F\x98\x80y", 2, 4, "x "},
      {"zero columns", "abc", 0, 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screenWidth(c.text), c.width) << c.what;
    std::string shown = screenFit(c.text, c.columns);
    EXPECT_EQ(shown, c.shown) << c.what;
    if (c.columns > 0) {
      EXPECT_EQ(screenWidth(shown), static_cast<size_t>(c.columns)) << c.what;
    }
  }
}

TEST_F(ScreenWidthTest, CombiningMarksBounded) {
  // A letter under a thousand combining marks: the column holds at most 4 bytes a column.
  std::string text = "a";
  for (int i = 0; i < 1000; ++i) text += "\xCC\x81";
  std::string shown = screenFit(text, 10);
  EXPECT_LE(shown.size(), 40u);
  EXPECT_EQ(screenWidth(shown), 10u);
  ASSERT_EQ(shown.substr(shown.size() - 9), std::string(9, ' '));
  // Behind the nine blanks of padding lies one byte of letter plus two bytes for each mark, so an
  // odd count means whole marks. At the limit of 40 bytes, 31 remain: the letter and 15 marks.
  EXPECT_EQ((shown.size() - 9) % 2, 1u) << "cut inside a mark";
}

// The window's own columns for a character (here: "…" and "→" drawn two columns wide) take the
// place of the library's, for measuring, cutting and padding alike; others keep the library's.
int twoForSymbols(char32_t c) { return c == U'\u2026' || c == U'\u2192' ? 2 : -1; }

TEST_F(ScreenWidthTest, TheWindowsColumnsOfACharacterComeFirst) {
  screenSetColumnsOf(twoForSymbols);
  EXPECT_EQ(screenWidth("a\u2026b\u2192"), 6u);
  // The function answers -1 for these characters, so the library decides: five letters, a blank
  // and a two-column character make 8.
  EXPECT_EQ(screenWidth("Gr\u00fc\u00dfe \u65e5"), 8u);
  EXPECT_EQ(screenFit("ab\u2026cd", 3), "ab ");
  EXPECT_EQ(screenFit("ab\u2026cd", 4), "ab\u2026");
  // Three bytes drawn in two columns leave one extra byte.
  EXPECT_EQ(screenExtraBytes("\u2026"), 1);
  // The setting outlives the test object, so it is withdrawn here; both symbols then count one
  // column again.
  screenSetColumnsOf(nullptr);
  EXPECT_EQ(screenWidth("a\u2026b\u2192"), 4u);
}

// In "Grüße" the third byte is the first half of "ü", so a limit of 3 falls back to 2. A limit
// beyond the end gives the text's length.
TEST_F(ScreenWidthTest, ByteLimitsNeverSplitACharacter) {
  struct Case {
    const char* text;
    size_t bytes, cut;
  } cases[] = {
      {"abcdef", 4, 4}, {"Grüße", 3, 2}, {"Grüße", 4, 4}, {"日本", 5, 3}, {"日本", 10, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(screenCutBytes(c.text, c.bytes), c.cut) << c.text;
}

// Here a cut may fall inside a character: three columns of "Grüße" end with the first byte of "ü".
TEST_F(ScreenWidthTest, WithoutUtf8EveryByteIsAColumn) {
  screenSetUtf8(false);
  EXPECT_EQ(screenWidth("Gr\xFC\xDF" "e"), 5u);
  EXPECT_EQ(screenFit("Grüße", 3), "Gr\xC3");
  EXPECT_EQ(screenCutBytes("Grüße", 3), 3u);
}

TEST(ScreenCodeset, Utf8Names) {
  for (const char* name : {"UTF-8", "utf-8", "UTF8"}) EXPECT_TRUE(screenCodesetIsUtf8(name)) << name;
  for (const char* name : {"ANSI_X3.4-1968", "ISO-8859-1", "", "UTF-16"})
    EXPECT_FALSE(screenCodesetIsUtf8(name)) << name;
  EXPECT_FALSE(screenCodesetIsUtf8(nullptr));
}

}  // namespace
