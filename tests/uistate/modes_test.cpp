/*
 * Checks the decisions behind the user interface with plain values and no window: which mode may
 * follow which, when to ask for confirmation, where windows go, and how titles and messages read.
 * Most cases are tables of inputs and expected results. The last two tests step an iterator
 * through a span of list lines, where the iterator's own offsets carry the state from one call to
 * the next.
 */
#include "uistate/modes.h"

#include <gtest/gtest.h>

#include "core/resources.h"

namespace {

// Article mode can be entered from the newsgroup or all-groups mode, but not straight from add
// mode or from none. Going from newsgroup mode to itself is allowed.
TEST(ModesTest, TransitionTable) {
  static const struct {
    int previous, current;
    bool allowed;
  } cases[] = {
      {MODE_NONE, MODE_ADD, true},           {MODE_NONE, MODE_NEWSGROUP, true},
      {MODE_ADD, MODE_NEWSGROUP, true},      {MODE_NEWSGROUP, MODE_ARTICLE, true},
      {MODE_NEWSGROUP, MODE_ADD, true},      {MODE_NEWSGROUP, MODE_ALL_GROUPS, true},
      {MODE_ARTICLE, MODE_NEWSGROUP, true},  {MODE_ALL_GROUPS, MODE_NEWSGROUP, true},
      {MODE_ARTICLE, MODE_ALL_GROUPS, true}, {MODE_ALL_GROUPS, MODE_ARTICLE, true},
      {MODE_NEWSGROUP, MODE_NEWSGROUP, true},
      {MODE_ADD, MODE_ARTICLE, false},       {MODE_NONE, MODE_ARTICLE, false},
      {MODE_ARTICLE, MODE_ADD, false},       {MODE_ALL_GROUPS, MODE_ADD, false},
      {MODE_ADD, MODE_ALL_GROUPS, false},    {MODE_NEWSGROUP, MODE_NONE, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modeTransitionAllowed(c.previous, c.current), c.allowed)
        << c.previous << " to " << c.current;
  }
}

// Commas and white space both separate names, and a run of them counts as one, so no empty names
// appear. Repeated names are kept.
TEST(ModesTest, SplitButtonList) {
  EXPECT_EQ(splitButtonList("ngRead, ngQuit\tfoo\n ngRead"),
            (std::vector<std::string>{"ngRead", "ngQuit", "foo", "ngRead"}));
  EXPECT_TRUE(splitButtonList(" ,\n").empty());
  EXPECT_TRUE(splitButtonList(nullptr).empty());
}

// Differing modes win over the other arguments, so nothing is done even with 0xff. With equal
// modes the last two numbers decide: 1 with 2 share no bit and the action runs, while 3 with 2
// share one and the user is asked.
TEST(ModesTest, ConfirmDecision) {
  EXPECT_EQ(confirmDecision(MODE_ARTICLE, MODE_NEWSGROUP, 0xff, 2), CONFIRM_DO_NOTHING);
  EXPECT_EQ(confirmDecision(MODE_NEWSGROUP, MODE_NEWSGROUP, 1, 2), CONFIRM_RUN_NOW);
  EXPECT_EQ(confirmDecision(MODE_NEWSGROUP, MODE_NEWSGROUP, 3, 2), CONFIRM_ASK);
}

// The sign is kept apart from the offset because -0 and +0 are the same integer but mean opposite
// screen edges. Size and position may each be left out, but a size cut short, as in 600x, fails
// the whole text.
TEST(ModesTest, ParseGeometry) {
  static const struct {
    const char* text;
    bool ok;
    bool hasW, hasH, hasX, hasY, xNeg, yNeg;
    unsigned w, h;
    int x, y;
  } cases[] = {
      {"600x400+10+20", true, true, true, true, true, false, false, 600, 400, 10, 20},
      {"=600x400", true, true, true, false, false, false, false, 600, 400, 0, 0},
      {"-0-0", true, false, false, true, true, true, true, 0, 0, 0, 0},
      {"+5-7", true, false, false, true, true, false, true, 0, 0, 5, -7},
      {"300", true, true, false, false, false, false, false, 300, 0, 0, 0},
      {"x200", true, false, true, false, false, false, false, 0, 200, 0, 0},
      {"600x", false, false, false, false, false, false, false, 0, 0, 0, 0},
      {"abc", false, false, false, false, false, false, false, 0, 0, 0, 0},
      {"", false, false, false, false, false, false, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    GeometryParse g;
    EXPECT_EQ(parseGeometry(c.text, &g), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(g.hasWidth, c.hasW) << c.text;
    EXPECT_EQ(g.hasHeight, c.hasH) << c.text;
    EXPECT_EQ(g.hasX, c.hasX) << c.text;
    EXPECT_EQ(g.hasY, c.hasY) << c.text;
    EXPECT_EQ(g.xNegative, c.xNeg) << c.text;
    EXPECT_EQ(g.yNegative, c.yNeg) << c.text;
    EXPECT_EQ(g.width, c.w) << c.text;
    EXPECT_EQ(g.height, c.h) << c.text;
    EXPECT_EQ(g.x, c.x) << c.text;
    EXPECT_EQ(g.y, c.y) << c.text;
  }
}

// A negative offset counts from the right or bottom edge to the window's far side, so the window's
// own size is subtracted too: 1280 - 20 - 500 gives x 760. Parts not given keep the defaults, 680
// x 800 at (10, 10).
TEST(ModesTest, MainFrameGeometry) {
  FrameArgs a;
  applyMainFrameGeometry("-0-0", 1280, 1024, &a);
  EXPECT_EQ(a.x, 1280 - 680);
  EXPECT_EQ(a.y, 1024 - 800);
  FrameArgs b;
  applyMainFrameGeometry("500x300-20+30", 1280, 1024, &b);
  EXPECT_EQ(b.width, 500);
  EXPECT_EQ(b.height, 300);
  EXPECT_EQ(b.x, 1280 - 20 - 500);
  EXPECT_EQ(b.y, 30);
  FrameArgs c;
  applyMainFrameGeometry(nullptr, 1280, 1024, &c);
  EXPECT_EQ(c.x, 10);
  EXPECT_EQ(c.y, 10);
  EXPECT_EQ(c.height, 800);
  EXPECT_EQ(c.width, 680);
}

// Half the size is taken off the pointer position: 500 - 100 gives 400. The result is then held
// between 0 and screen minus window, and 0 wins when the window is larger than the screen, so the
// top left corner stays visible.
TEST(ModesTest, CenterOverPointer) {
  static const struct {
    int px, py, w, h, sw, sh, x, y;
  } cases[] = {
      {500, 400, 200, 100, 1000, 800, 400, 350},  // centred
      {990, 790, 200, 100, 1000, 800, 800, 700},  // near the right and bottom edges
      {5, 5, 200, 100, 1000, 800, 0, 0},          // near the top left
      {500, 400, 1200, 900, 1000, 800, 0, 0},     // larger than the screen
  };
  for (const auto& c : cases) {
    int x, y;
    centerOverPointer(c.px, c.py, c.w, c.h, c.sw, c.sh, &x, &y);
    EXPECT_EQ(x, c.x) << c.px << "," << c.py;
    EXPECT_EQ(y, c.y) << c.px << "," << c.py;
  }
}

// Right is tried first (10 + 680 + 8 = 698), then left (1230 - 8 - 600 = 622), then below (10 +
// 800 + 8 = 818). In the last case the window is pushed up to 900 - 150 = 750 and covers 600 x 60
// pixels; against the right edge it would cover 266 x 150, which is more.
TEST(ModesTest, BesideTheMainWindow) {
  // The main window 680 x 800 at (10, 10); a window of 600 x 150, 8 pixels apart.
  const struct {
    const char* what;
    int mx, mw, sw, sh;
    int x, y;
  } cases[] = {
      {"right on a wide screen", 10, 680, 1920, 1080, 698, 10},
      {"left when the main window is on the right", 1230, 680, 1920, 1080, 622, 10},
      {"below when neither side has room", 10, 680, 1280, 1024, 10, 818},
      // No side has room: moved onto the screen where it covers the least of the main window.
      {"the least cover on a small screen", 10, 680, 1024, 900, 10, 750},
  };
  for (const auto& c : cases) {
    int x = -1, y = -1;
    besideMainWindow(c.mx, 10, c.mw, 800, 600, 150, c.sw, c.sh, 8, &x, &y);
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
}

TEST(ModesTest, Texts) {
  EXPECT_EQ(infoLineText("a\nb\tc"), "a b c");
  EXPECT_EQ(dialogTitleText("Group\tto:\n"), "Group to:\n");
  EXPECT_EQ(nonButtonInfoText(std::string(300, 'x').c_str()).size(), 127u);
  EXPECT_EQ(nonButtonInfoText("short"), "short");
}

// The title takes the first line of the question without its closing colon or question mark. An
// empty or null question leaves the bare program name.
TEST(ModesTest, DialogWindowTitles) {
  const struct {
    const char* question;
    const char* title;
  } cases[] = {
      {"Group to go to:", "ZAF: Group to go to"},
      {"OK to Catchup?\n\nzaf.test.beta", "ZAF: OK to Catchup"},
      {"Newsrc file x\nhas been modified; overwrite it?", "ZAF: Newsrc file x"},
      {"Cannot\tconnect", "ZAF: Cannot connect"},
      {"", "ZAF"},
      {nullptr, "ZAF"},
  };
  for (const auto& c : cases) EXPECT_EQ(dialogWindowTitle(c.question), c.title) << c.title;
}

TEST(ModesTest, ResultTexts) {
  EXPECT_EQ(namedGroupsText({"zaf.test.beta"}, 1), "zaf.test.beta");
  // The second argument is the full count, of which three are named, so 5 - 3 = 2 are reported as
  // more.
  EXPECT_EQ(namedGroupsText({"a", "b", "c"}, 5), "a, b, c and 2 more");
  EXPECT_EQ(namedGroupsText({}, 0), "");
  EXPECT_EQ(rescanResultText(3), "Rescan: 3 new articles");
  EXPECT_EQ(rescanResultText(1), "Rescan: 1 new article");
  EXPECT_EQ(rescanResultText(0), "Rescan: no new articles");
  EXPECT_EQ(selectResultText(4), "Selected 4 groups");
  EXPECT_EQ(selectResultText(1), "Selected 1 group");
  EXPECT_EQ(mainWindowTitle("zaf - version 1.0", "news.example.org", 12),
            "zaf - version 1.0: news.example.org - 12 unread");
  EXPECT_EQ(mainWindowTitle(nullptr, nullptr, 0), "zaf - 0 unread");
}

// Case is ignored, but the whole label must match: Nope is not No.
TEST(ModesTest, EscapeAnswersTheCancellingButton) {
  for (const char* label : {"Abort", "abort", "Cancel", "No", "no"}) EXPECT_TRUE(isCancelLabel(label));
  for (const char* label : {"Yes", "Do it", "Go to newsgroup", "Retry", "Nope", "",
                            static_cast<const char*>(nullptr)})
    EXPECT_FALSE(isCancelLabel(label)) << (label ? label : "null");
}

TEST(ModesTest, IteratorWithoutRemoval) {
  std::string list = "alt.a\nalt.b\nalt.c\n";
  ListIterator it{6, 18};
  std::string item;
  long removed;
  ASSERT_TRUE(listIteratorStep(&it, &list, true, MODE_ADD, false, &item, &removed));
  EXPECT_EQ(item, "alt.b");
  EXPECT_EQ(removed, -1);
  ASSERT_TRUE(listIteratorStep(&it, &list, true, MODE_ADD, false, &item, &removed));
  EXPECT_EQ(item, "alt.c");
  EXPECT_FALSE(listIteratorStep(&it, &list, true, MODE_ADD, false, &item, &removed));
  EXPECT_EQ(list, "alt.a\nalt.b\nalt.c\n");
}

TEST(ModesTest, IteratorWithRemovalAndArticleNumbers) {
  std::string list = "  10 one\n+ 11 two\n  12 three\n";
  // After the first 9-character line is cut, the second starts at 0, so the iterator's end has to
  // shrink from 18 to 9. Otherwise the line of article 12 would be returned and removed as well.
  ListIterator it{0, 18};  // the first two lines
  std::string item;
  long removed;
  ASSERT_TRUE(listIteratorStep(&it, &list, false, MODE_ARTICLE, true, &item, &removed));
  EXPECT_EQ(item, "10");
  EXPECT_EQ(removed, 0);
  ASSERT_TRUE(listIteratorStep(&it, &list, false, MODE_ARTICLE, true, &item, &removed));
  EXPECT_EQ(item, "11");
  EXPECT_FALSE(listIteratorStep(&it, &list, false, MODE_ARTICLE, true, &item, &removed));
  EXPECT_EQ(list, "  12 three\n");
}

}  // namespace
