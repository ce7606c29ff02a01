#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nntp/server.h"

namespace {

using Lines = std::vector<std::string>;

TEST(WrapText, Cases) {
  const std::string hundred(100, 'x');
  static const struct {
    const char* name;
    std::string text;
    int breakLength, lineLength;
    const char* prefix;
    Lines expected;
  } cases[] = {
      {"no wrapping splits at newlines", "a\nb", 0, 0, "|> ", {"a", "b"}},
      {"final newline adds no empty line", "a\n\nb\n", 0, 0, "", {"a", "", "b"}},
      {"one setting alone does not wrap", hundred, 80, 0, "", {hundred}},
      {"hard cut at L", hundred, 80, 72, "", {std::string(72, 'x'), std::string(28, 'x')}},
      {"a line of exactly B is left alone", std::string(10, 'a') + "\n", 10, 8, "",
       {std::string(10, 'a')}},
      {"break at the last blank", "aaaa bbbb cccc dd", 10, 8, "", {"aaaa", "bbbb", "cccc dd"}},
      {"break before a line end leaves no empty line", "aaaaaaaa    \nb", 8, 8, "",
       {"aaaaaaaa", "b"}},
      {"L after a wrap, B again after an empty line", "aaaaaaaaaaaa\n\nbbbbbbbbbb", 10, 5, "",
       {"aaaaa", "aaaaa", "aa", "", "bbbbbbbbbb"}},
      {"quoted text stays quoted", "|> one two three four five six", 12, 12, "|> ",
       {"|> one two", "|> three", "|> four five", "|> six"}},
      {"a prefix without room is not carried", "abcdef", 2, 2, "ab", {"ab", "cd", "ef"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapTextWith(c.text.c_str(), c.breakLength, c.lineLength, c.prefix), c.expected)
        << c.name;
  }
}

}  // namespace
