#pragma once

// Matching kill patterns at a bounded cost.
//
// Kill patterns are GNU regular expressions in the library's default syntax, compiled as
// re_compile_pattern compiles them: case-sensitive (no translate table), "^" and "$" also match
// at a newline inside the text, "." matches any character but a newline, "+" and "?" are
// operators, "\{" and "{" are plain braces (there are no intervals), "\1" to "\9" are
// back-references and "\b \B \< \> \` \'" anchors.  In a multibyte locale the library matches
// characters of the character type locale (LC_CTYPE); a byte that starts no valid character is
// one character that "." does not match.
//
// The library is not safe with every such expression.  Back-references make its matcher
// backtrack without bound; some forms make its compiler exponential in time or memory (a loop
// whose body can match nothing behind an anchor, a "+" applied to a "+" again and again, many
// anchors before long chains of optional items), and some make the automaton it builds while
// matching grow by tens of kilobytes for each character read (a loop followed by many atoms
// that each match several characters).  killPatternCheck refuses these forms before the
// library sees them.
//
// Most kill entries are made by the kill commands: escaped literal texts, often behind
// "^.*" ("^Subject: .*text" with the header option) or anchored.  killLiteralParse recognizes
// those and killLiteralMatch matches them with plain substring tests that give exactly the
// library's answer, with no compiled form at all.  The other expressions are compiled on use
// and kept in a small cache shared by all kill entries (killRegexMatch): identical expressions
// share one compiled form, and a compiled form that has read much text is compiled afresh,
// since the library's automaton keeps every state it met.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Why an expression is refused as a kill pattern (killPatternCheck).
enum KillPatternCheck {
  KILL_PATTERN_OK,
  KILL_PATTERN_BACK_REFERENCE,  // "\1" to "\9"
  KILL_PATTERN_TOO_LARGE,       // too many nodes once every "+" is written out
  KILL_PATTERN_EMPTY_TWICE,     // an anchor, and a part that can match nothing in several ways
  KILL_PATTERN_TOO_MANY_ANCHORS,
  KILL_PATTERN_ANCHOR_REACH,     // too many parts that can match nothing after anchors
  KILL_PATTERN_TOO_MANY_STATES,  // its automaton could need too many states
  KILL_PATTERN_UNCHECKED,        // a form this check does not know (the library accepts it)
};

// Limits of killPatternCheck (see killmatch.cpp for the measurements behind them).
constexpr size_t KILL_PATTERN_MAX_NODES = 2048;
constexpr int KILL_PATTERN_MAX_ANCHORS = 8;
constexpr size_t KILL_PATTERN_MAX_ANCHOR_REACH = 100000;
constexpr size_t KILL_PATTERN_MAX_STATES = 1024;

// Whether `expression` may be compiled and matched as a kill pattern.  An expression the library
// would reject as invalid passes (compiling it then gives the library's error): the check only
// refuses valid expressions whose cost has no sane bound.
[[nodiscard]] KillPatternCheck killPatternCheck(std::string_view expression);
// The reason of a refusal, as the end of a message ("back-references (\1 to \9) are not
// allowed in kill patterns"); static text.
const char* killPatternCheckText(KillPatternCheck check);

// An expression that matches a literal text: [^] P [.* S] [$] with P and S literal (plain
// characters, characters escaped with a backslash, one-character bracket expressions).
struct KillLiteral {
  std::string text;        // P followed by S
  uint16_t prefixLength = 0;  // the length of P (all of text without ".*")
  uint8_t flags = 0;       // KILL_LITERAL_... bits
};
constexpr uint8_t KILL_LITERAL_LINE_START = 1;  // "^": at the start of the text or of a line
constexpr uint8_t KILL_LITERAL_LINE_END = 2;    // "$": at the end of the text or of a line
constexpr uint8_t KILL_LITERAL_DOT_STAR = 4;    // ".*" between P and S
constexpr uint8_t KILL_LITERAL_UTF8 = 8;        // parsed in a UTF-8 locale: "." matches only
                                                // valid characters

// True with *literal filled when `expression` is such a literal one in the current character
// type locale (in a multibyte locale other than UTF-8, never; in UTF-8, only when the text is
// valid UTF-8).  killLiteralMatch then answers exactly as the library's search would.
[[nodiscard]] bool killLiteralParse(std::string_view expression, KillLiteral* literal);
// True when the literal expression finds a match in `text` (no NUL bytes).
bool killLiteralMatch(const KillLiteral& literal, std::string_view text);

// Bounds of the cache of compiled expressions: how many are kept, and how many bytes of text one
// may read before it is compiled afresh (which drops the automaton states it built).
constexpr size_t KILL_REGEX_CACHE_SIZE = 16;
constexpr size_t KILL_REGEX_RECYCLE_BYTES = 1 << 20;

// Compiles `expression` into the cache: null, or the library's error text (static) when it is
// invalid.
const char* killRegexCompile(const std::string& expression);
// True when `expression` finds a match in `text`, compiling it (into the cache) when it is not
// there; false when it does not compile.
bool killRegexMatch(const std::string& expression, std::string_view text);
// The number of compiled expressions alive (at most KILL_REGEX_CACHE_SIZE).
size_t killRegexCompiledCount();
// Frees every compiled expression (they depend on the locale they were compiled in); for test
// fixtures and after a change of locale.
void killRegexCacheReset();
