// Kill patterns at a bounded cost: which expressions are refused and why, which are matched as
// literal texts, that the literal matcher gives the library's answer (a table, and random
// literal patterns and texts compared with the library's search, in the C locale and in UTF-8),
// that the reader of the check agrees with the library on what is valid, and that the cache of
// compiled expressions stays within its bound.
#include "reading/killmatch.h"

#include <locale.h>
#include <regex.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reading/killfile.h"

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The library's answer, the expression compiled as the kill files compile theirs: 1 match,
// 0 none, -1 invalid.
int librarySearch(const std::string& expression, const std::string& text) {
  re_pattern_buffer re{};
  re.fastmap = static_cast<char*>(malloc(256));
  if (re_compile_pattern(expression.data(), expression.size(), &re) != nullptr) {
    regfree(&re);
    return -1;
  }
  int length = static_cast<int>(text.size());
  int found = re_search(&re, text.data(), length, 0, length, nullptr);
  regfree(&re);
  return found >= 0 ? 1 : 0;
}

// Runs the test body in the character type locale `name`, the cache emptied before and after.
class KillMatchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    killRegexCacheReset();
    setlocale(LC_CTYPE, "C");
  }
  void useLocale(const char* name) {
    killRegexCacheReset();
    ASSERT_NE(setlocale(LC_CTYPE, name), nullptr) << name;
  }
};

TEST_F(KillMatchTest, PatternsWithoutABoundAreRefused) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += (i ? "\\|word" : "word") + std::to_string(i);
  static const struct {
    std::string expression;
    KillPatternCheck check;
  } cases[] = {
      // What kill files hold.
      {"foo", KILL_PATTERN_OK},
      {"^Re: .*spam", KILL_PATTERN_OK},
      {"make.*money.*fast", KILL_PATTERN_OK},
      {"[Ss]pam\\|[Ee]ggs", KILL_PATTERN_OK},
      {"^.*\\(" + words + "\\)", KILL_PATTERN_OK},
      {"\\(Re: \\)*buy", KILL_PATTERN_OK},
      {"\\bfoo\\b.*\\bbar\\b", KILL_PATTERN_OK},
      {"^\\<free\\>.*money$", KILL_PATTERN_OK},
      {"[0-9]+\\.[0-9]+", KILL_PATTERN_OK},
      {"^.*[Mm][Aa][Kk][Ee] [Mm][Oo][Nn][Ee][Yy]", KILL_PATTERN_OK},
      // No intervals in this syntax: braces are characters, nothing is multiplied.
      {"\\(a\\{1000\\}\\)\\{1000\\}", KILL_PATTERN_OK},
      {"\\(\\(a*\\)\\{255\\}\\)\\{255\\}", KILL_PATTERN_OK},
      // Loops that can match nothing cost little without an anchor; one alternative that can
      // match nothing costs little with one; a final "$" is no anchor that counts.
      {"\\(a*\\)*b", KILL_PATTERN_OK},
      {"^\\(a*\\|b\\)x\\(c\\|\\)", KILL_PATTERN_OK},
      {"\\(a*\\|b*\\)*$", KILL_PATTERN_OK},
      {"^" + repeat("a*", 250), KILL_PATTERN_OK},
      {"a" + repeat("+", 9), KILL_PATTERN_OK},
      {"[ab]*a[ab][ab][ab]c", KILL_PATTERN_OK},
      {repeat("\\b", 4) + "x", KILL_PATTERN_OK},
      // Invalid ones are not read: compiling them gives the library's reason.
      {"fo[o", KILL_PATTERN_UNCHECKED},
      {"\\(ab", KILL_PATTERN_UNCHECKED},
      // Back-references backtrack without bound.
      {"\\(a*\\)*\\1b", KILL_PATTERN_BACK_REFERENCE},
      {"\\(x\\)y\\9", KILL_PATTERN_BACK_REFERENCE},
      {"^Subject: \\(.*\\) \\1", KILL_PATTERN_BACK_REFERENCE},
      // Each "+" on a "+" doubles the compiled form.
      {"a" + repeat("+", 10), KILL_PATTERN_TOO_LARGE},
      {repeat("\\(", 9) + "a" + repeat("\\)+", 9), KILL_PATTERN_TOO_LARGE},
      // An anchor and a part that matches nothing in more than one way: exponential compiling.
      {"^" + repeat("\\(a*\\)*", 31), KILL_PATTERN_EMPTY_TWICE},
      {"^a**", KILL_PATTERN_EMPTY_TWICE},
      {"x\\|^\\(a\\|\\)*", KILL_PATTERN_EMPTY_TWICE},
      {"\\bfoo" + repeat("\\(a*\\|b*\\)", 40), KILL_PATTERN_EMPTY_TWICE},
      {"^x\\(y*\\)?", KILL_PATTERN_EMPTY_TWICE},
      {"\\(\\b\\|\\B\\)a", KILL_PATTERN_EMPTY_TWICE},
      // Many anchors, or anchors before long runs of optional parts.
      {repeat("\\<", 9) + "a", KILL_PATTERN_TOO_MANY_ANCHORS},
      {repeat("\\b", 5) + "x", KILL_PATTERN_TOO_MANY_ANCHORS},
      {repeat("\\b", 2) + repeat("a*", 250), KILL_PATTERN_ANCHOR_REACH},
      {repeat("a*", 120) + "\\<" + repeat("a*", 120), KILL_PATTERN_OK},
      {repeat("a*", 120) + repeat("\\b", 4) + repeat("a*", 120), KILL_PATTERN_ANCHOR_REACH},
      // Many partial matches alive at once: too many states of the automaton.
      {"[ab]*a" + repeat("[ab]", 9) + "c", KILL_PATTERN_TOO_MANY_STATES},
      {".*a" + repeat(".", 10) + "c", KILL_PATTERN_TOO_MANY_STATES},
      {"\\(a\\|b\\)*a" + repeat("\\(a\\|b\\)", 12) + "c", KILL_PATTERN_TOO_MANY_STATES},
  };
  for (const auto& c : cases)
    EXPECT_EQ(killPatternCheck(c.expression), c.check) << c.expression;
  for (int check = KILL_PATTERN_BACK_REFERENCE; check <= KILL_PATTERN_UNCHECKED; ++check)
    EXPECT_STRNE(killPatternCheckText(static_cast<KillPatternCheck>(check)), "") << check;
  EXPECT_STREQ(killPatternCheckText(KILL_PATTERN_BACK_REFERENCE),
               "back-references (\\1 to \\9) are not allowed in kill patterns");
}

