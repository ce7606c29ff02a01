/*
 * Runs a table of pattern lists through parsing, matching and freeing, checking for each row the
 * match result, the number of entries kept and whether an error was shown.
 */
#include "core/regexplist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes/screen_fake.h"
#include "support/world.h"

namespace {

class RegexpListTest : public WorldTest {};

bool hasText(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(RegexpListTest, SplitAtSeparatorsAndLeaveOutBadWords) {
  static const struct {
    const char* text;
    const char* name;
    bool matches;
  } cases[] = {
      {nullptr, "comp.lang.c", false},
      {"", "comp.lang.c", false},
      {"^comp\\., \t\nalt\\.", "comp.lang.c", true},
      {"^comp\\.,\talt\\.", "alt.test", true},
      {"^comp\\. alt\\.", "news.admin", false},
      {"a[b  ^news\\.", "news.admin", true},  // the bad word is left out, the rest kept
  };
  for (const auto& c : cases) {
    fakeScreenReset();
    RegexpList list = parseRegexpList(c.text, "validNewsgroups");
    EXPECT_EQ(regexpListMatches(list, c.name), c.matches) << (c.text ? c.text : "(none)");
    // An opening bracket marks a row as having a bad word, so a row with a valid bracket
    // expression would be misjudged here.
    bool bad = c.text && strchr(c.text, '[');
    // Non-empty rows must hold two words: "a[b  ^news\\." keeps 1, the others 2, since a run of
    // commas and blanks adds no empty entry.
    EXPECT_EQ(list.size(), !c.text ? 0u : bad ? 1u : std::string(c.text).empty() ? 0u : 2u);
    EXPECT_EQ(hasText(FakeInfoWindowText, "Regular expression error\n\tin validNewsgroups list entry "
                                    "`a[b':\n\t"),
              bad)
        << FakeInfoWindowText;
    freeRegexpList(&list);
    EXPECT_TRUE(list.empty());
  }
}

}  // namespace
