#include "newsrc/rcparse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t NPOS = std::string_view::npos;
constexpr std::string_view OPTIONS_PREFIX = "options ";

bool rcIsBlank(char c) { return c == ' ' || c == '\t'; }
bool rcIsNameChar(char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\0'; }
bool rcIsSeparator(char c) { return c == ':' || c == '!'; }
bool rcIsDigit(char c) { return c >= '0' && c <= '9'; }
bool rcIsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Finds the run of name characters around `pos` and its last separator, reusing the previous
// search when `pos` lies in the same run (a run of letters skipped one by one stays linear).
void rcRunAt(RcScanner* s, std::size_t pos) {
  if (s->runStart != NPOS && pos >= s->runStart && pos < s->runEnd) return;
  std::string_view in = s->input;
  std::size_t end = pos;
  while (end < in.size() && rcIsNameChar(in[end])) ++end;
  std::size_t lastSep = NPOS;
  for (std::size_t j = end; j > pos; --j) {
    if (rcIsSeparator(in[j - 1])) {
      lastSep = j - 1;
      break;
    }
  }
  s->runStart = pos;
  s->runEnd = end;
  s->runLastSep = lastSep;
}

// Length of the group name rule match at `pos` (separator included), 0 when there is none.
// `minBefore` is the number of characters the rule needs before the separator.
std::size_t rcNameMatch(RcScanner* s, std::size_t pos, std::size_t minBefore) {
  rcRunAt(s, pos);
  if (s->runLastSep == NPOS || s->runLastSep < pos + minBefore) return 0;
  return s->runLastSep - pos + 1;
}

// Applies the scanner limits to one match; false (with the message set) when it breaks them.
bool rcWithinLimits(RcScanner* s, std::size_t lookahead, std::size_t length) {
  if (lookahead >= RC_LOOKAHEAD_MAX) {
    s->fatal = "input buffer overflow, can't enlarge buffer because scanner uses REJECT";
    return false;
  }
  if (length >= RC_TOKEN_MAX) {
    s->fatal = "token too large, exceeds YYLMAX";
    return false;
  }
  return true;
}

// Converts a digit string; false when its value does not fit a long.
bool rcNumberValue(std::string_view digits, long* value) {
  long n = 0;
  for (char c : digits) {
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n)) return false;
  }
  *value = n;
  return true;
}

// The candidate matches at a non-blank, non-newline character.
struct RcMatch {
  std::size_t length = 1;  // rules 3, 4, 5 and 11 match one character
  std::size_t lookahead = 1;
  int rule = 11;
};

RcMatch rcLongestMatch(RcScanner* s) {
  std::string_view in = s->input;
  std::size_t pos = s->pos;
  char c = in[pos];
  RcMatch m;
  if (c == '-' || c == ',' || rcIsSeparator(c)) m.rule = 3;  // a one-character token
  if (rcIsDigit(c)) {
    std::size_t end = pos;
    while (end < in.size() && rcIsDigit(in[end])) ++end;
    m = RcMatch{end - pos, end - pos, 6};
  }
  bool nameRule7 = rcIsLetter(c);
  bool nameRule8 = s->atLineStart && rcIsNameChar(c);
  if (nameRule7 || nameRule8) {
    // At line start any name character may begin a name (rule 8, which covers rule 7);
    // elsewhere only a letter followed by at least one more character.
    std::size_t len = rcNameMatch(s, pos, nameRule8 ? 1 : 2);
    std::size_t run = s->runEnd - pos;
    if (run > m.lookahead) m.lookahead = run;
    if (len > m.length) {
      m.length = len;
      m.rule = 7;
    }
  }
  if (s->atLineStart && in.substr(pos, OPTIONS_PREFIX.size()) == OPTIONS_PREFIX) {
    std::size_t nl = in.find('\n', pos + OPTIONS_PREFIX.size());
    std::size_t span = (nl == NPOS ? in.size() : nl + 1) - pos;
    if (span > m.lookahead) m.lookahead = span;
    if (nl != NPOS) {
      m.length = span;
      m.rule = 10;
    }
  }
  return m;
}

}  // namespace