// The reader of the check follows the library's: what it cannot read, the library rejects, on
// random expressions made of the syntax's special characters.
TEST_F(KillMatchTest, WhatTheCheckCannotReadTheLibraryRejects) {
  const std::vector<std::string> pieces = {
      "a", "b", ".", "*", "+", "?", "^", "$", "[", "]", "[^", "-", "\\(", "\\)", "\\|", "\\",
      "\\1", "\\b", "\\<", "\\w", "\\{", "{", "}", "(", ")", "|", "[.a.]", "[=a=]", "[:", "é"};
  for (const char* locale : {"C", "C.UTF-8"}) {
    useLocale(locale);
    std::mt19937 random(11);
    int unread = 0;
    for (int i = 0; i < 20000; ++i) {
      std::string e;
      for (size_t n = random() % 8; n > 0; --n) e += pieces[random() % pieces.size()];
      if (killPatternCheck(e) != KILL_PATTERN_UNCHECKED) continue;
      ++unread;
      EXPECT_EQ(librarySearch(e, ""), -1) << locale << ": " << e;
    }
    EXPECT_GT(unread, 1000) << locale;
  }
}

TEST_F(KillMatchTest, LiteralExpressionsAreRecognized) {
  static const struct {
    const char* expression;
    bool literal;
    const char* text;
    int prefixLength;
    uint8_t flags;
  } cases[] = {
      {"spam", true, "spam", 4, 0},
      {"^.*Buy now", true, "Buy now", 7, 0},  // in the C locale ".*" takes any byte
      {"^Re: spam$", true, "Re: spam", 8, KILL_LITERAL_LINE_START | KILL_LITERAL_LINE_END},
      {".*x$", true, "x", 1, KILL_LITERAL_LINE_END},
      {"^Bogus: .*x", true, "Bogus: x", 7, KILL_LITERAL_LINE_START | KILL_LITERAL_DOT_STAR},
      {"make.*money", true, "makemoney", 4, KILL_LITERAL_DOT_STAR},
      {"<a[+]b\\.c@x\\/y>", true, "<a+b.c@x/y>", 11, 0},
      {"\\$\\*\\.\\/\\[\\\\\\]\\^[(][)][{][}][?]", true, "$*./[\\]^(){}?", 13, 0},
      {"a{3}(b)|c", true, "a{3}(b)|c", 9, 0},
      {"a\\{3\\}", true, "a{3}", 4, 0},
      {"", true, "", 0, 0},
      {"^", true, "", 0, KILL_LITERAL_LINE_START},
      // Not literal: operators, classes, a second ".*", "^" or "$" inside, escapes that are
      // operators or letters.
      {"fo+", false, "", 0, 0},
      {"a?", false, "", 0, 0},
      {"*a", false, "", 0, 0},
      {"a.b", false, "", 0, 0},
      {"a.*b.*c", false, "", 0, 0},
      {"[ab]", false, "", 0, 0},
      {"[^a]", false, "", 0, 0},
      {"[]]", false, "", 0, 0},
      {"a^b", false, "", 0, 0},
      {"a$b", false, "", 0, 0},
      {"a\\|b", false, "", 0, 0},
      {"\\(a\\)", false, "", 0, 0},
      {"\\bfoo", false, "", 0, 0},
      {"\\n", false, "", 0, 0},
      {"a\\", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    KillLiteral l;
    ASSERT_EQ(killLiteralParse(c.expression, &l), c.literal) << c.expression;
    if (!c.literal) continue;
    EXPECT_EQ(l.text, c.text) << c.expression;
    EXPECT_EQ(l.prefixLength, c.prefixLength) << c.expression;
    EXPECT_EQ(l.flags, c.flags) << c.expression;
  }
  // In UTF-8, "^.*" must see valid characters before the text, and invalid text is left to
  // the library.
  useLocale("C.UTF-8");
  KillLiteral l;
  ASSERT_TRUE(killLiteralParse("^.*Buy now", &l));
  EXPECT_EQ(l.flags, KILL_LITERAL_LINE_START | KILL_LITERAL_DOT_STAR | KILL_LITERAL_UTF8);
  EXPECT_TRUE(killLiteralParse("K\xC3\xB6ln", &l));
  EXPECT_FALSE(killLiteralParse("K\xF6ln", &l));
  // A multibyte locale that is not UTF-8: always the library.
  if (setlocale(LC_CTYPE, "ja_JP.eucJP") || setlocale(LC_CTYPE, "zh_CN.GB18030")) {
    EXPECT_FALSE(killLiteralParse("spam", &l));
  }
}

// The literal matcher and the library on the same expressions and texts.  The expected answers
// pin the library's behaviour too: "^" and "$" at newlines, "." not taking a newline (nor, in
// UTF-8, a byte that starts no character; but surrogates and forms past U+10FFFF, which the
// library's byte-wise "." takes), case-sensitive comparison, braces as characters.
TEST_F(KillMatchTest, LiteralMatchesAsTheLibraryDoes) {
  static const struct {
    const char* expression;
    std::string text;
    bool inC;
    bool inUtf8;
  } cases[] = {
      {"spam", "no spam here", true, true},
      {"Spam", "no spam here", false, false},
      {"^spam", "spam", true, true},
      {"^spam", "x spam", false, false},
      {"^spam", "x\nspam", true, true},
      {"spam$", "spam\nx", true, true},
      {"spam$", "spam x", false, false},
      {"^spam$", "a\nspam\nb", true, true},
      {"^spam$", "a\nspam b", false, false},
      {"^$", "a\n", true, true},
      {"^$", "a", false, false},
      {"", "", true, true},
      {"^.*Buy now", "Re: Buy now!", true, true},
      {"^.*Buy now", "Re:\nBuy now", true, true},
      {"^.*Buy now", "\xFF Buy now", true, false},
      {"^.*Buy now", "\xC3\xA9 Buy now", true, true},
      {"^.*Buy now", "\xC3 Buy now", true, false},
      {"^.*Buy now", "\xED\xA0\x80 Buy now", true, true},
      {"^.*Buy now", "\xF4\x90\x80\x80 Buy now", true, true},
      {"^.*Buy now", "\xE0\x9F\x80 Buy now", true, false},
      {"^.*Buy now", "\xF0\x8F\x80\x80 Buy now", true, false},
      {"^.*Buy now", "\xF8\x88\x80\x80\x80 Buy now", true, true},
      {"^.*Buy now", "\xF8\x87\x80\x80\x80 Buy now", true, false},
      {"^.*Buy now", "\xFC\x84\x80\x80\x80\x80 Buy now", true, true},
      {"^.*Buy now", "\xFC\x83\x80\x80\x80\x80 Buy now", true, false},
      {"^.*Buy now", "\xFC\x84\x80\x80\x80 Buy now", true, false},
      {"^.*Buy now", "\xFF\nBuy now", true, true},
      {"^.*Buy now$", "Buy now.", false, false},
      {"make.*money", "make fast money", true, true},
      {"make.*money", "make\nmoney", false, false},
      {"make.*money", "make \xFF money, make money", true, true},
      {"make.*money", "make \xFF money", true, false},
      {"make.*money$", "make money now", false, false},
      {"^Re: .*spam", "Re: more spam", true, true},
      {"^Re: .*spam", "Fwd: Re: spam", false, false},
      {"a\\.b", "a.b", true, true},
      {"a\\.b", "axb", false, false},
      {"a[+]b", "a+b", true, true},
      {"a{2}", "a{2}", true, true},
      {"a{2}", "aa", false, false},
      {"K\xC3\xB6ln", "aus K\xC3\xB6ln", true, true},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    useLocale(locale);
    bool utf8 = std::string(locale) == "C.UTF-8";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + c.expression + " in `" + c.text + "'");
      bool expected = utf8 ? c.inUtf8 : c.inC;
      EXPECT_EQ(librarySearch(c.expression, c.text), expected ? 1 : 0);
      KillLiteral l;
      ASSERT_TRUE(killLiteralParse(c.expression, &l));
      EXPECT_EQ(killLiteralMatch(l, c.text), expected);
      EXPECT_EQ(killRegexMatch(c.expression, c.text), expected);
    }
  }
}

