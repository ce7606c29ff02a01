#pragma once

// The .newsrc language.  One line per group: a name, ':' (subscribed) or '!' (unsubscribed)
// and a list of read article numbers and ranges; an "options " line is kept verbatim.
//
// The scanner is a longest-match scanner with rules anchored at line start; the parser accepts
// the grammar
//     newsrc  -> lines
//     lines   -> line | lines line
//     line    -> NAME SEPARATOR artlist EOL | NAME SEPARATOR EOL | error EOL
//     artlist -> range | artlist COMMA range
//     range   -> NUMBER | NUMBER DASH NUMBER
// and recovers from a syntax error by discarding the rest of the line, as an LALR(1) parser with
// that one error rule does.  Both work on text in memory; yyparse() reads the open .newsrc
// stream into memory and runs them with the actions that fill the group table.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Token codes.  BADNUMBER is a digit string whose value does not fit an article number; no
// rule accepts it, so the line it is on becomes a bad line.
enum RcTokenCode {
  NAME = 257,
  SEPARATOR = 258,
  NUMBER = 259,
  EOL = 260,
  DASH = 261,
  COMMA = 262,
  BADNUMBER = 263,
};

// Limits of the scanner: a single token of RC_TOKEN_MAX characters or more, or a token whose
// longest-match search needs RC_LOOKAHEAD_MAX characters or more, is a fatal input error.
constexpr std::size_t RC_TOKEN_MAX = 8192;
constexpr std::size_t RC_LOOKAHEAD_MAX = 16384;

// Scanner state over one text.  `line` starts at 1 and counts every newline consumed (those of
// skipped blank lines and of the options line included).  `options` receives each options line
// without its newline, replacing an earlier one.  `fatal` is set when rcLex returns -1.
struct RcScanner {
  std::string_view input;
  std::size_t pos = 0;
  int line = 1;
  bool atLineStart = true;
  std::optional<std::string>* options = nullptr;
  std::string fatal;
  // The run of non-blank characters last examined for a group name, and its last separator
  // (npos when it has none); lets later positions in the same run reuse the search.
  std::size_t runStart = std::string_view::npos;
  std::size_t runEnd = 0;
  std::size_t runLastSep = std::string_view::npos;
};

// Value of the token last returned: the NAME (a view into the input), the SEPARATOR character,
// the NUMBER.
struct RcTokenValue {
  std::string_view name;
  char separator = 0;
  long number = 0;
};

// Starts a scanner over `text`; options lines go to `*options` (may be null: dropped).
void rcScanInit(RcScanner* scanner, std::string_view text, std::optional<std::string>* options);

// Returns the next token code and fills `*value`; 0 at end of input; -1 on a fatal input error
// ("token too large, exceeds YYLMAX" or "input buffer overflow, can't enlarge buffer because
// scanner uses REJECT" in scanner->fatal).
[[nodiscard]] int rcLex(RcScanner* scanner, RcTokenValue* value);

// One element of a read list, in the order written: kind 1 is the single article `low`, kind 2
// the range `low`-`high` (not reordered: a backwards range stays backwards).
struct RcRange {
  int kind;
  long low;
  long high;
};

// What the parser does with each complete line.  `groupLine` gets the name, ':' or '!', and
// the read list (count 0 for a line without one); the views are valid during the call only.
// `badLine` gets the number of a line that was discarded after a syntax error.
// `upcoming`, when given, is told the name of a group line some lines before that line is handed
// to `groupLine` (at most RC_LINES_AHEAD lines before, in the same order; not every line is
// announced), so that the actions can prepare for it, e.g. fetch what they will need into the
// cache.  The parser holds such lines back meanwhile; the order of all calls of `groupLine` and
// `badLine` is the order of the lines.
struct RcParseActions {
  void (*groupLine)(void* context, std::string_view name, char separator, const RcRange* ranges,
                    std::size_t count) = nullptr;
  void (*badLine)(void* context, int lineNumber) = nullptr;
  void* context = nullptr;
  void (*upcoming)(void* context, std::string_view name) = nullptr;
};

// How many lines ahead of their hand-over `upcoming` may announce them.
constexpr std::size_t RC_LINES_AHEAD = 8;

// Results of rcParse.
enum RcParseResult {
  RC_PARSE_OK = 0,      // the whole text was read
  RC_PARSE_FAILED = 1,  // the text cannot be parsed to its end (no line at all, or the last
                        // line is bad or incomplete and lacks its newline)
  RC_PARSE_FATAL = 2,   // the scanner met a fatal input error; the message is in *fatal
};

// Parses `text`, calling the actions line by line in file order.  Options lines go to
// `*options` (may be null).  `fatal` may be null.
[[nodiscard]] int rcParse(std::string_view text, const RcParseActions& actions,
                          std::optional<std::string>* options, std::string* fatal);

// The same parse with every line taken token by token through rcLex.  rcParse reads the common
// plain group line in one pass instead; this is the reference its results are checked against.
[[nodiscard]] int rcParseByTokens(std::string_view text, const RcParseActions& actions,
                                  std::optional<std::string>* options, std::string* fatal);