void rcScanInit(RcScanner* scanner, std::string_view text, std::optional<std::string>* options) {
  *scanner = RcScanner{};
  scanner->input = text;
  scanner->options = options;
}

int rcLex(RcScanner* s, RcTokenValue* value) {
  std::string_view in = s->input;
  while (s->pos < in.size()) {
    std::size_t pos = s->pos;
    char c = in[pos];
    if (s->atLineStart) {
      // A blank line (only blanks and tabs) is skipped whole; it still counts as a line.
      std::size_t k = pos;
      while (k < in.size() && rcIsBlank(in[k])) ++k;
      if (k < in.size() && in[k] == '\n') {
        if (!rcWithinLimits(s, k + 1 - pos, k + 1 - pos)) return -1;
        s->pos = k + 1;
        ++s->line;
        continue;
      }
      if (rcIsBlank(c)) {
        if (!rcWithinLimits(s, k - pos, 1)) return -1;
        s->pos = pos + 1;
        s->atLineStart = false;
        continue;
      }
    }
    if (c == '\n') {
      s->pos = pos + 1;
      ++s->line;
      s->atLineStart = true;
      return EOL;
    }
    if (rcIsBlank(c)) {
      s->pos = pos + 1;
      continue;
    }
    // Inside a line a digit, '-', ',', ':' or '!' can only start its own token (names there
    // begin with a letter): the common tokens of read lists take this short way.
    if (!s->atLineStart) {
      if (rcIsDigit(c)) {
        std::size_t end = pos;
        while (end < in.size() && rcIsDigit(in[end])) ++end;
        if (!rcWithinLimits(s, end - pos, end - pos)) return -1;
        s->pos = end;
        return rcNumberValue(in.substr(pos, end - pos), &value->number) ? NUMBER : BADNUMBER;
      }
      if (c == '-' || c == ',' || rcIsSeparator(c)) {
        s->pos = pos + 1;
        if (c == '-') return DASH;
        if (c == ',') return COMMA;
        value->separator = c;
        return SEPARATOR;
      }
    }
    RcMatch m = rcLongestMatch(s);
    if (!rcWithinLimits(s, m.lookahead, m.length)) return -1;
    s->atLineStart = false;
    switch (m.rule) {
      case 3:
        s->pos = pos + 1;
        if (c == '-') return DASH;
        if (c == ',') return COMMA;
        value->separator = c;
        return SEPARATOR;
      case 6:
        s->pos = pos + m.length;
        return rcNumberValue(in.substr(pos, m.length), &value->number) ? NUMBER : BADNUMBER;
      case 7:
        // The separator that ends the name is given back and scanned next.
        value->name = in.substr(pos, m.length - 1);
        s->pos = pos + m.length - 1;
        return NAME;
      case 10:
        if (s->options) *s->options = std::string(in.substr(pos, m.length - 1));
        s->pos = pos + m.length;
        ++s->line;
        s->atLineStart = true;
        continue;
      default:
        s->pos = pos + 1;
        continue;
    }
  }
  return 0;
}

namespace {

// Parser states within one line.
enum RcState {
  RC_LINE,      // at the start of a line: NAME (or the end of the input)
  RC_NAMED,     // after NAME: SEPARATOR
  RC_SEPARATED, // after SEPARATOR: NUMBER or EOL
  RC_NUMBER,    // after a NUMBER: DASH, COMMA or EOL
  RC_DASH,      // after NUMBER DASH: NUMBER
  RC_RANGE,     // after a complete range: COMMA or EOL
  RC_COMMA,     // after COMMA: NUMBER
  RC_ERROR,     // after a syntax error: everything up to the EOL is discarded
};

// The state a token leads to from `state`, or RC_ERROR when the grammar has no move for it.
// The one-token actions (collecting the name, the separator and the ranges) are done here.
RcState rcShift(RcState state, int token, const RcTokenValue& v, std::string_view* name,
                char* separator, std::vector<RcRange>* ranges) {
  switch (state) {
    case RC_LINE:
      if (token != NAME) return RC_ERROR;
      *name = v.name;
      ranges->clear();
      return RC_NAMED;
    case RC_NAMED:
      if (token != SEPARATOR) return RC_ERROR;
      *separator = v.separator;
      return RC_SEPARATED;
    case RC_SEPARATED:
    case RC_COMMA:
      if (token != NUMBER) return RC_ERROR;
      ranges->push_back(RcRange{1, v.number, 0});
      return RC_NUMBER;
    case RC_NUMBER:
      if (token == DASH) return RC_DASH;
      if (token == COMMA) return RC_COMMA;
      return RC_ERROR;
    case RC_DASH:
      if (token != NUMBER) return RC_ERROR;
      ranges->back().kind = 2;
      ranges->back().high = v.number;
      return RC_RANGE;
    case RC_RANGE:
      return token == COMMA ? RC_COMMA : RC_ERROR;
    case RC_ERROR:
      return RC_ERROR;
  }
  return RC_ERROR;
}

}  // namespace