// Random kill-command patterns (texts made literal, with the anchors and ".*" the kill files
// put around them) against random texts: wherever the pattern is taken as literal, the
// literal matcher says what the library says.
TEST_F(KillMatchTest, RandomLiteralsMatchAsTheLibraryDoes) {
  const std::vector<std::string> pieces = {
      "a", "b", " ", "$", "*", ".", "/", "[", "\\", "]", "^", "(", ")", "+", "?", "{", "}",
      "|", ":", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\xC3", "\xED\xA0\x80"};
  const std::vector<std::string> forms = {"%", "^%", "%$", "^%$", "^.*%", ".*%", "^.*%$",
                                          "%.*%", "^%.*%", "%.*%$", "^%.*%$"};
  auto text = [&](std::mt19937& random, size_t most) {
    std::string t;
    for (size_t n = random() % (most + 1); n > 0; --n) t += pieces[random() % pieces.size()];
    return t;
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    useLocale(locale);
    std::mt19937 random(2024);
    int literal = 0, matched = 0;
    const int rounds = 20000;
    for (int i = 0; i < rounds; ++i) {
      std::string expression = forms[random() % forms.size()];
      std::string inner[2] = {text(random, 3), text(random, 3)};
      for (int k = 0, at; k < 2 && (at = static_cast<int>(expression.find('%'))) >= 0; ++k)
        expression.replace(static_cast<size_t>(at), 1, stringToRegexp(inner[k].c_str(), 100));
      KillLiteral l;
      if (!killLiteralParse(expression, &l)) continue;
      ++literal;
      for (int t = 0; t < 4; ++t) {
        std::string subject = text(random, 5);
        if (random() % 2) subject.insert(random() % (subject.size() + 1), inner[random() % 2]);
        if (random() % 3 == 0) subject.insert(random() % (subject.size() + 1), "\n");
        int expected = librarySearch(expression, subject);
        ASSERT_NE(expected, -1) << expression;
        matched += expected;
        ASSERT_EQ(killLiteralMatch(l, subject), expected == 1)
            << locale << ": " << expression << " in `" << subject << "'";
      }
    }
    // Most kill-command patterns are literal (in UTF-8 those of valid text), and the texts
    // match often enough to tell.
    EXPECT_GT(literal, rounds / 3) << locale;
    EXPECT_GT(matched, literal) << locale;
  }
}

TEST_F(KillMatchTest, CompiledExpressionsAreSharedAndBounded) {
  killRegexCacheReset();
  EXPECT_NE(killRegexCompile("fo[o"), nullptr);
  EXPECT_EQ(killRegexCompiledCount(), 0u);
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(killRegexMatch("sp[a@]m", "more spam"));
    EXPECT_FALSE(killRegexMatch("sp[a@]m", "more ham"));
  }
  EXPECT_EQ(killRegexCompiledCount(), 1u);
  // Many different expressions: never more than the bound alive, each still right.
  for (size_t i = 0; i < 5 * KILL_REGEX_CACHE_SIZE; ++i) {
    std::string expression = "x" + std::to_string(i) + "y*z";
    EXPECT_TRUE(killRegexMatch(expression, "ax" + std::to_string(i) + "yyz")) << expression;
    EXPECT_FALSE(killRegexMatch(expression, "ax" + std::to_string(i + 1) + "q")) << expression;
    EXPECT_LE(killRegexCompiledCount(), KILL_REGEX_CACHE_SIZE);
  }
  EXPECT_EQ(killRegexCompiledCount(), KILL_REGEX_CACHE_SIZE);
  // One that reads more than its share of text is compiled afresh, and answers as before.
  std::string text(64 * 1024, 'a');
  text += "b";
  for (size_t read = 0; read < 3 * KILL_REGEX_RECYCLE_BYTES; read += text.size()) {
    ASSERT_TRUE(killRegexMatch("a*b", text));
    ASSERT_FALSE(killRegexMatch("ab*c", text));
  }
  EXPECT_LE(killRegexCompiledCount(), KILL_REGEX_CACHE_SIZE);
}

}  // namespace