namespace {

// Longest line the whole-line fast path takes; longer ones go through the scanner, which keeps
// the limits (a line this short is far from every one of them).
constexpr std::size_t RC_FAST_LINE_MAX = 4096;
// Longest digit string the fast path converts: 18 digits never overflow a long.
constexpr std::size_t RC_FAST_DIGITS_MAX = 18;

// Reads the read list of a plain group line, from just after its separator up to and including
// the newline: digits, '-', ',', blanks and tabs only (and carriage returns, which the scanner
// skips as it skips any stray character there), forming `range (, range)*` or nothing.
// Returns the position after the newline, or NPOS for anything else (the scanner then decides:
// other characters may be skipped or make the line bad, a list may be malformed, a number may
// be too large).
std::size_t rcFastReadList(std::string_view in, std::size_t p, std::vector<RcRange>* ranges) {
  enum { AFTER_SEPARATOR, AFTER_LOW, AFTER_DASH, AFTER_RANGE, AFTER_COMMA } state = AFTER_SEPARATOR;
  while (p < in.size()) {
    char c = in[p];
    if (rcIsBlank(c) || c == '\r') {
      ++p;
    } else if (rcIsDigit(c)) {
      if (state == AFTER_LOW || state == AFTER_RANGE) return NPOS;
      std::size_t end = p;
      while (end < in.size() && rcIsDigit(in[end])) ++end;
      if (end - p > RC_FAST_DIGITS_MAX) return NPOS;
      long n = 0;
      for (; p < end; ++p) n = n * 10 + (in[p] - '0');
      if (state == AFTER_DASH) {
        ranges->back().kind = 2;
        ranges->back().high = n;
        state = AFTER_RANGE;
      } else {
        ranges->push_back(RcRange{1, n, 0});
        state = AFTER_LOW;
      }
    } else if (c == '-') {
      if (state != AFTER_LOW) return NPOS;
      state = AFTER_DASH;
      ++p;
    } else if (c == ',') {
      if (state != AFTER_LOW && state != AFTER_RANGE) return NPOS;
      state = AFTER_COMMA;
      ++p;
    } else if (c == '\n') {
      bool complete = state == AFTER_SEPARATOR || state == AFTER_LOW || state == AFTER_RANGE;
      return complete ? p + 1 : NPOS;
    } else {
      return NPOS;
    }
  }
  return NPOS;  // no newline: the last line is the scanner's to judge
}

// The common line "comp.lang.misc: 1-143,147" read in one pass, with the same result as its
// tokens through the scanner and the grammar: a letter first (so neither the blank-line nor the
// digit rules apply) and not "options ", the name up to the last ':' or '!' of its run of
// non-blank characters (the longest match), then a well-formed read list and the newline.
// False, with nothing consumed, for any other line.
bool rcFastLine(RcScanner* s, std::string_view* name, char* separator,
                std::vector<RcRange>* ranges) {
  std::string_view in = s->input;
  std::size_t pos = s->pos;
  if (!rcIsLetter(in[pos]) || in.substr(pos, OPTIONS_PREFIX.size()) == OPTIONS_PREFIX) return false;
  std::size_t limit = std::min(in.size(), pos + RC_FAST_LINE_MAX);
  std::size_t end = pos;
  while (end < limit && rcIsNameChar(in[end])) ++end;
  if (end == limit) return false;
  std::size_t sep = end;
  while (sep > pos && !rcIsSeparator(in[sep - 1])) --sep;
  if (sep == pos) return false;
  --sep;  // the separator itself
  ranges->clear();
  std::size_t next = rcFastReadList(in.substr(0, limit), sep + 1, ranges);
  if (next == NPOS) return false;
  *name = in.substr(pos, sep - pos);
  *separator = in[sep];
  s->pos = next;
  ++s->line;
  s->atLineStart = true;
  return true;
}

// Plain group lines read by the fast path and held back so that `upcoming` can announce them
// before they are handed on (see RcParseActions); a ring of RC_LINES_AHEAD lines.
struct RcLinesAhead {
  struct Line {
    std::string_view name;
    char separator = 0;
    std::vector<RcRange> ranges;
  };
  Line lines[RC_LINES_AHEAD];
  std::size_t first = 0;
  std::size_t count = 0;

  Line& next() { return lines[(first + count) % RC_LINES_AHEAD]; }

  void handOnFirst(const RcParseActions& actions) {
    Line& line = lines[first];
    if (actions.groupLine)
      actions.groupLine(actions.context, line.name, line.separator, line.ranges.data(),
                        line.ranges.size());
    first = (first + 1) % RC_LINES_AHEAD;
    --count;
  }

  void handOnAll(const RcParseActions& actions) {
    while (count) handOnFirst(actions);
  }
};

int rcParseLines(std::string_view text, const RcParseActions& actions,
                 std::optional<std::string>* options, std::string* fatal, bool fastLines) {
  RcScanner scanner;
  rcScanInit(&scanner, text, options);
  RcState state = RC_LINE;
  bool anyLine = false;
  std::string_view name;
  char separator = 0;
  std::vector<RcRange> ranges;
  RcLinesAhead ahead;
  // Without `upcoming` there is nothing to hold lines back for.
  std::size_t holdBack = actions.upcoming ? RC_LINES_AHEAD : 1;
  for (;;) {
    if (fastLines && state == RC_LINE && scanner.atLineStart && scanner.pos < text.size()) {
      RcLinesAhead::Line& line = ahead.next();
      if (rcFastLine(&scanner, &line.name, &line.separator, &line.ranges)) {
        if (actions.upcoming) actions.upcoming(actions.context, line.name);
        if (++ahead.count == holdBack) ahead.handOnFirst(actions);
        anyLine = true;
        continue;
      }
    }
    // Every line read so far is handed on before the scanner goes further.
    ahead.handOnAll(actions);
    RcTokenValue v;
    int token = rcLex(&scanner, &v);
    if (token < 0) {
      if (fatal) *fatal = scanner.fatal;
      return RC_PARSE_FATAL;
    }
    if (token == 0) {
      // The input may end only between lines, after at least one line; an end met while
      // recovering from an error also fails.
      return state == RC_LINE && anyLine ? RC_PARSE_OK : RC_PARSE_FAILED;
    }
    if (token == EOL) {
      if (state == RC_SEPARATED || state == RC_NUMBER || state == RC_RANGE) {
        if (actions.groupLine)
          actions.groupLine(actions.context, name, separator, ranges.data(), ranges.size());
      } else {
        // A syntax error at this EOL, or the end of a line being discarded: the error rule
        // reduces here and reports the line just finished.
        if (actions.badLine) actions.badLine(actions.context, scanner.line - 1);
      }
      anyLine = true;
      state = RC_LINE;
      continue;
    }
    state = rcShift(state, token, v, &name, &separator, &ranges);
  }
}

}  // namespace

int rcParse(std::string_view text, const RcParseActions& actions,
            std::optional<std::string>* options, std::string* fatal) {
  return rcParseLines(text, actions, options, fatal, true);
}

int rcParseByTokens(std::string_view text, const RcParseActions& actions,
                    std::optional<std::string>* options, std::string* fatal) {
  return rcParseLines(text, actions, options, fatal, false);
}

