#include "reading/getdate2.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------------
// Saturating arithmetic.  Every value lives in [-INT64_MAX, INT64_MAX], so negation is safe.

constexpr int64_t GETDATE_MAX = std::numeric_limits<int64_t>::max();

// INT64_MIN can come out of an addition without any overflow, so it is raised by one here to keep
// the symmetric range that satNeg depends on.
int64_t getdateClamp(bool overflowed, bool negative, int64_t value) {
  if (overflowed) return negative ? -GETDATE_MAX : GETDATE_MAX;
  return value < -GETDATE_MAX ? -GETDATE_MAX : value;
}

int64_t satAdd(int64_t a, int64_t b) {
  int64_t r;
  // A sum can overflow only when both operands have the same sign, so the sign of `a` alone tells
  // which end to clamp to.
  bool over = __builtin_add_overflow(a, b, &r);
  return getdateClamp(over, a < 0, r);
}

int64_t satMul(int64_t a, int64_t b) {
  int64_t r;
  bool over = __builtin_mul_overflow(a, b, &r);
  return getdateClamp(over, (a < 0) != (b < 0), r);
}

int64_t satNeg(int64_t a) { return -a; }

// ---------------------------------------------------------------------------------------------
// Tokens.  Single characters (':', '/', ',' and any stray one) are their own codes; 0 ends.

enum GetdateToken {
  // Named tokens start at 257, above any unsigned char, so a single character used as its own code
  // cannot collide with them.
  tEND = 0,
  tAGO = 257,
  tDAY,
  tDAYZONE,
  tID,
  tMERIDIAN,
  tMINUTE_UNIT,
  tMONTH,
  tMONTH_UNIT,
  tSEC_UNIT,
  tSNUMBER,
  tUNUMBER,
  tZONE,
  tDST,
};

enum GetdateMeridian { MERam = 0, MERpm = 1, MER24 = 2 };
// DSTmaybe leaves the choice to the local time rules in Convert; a zone name or a numeric offset
// settles it as on or off.
enum GetdateDSTMode { DSTon = 0, DSToff = 1, DSTmaybe = 2 };

struct GetdateLexeme {
  int type = tEND;
  int64_t value = 0;
};

// The meaning of `value` depends on `type`: a month from 1, a weekday from 0 for Sunday, a
// multiplier in minutes or months, an ordinal, or minutes west for a zone.
struct GetdateWord {
  const char* name;
  int type;
  int64_t value;
};

constexpr int64_t HOUR(int64_t h) { return h * 60; }

// Three-letter forms need no entry, because getdateMonthDay matches them as prefixes. Other short
// forms such as "sept" or "thurs" must be listed. Names are lower case, as LookupWord lowers the
// word first.
const GetdateWord MonthDayTable[] = {
    {"january", tMONTH, 1},     {"february", tMONTH, 2}, {"march", tMONTH, 3},
    {"april", tMONTH, 4},       {"may", tMONTH, 5},      {"june", tMONTH, 6},
    {"july", tMONTH, 7},        {"august", tMONTH, 8},   {"september", tMONTH, 9},
    {"sept", tMONTH, 9},        {"october", tMONTH, 10}, {"november", tMONTH, 11},
    {"december", tMONTH, 12},   {"sunday", tDAY, 0},     {"monday", tDAY, 1},
    {"tuesday", tDAY, 2},       {"tues", tDAY, 2},       {"wednesday", tDAY, 3},
    {"wednes", tDAY, 3},        {"thursday", tDAY, 4},   {"thur", tDAY, 4},
    {"thurs", tDAY, 4},         {"friday", tDAY, 5},     {"saturday", tDAY, 6},
};

// Singular forms only; getdateUnit strips a plural "s". Years are held as 12 months, since neither
// has a fixed length in seconds.
const GetdateWord UnitsTable[] = {
    {"year", tMONTH_UNIT, 12},       {"month", tMONTH_UNIT, 1},
    {"fortnight", tMINUTE_UNIT, 14 * 24 * 60}, {"week", tMINUTE_UNIT, 7 * 24 * 60},
    {"day", tMINUTE_UNIT, 1 * 24 * 60},        {"hour", tMINUTE_UNIT, 60},
    {"minute", tMINUTE_UNIT, 1},     {"min", tMINUTE_UNIT, 1},
    {"second", tSEC_UNIT, 1},        {"sec", tSEC_UNIT, 1},
};

// Ordinals come out as tUNUMBER, so that token can carry -1 for "last". "second" is missing here
// because UnitsTable already claims it as a unit of time.
const GetdateWord OtherTable[] = {
    {"tomorrow", tMINUTE_UNIT, 1 * 24 * 60}, {"yesterday", tMINUTE_UNIT, -1 * 24 * 60},
    {"today", tMINUTE_UNIT, 0}, {"now", tMINUTE_UNIT, 0},  {"last", tUNUMBER, -1},
    {"this", tMINUTE_UNIT, 0},  {"next", tUNUMBER, 2},     {"first", tUNUMBER, 1},
    {"third", tUNUMBER, 3},     {"fourth", tUNUMBER, 4},   {"fifth", tUNUMBER, 5},
    {"sixth", tUNUMBER, 6},     {"seventh", tUNUMBER, 7},  {"eighth", tUNUMBER, 8},
    {"ninth", tUNUMBER, 9},     {"tenth", tUNUMBER, 10},   {"eleventh", tUNUMBER, 11},
    {"twelfth", tUNUMBER, 12},  {"ago", tAGO, 1},
};

// Minutes west of GMT.
const GetdateWord TimezoneTable[] = {
    {"local", tZONE, HOUR(0)},     {"undefined", tZONE, HOUR(0)}, {"gmt", tZONE, HOUR(0)},
    {"ut", tZONE, HOUR(0)},        {"utc", tZONE, HOUR(0)},       {"wet", tZONE, HOUR(0)},
    {"bst", tDAYZONE, HOUR(0)},    {"wat", tZONE, HOUR(1)},       {"at", tZONE, HOUR(2)},
    {"nft", tZONE, HOUR(3) + 30},  {"nst", tZONE, HOUR(3) + 30},  {"ndt", tDAYZONE, HOUR(3) + 30},
    {"ast", tZONE, HOUR(4)},       {"adt", tDAYZONE, HOUR(4)},    {"est", tZONE, HOUR(5)},
    {"edt", tDAYZONE, HOUR(5)},    {"cst", tZONE, HOUR(6)},       {"cdt", tDAYZONE, HOUR(6)},
    {"mst", tZONE, HOUR(7)},       {"mdt", tDAYZONE, HOUR(7)},    {"pst", tZONE, HOUR(8)},
    {"pdt", tDAYZONE, HOUR(8)},    {"yst", tZONE, HOUR(9)},       {"ydt", tDAYZONE, HOUR(9)},
    {"hst", tZONE, HOUR(10)},      {"hdt", tDAYZONE, HOUR(10)},   {"cat", tZONE, HOUR(10)},
    {"ahst", tZONE, HOUR(10)},     {"nt", tZONE, HOUR(11)},       {"idlw", tZONE, HOUR(12)},
    {"cet", tZONE, -HOUR(1)},      {"mez", tZONE, -HOUR(1)},      {"ced", tDAYZONE, -HOUR(1)},
    {"met", tZONE, -HOUR(1)},      {"mewt", tZONE, -HOUR(1)},     {"mest", tDAYZONE, -HOUR(1)},
    {"swt", tZONE, -HOUR(1)},      {"sst", tDAYZONE, -HOUR(1)},   {"fwt", tZONE, -HOUR(1)},
    {"fst", tDAYZONE, -HOUR(1)},   {"eet", tZONE, -HOUR(2)},      {"bt", tZONE, -HOUR(3)},
    {"it", tZONE, -(HOUR(3) + 30)}, {"zp4", tZONE, -HOUR(4)},     {"zp5", tZONE, -HOUR(5)},
    {"ist", tZONE, -(HOUR(5) + 30)}, {"zp6", tZONE, -HOUR(6)},    {"wast", tZONE, -HOUR(7)},
    {"wadt", tDAYZONE, -HOUR(7)},  {"jt", tZONE, -(HOUR(7) + 30)}, {"wst", tZONE, -HOUR(8)},
    {"cct", tZONE, -HOUR(8)},      {"jst", tZONE, -HOUR(9)},      {"kst", tZONE, -HOUR(9)},
    {"cast", tZONE, -(HOUR(9) + 30)}, {"cadt", tDAYZONE, -(HOUR(9) + 30)},
    {"east", tZONE, -HOUR(10)},    {"eadt", tDAYZONE, -HOUR(10)}, {"gst", tZONE, -HOUR(10)},
    {"kdt", tZONE, -HOUR(10)},     {"nzt", tZONE, -HOUR(12)},     {"nzst", tZONE, -HOUR(12)},
    {"nzdt", tDAYZONE, -HOUR(12)}, {"idle", tZONE, -HOUR(12)},
};

// Single letters: a..i and k..m west, n..y east, z GMT; there is no j.
int64_t getdateMilitaryZone(char letter, bool* found) {
  *found = true;
  // 'e' gives 5 * 60 = 300, the same as "est". The next range restarts at 10 because j is left
  // out, so 'k' gives 600.
  if (letter >= 'a' && letter <= 'i') return HOUR(letter - 'a' + 1);
  if (letter >= 'k' && letter <= 'm') return HOUR(letter - 'k' + 10);
  if (letter >= 'n' && letter <= 'y') return -HOUR(letter - 'n' + 1);
  if (letter == 'z') return 0;
  *found = false;
  // The zero means nothing here; `found` is what tells this apart from the real zero of 'z'.
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Parser state, fresh for every call.

struct GetdateState {
  // A view, not a copy: the caller's text must stay alive until the parse is over.
  std::string_view yyInput;
  size_t pos = 0;
  int64_t yyYear = 0, yyMonth = 0, yyDay = 0;
  // Time fields start at zero, so a date without a time means midnight.
  int64_t yyHour = 0, yyMinutes = 0, yySeconds = 0;
  int64_t yyMeridian = MER24;
  int64_t yyTimezone = 0;
  int64_t yyDSTmode = DSTmaybe;
  int64_t yyDayOrdinal = 0, yyDayNumber = 0;
  // Months are summed apart from seconds because their length depends on the date they are applied
  // to.
  int64_t yyRelSeconds = 0, yyRelMonth = 0;
  // How many items of each kind were read. get_date_at refuses more than one time, zone, date or
  // weekday, while relative items may repeat and add up.
  int64_t yyHaveDate = 0, yyHaveDay = 0, yyHaveRel = 0, yyHaveTime = 0, yyHaveZone = 0;
};

bool getdateIsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool getdateIsDigit(char c) { return c >= '0' && c <= '9'; }
bool getdateIsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char getdateLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The character at the input position; NUL past the end.
char getdatePeek(const GetdateState& st, size_t ahead = 0) {
  // The NUL returned past the end is also what the lexer takes as the end of input, so a NUL
  // inside the text ends it too.
  size_t at = st.pos + ahead;
  return at < st.yyInput.size() ? st.yyInput[at] : '\0';
}

const GetdateWord* getdateFind(const GetdateWord* begin, const GetdateWord* end,
                               const char* word) {
  for (const GetdateWord* w = begin; w != end; ++w)
    if (std::strcmp(word, w->name) == 0) return w;
  return nullptr;
}

template <size_t N>
const GetdateWord* getdateFind(const GetdateWord (&table)[N], const char* word) {
  return getdateFind(table, table + N, word);
}

GetdateLexeme getdateWordToken(const GetdateWord* w) { return {w->type, w->value}; }

const GetdateWord* getdateMonthDay(const char* word, bool abbrev) {
  for (const GetdateWord& w : MonthDayTable) {
    // With `abbrev` set the word is exactly three characters long, so "feb" matches the start of
    // "february"; otherwise the whole name must agree.
    if (abbrev ? std::strncmp(word, w.name, 3) == 0 : std::strcmp(word, w.name) == 0)
      return &w;
  }
  return nullptr;
}

const GetdateWord* getdateUnit(char* word) {
  if (const GetdateWord* w = getdateFind(UnitsTable, word)) return w;
  // The word must not be empty, or this index would wrap. getdateWord guarantees that by starting
  // at a letter. A lone "s" becomes an empty string here, matches nothing and is restored, then
  // ends up as a military zone.
  size_t last = std::strlen(word) - 1;
  if (word[last] != 's') return nullptr;
  word[last] = '\0';
  const GetdateWord* w = getdateFind(UnitsTable, word);
  word[last] = 's';  // "this" is looked up again below
  return w;
}

// Classifies one word of letters and periods (already cut to 19 characters).
GetdateLexeme LookupWord(char* word) {
  for (char* p = word; *p; ++p) *p = getdateLower(*p);
  if (std::strcmp(word, "am") == 0 || std::strcmp(word, "a.m.") == 0) return {tMERIDIAN, MERam};
  if (std::strcmp(word, "pm") == 0 || std::strcmp(word, "p.m.") == 0) return {tMERIDIAN, MERpm};

  size_t len = std::strlen(word);
  // "feb" and "feb." both count as abbreviations. The period is cut for good, so the zone lookup
  // below also sees "est." as "est".
  bool abbrev = len == 3 || (len == 4 && word[3] == '.');
  if (len == 4 && word[3] == '.') word[3] = '\0';
  if (const GetdateWord* w = getdateMonthDay(word, abbrev)) return getdateWordToken(w);
  if (const GetdateWord* w = getdateFind(TimezoneTable, word)) return getdateWordToken(w);
  if (std::strcmp(word, "dst") == 0) return {tDST, 0};
  if (const GetdateWord* w = getdateUnit(word)) return getdateWordToken(w);
  if (const GetdateWord* w = getdateFind(OtherTable, word)) return getdateWordToken(w);
  // Single letters are tried after the tables, and `found` is needed because zone z is a valid
  // zero.
  if (word[0] != '\0' && word[1] == '\0') {
    bool found;
    int64_t zone = getdateMilitaryZone(word[0], &found);
    if (found) return {tZONE, zone};
  }
  // Last attempt: squeeze out the periods in place, so "g.m.t." becomes "gmt". `out` cannot
  // overtake `in`, so no unread character is overwritten.
  char* out = word;
  bool removed = false;
  for (char* in = word; *in; ++in) {
    if (*in == '.')
      removed = true;
    else
      *out++ = *in;
  }
  *out = '\0';
  // Without a removed period the word is unchanged and the zone table has already missed it.
  if (removed)
    if (const GetdateWord* w = getdateFind(TimezoneTable, word)) return getdateWordToken(w);
  // No grammar rule accepts tID, so one unknown word makes the whole text unparsable.
  return {tID, 0};
}

// A `sign` of 0 means none was written and gives tUNUMBER. With a sign the token is tSNUMBER even
// for "+", since the grammar treats signed numbers as offsets, counts or dashed date parts.
GetdateLexeme getdateNumber(GetdateState& st, int sign) {
  int64_t value = 0;
  while (getdateIsDigit(getdatePeek(st))) {
    // A digit string too long for 64 bits sticks at GETDATE_MAX instead of wrapping to a plausible
    // small number.
    value = satAdd(satMul(value, 10), getdatePeek(st) - '0');
    ++st.pos;
  }
  if (sign == 0) return {tUNUMBER, value};
  return {tSNUMBER, sign < 0 ? satNeg(value) : value};
}

GetdateLexeme getdateWord(GetdateState& st) {
  char buff[20];
  size_t n = 0;
  for (char c = getdatePeek(st); getdateIsAlpha(c) || c == '.'; c = getdatePeek(st)) {
    // Characters past the 19th are dropped but still consumed; otherwise the tail of a long word
    // would be read as a word of its own.
    if (n < sizeof buff - 1) buff[n++] = c;
    ++st.pos;
  }
  buff[n] = '\0';
  return LookupWord(buff);
}

// Skips a parenthesised comment, nesting; false when the text ends inside it.
bool getdateSkipComment(GetdateState& st) {
  // Must be called with the position on the opening parenthesis: the do-while reads it first and
  // brings the depth to 1, which keeps the loop going.
  int depth = 0;
  do {
    char c = getdatePeek(st);
    if (c == '\0') return false;
    ++st.pos;
    if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
  } while (depth > 0);
  return true;
}

GetdateLexeme getdate_yylex(GetdateState& st) {
  for (;;) {
    while (getdateIsSpace(getdatePeek(st))) ++st.pos;
    char c = getdatePeek(st);
    if (getdateIsDigit(c)) return getdateNumber(st, 0);
    if (c == '-' || c == '+') {
      ++st.pos;
      if (getdateIsDigit(getdatePeek(st))) return getdateNumber(st, c == '-' ? -1 : 1);
      // A sign with no digit behind it is dropped. In "14-Feb-1994" the first dash vanishes this
      // way, while the second makes -1994, which getdateDayMonth turns back into a year.
      continue;
    }
    if (getdateIsAlpha(c)) return getdateWord(st);
    if (c == '(') {
      // An unclosed comment swallows the rest of the text; the items before it still count.
      if (!getdateSkipComment(st)) return {tEND, 0};
      continue;
    }
    if (c == '\0') return {tEND, 0};
    ++st.pos;
    // The cast keeps bytes above 127 positive, within 128 to 255 and so below the named tokens.
    return {static_cast<unsigned char>(c), 0};
  }
}

// ---------------------------------------------------------------------------------------------
// The grammar, as a deterministic parser with one token of lookahead.  Where the LALR(1) tables
// have a shift/reduce conflict (a signed number after a time or after a lone number, a number
// after a zone or after "day month"), the shift is taken, as yacc does.

struct GetdateParser {
  // The state belongs to getdateParse's caller and receives the results directly. Nothing is
  // rolled back on a syntax error, so after a failure its fields must not be used.
  GetdateState& st;
  GetdateLexeme la;

  void advance() { la = getdate_yylex(st); }

  // Consumes a token of `type`; false (a syntax error) when the lookahead is another.
  bool expect(int type, int64_t* value) {
    // On a mismatch neither the lookahead nor *value changes, which lets callers pass a state
    // field such as yyYear directly.
    if (la.type != type) return false;
    *value = la.value;
    // Must follow the copy of the value, since it overwrites the lookahead.
    advance();
    return true;
  }
};

// -($n mod 100 + ($n / 100) * 60): a numeric offset such as -0500 as minutes west.
int64_t getdateNumericZone(int64_t n) { return satNeg(satAdd(n % 100, satMul(n / 100, 60))); }

// Rules 19 and 20: an offset after a zone name, in hours below 100 and hhmm above; a negative
// offset moves the other way by the same amount.
int64_t getdateZoneOffset(int64_t zone, int64_t n) {
  int64_t magnitude = n < 0 ? satNeg(n) : n;
  // 5 gives 5 * 60 = 300 minutes, and 530 gives 5 * 60 + 30 = 330.
  int64_t minutes = magnitude < 100 ? satMul(magnitude, 60)
                                    : satAdd(satMul(magnitude / 100, 60), magnitude % 100);
  return satAdd(zone, n < 0 ? satNeg(minutes) : minutes);
}

// Only stores the fields; the caller raises yyHaveTime.
void getdateSetTime(GetdateState& st, int64_t h, int64_t m, int64_t s, int64_t meridian) {
  st.yyHour = h;
  st.yyMinutes = m;
  st.yySeconds = s;
  st.yyMeridian = meridian;
}

void getdateSetTimeZone(GetdateState& st, int64_t h, int64_t m, int64_t s, int64_t offset) {
  st.yyHour = h;
  st.yyMinutes = m;
  st.yySeconds = s;
  st.yyMeridian = MER24;
  // A numeric offset is complete in itself, so no daylight hour may be taken off later. yyHaveZone
  // is left alone, so a zone name may still follow, and it then replaces the offset.
  st.yyDSTmode = DSToff;
  // For -0330 the remainder and quotient are -30 and -3, both negative, so the sum is -210 and the
  // zone 210 minutes west.
  st.yyTimezone = getdateNumericZone(offset);
}

// o_merid: an optional am/pm.
int64_t getdateOptMeridian(GetdateParser& p) {
  // Nothing is consumed when no am/pm follows, so the token stays for the next item.
  if (p.la.type != tMERIDIAN) return MER24;
  int64_t m = p.la.value;
  p.advance();
  return m;
}

// Rules 10 to 13, after "hour :".
bool getdateClockTime(GetdateParser& p, int64_t hour) {
  GetdateState& st = p.st;
  int64_t minutes, seconds;
  if (!p.expect(tUNUMBER, &minutes)) return false;
  if (p.la.type == ':') {
    p.advance();
    if (!p.expect(tUNUMBER, &seconds)) return false;
    // A signed number directly after the time is taken as its zone offset, as in "10:20:30 -0500",
    // and not as the count of a relative item.
    if (p.la.type == tSNUMBER) {
      getdateSetTimeZone(st, hour, minutes, seconds, p.la.value);
      p.advance();
    } else {
      getdateSetTime(st, hour, minutes, seconds, getdateOptMeridian(p));
    }
  } else if (p.la.type == tSNUMBER) {
    getdateSetTimeZone(st, hour, minutes, 0, p.la.value);
    p.advance();
  } else {
    getdateSetTime(st, hour, minutes, 0, getdateOptMeridian(p));
  }
  // Reached only after the whole time has matched; each failure above returns first.
  st.yyHaveTime = satAdd(st.yyHaveTime, 1);
  return true;
}

// The rest of a date that starts with its month: "day", then "<separator> year" if present.
bool getdateMonthDay(GetdateParser& p, int64_t month, int separator) {
  GetdateState& st = p.st;
  int64_t day;
  if (!p.expect(tUNUMBER, &day)) return false;
  st.yyMonth = month;
  st.yyDay = day;
  if (p.la.type == separator) {
    p.advance();
    if (!p.expect(tUNUMBER, &st.yyYear)) return false;
  }
  st.yyHaveDate = satAdd(st.yyHaveDate, 1);
  return true;
}

// Rules 24 and 25, after "month /".
bool getdateSlashDate(GetdateParser& p, int64_t month) { return getdateMonthDay(p, month, '/'); }

// Rules 27, 30 and 31, after "day monthname".
void getdateDayMonth(GetdateParser& p, int64_t day) {
  GetdateState& st = p.st;
  st.yyDay = day;
  st.yyMonth = p.la.value;
  p.advance();
  if (p.la.type == tSNUMBER) {
    // The year of "14-Feb-1994" arrives as -1994, its dash read as a sign.
    st.yyYear = satNeg(p.la.value);
    p.advance();
  } else if (p.la.type == tUNUMBER) {
    st.yyYear = p.la.value;
    p.advance();
  }
  st.yyHaveDate = satAdd(st.yyHaveDate, 1);
}

// Rule 43: a number standing alone.
void getdateLoneNumber(GetdateState& st, int64_t n) {
  // Once a time and a date are known, a bare number is the year, as at the end of "Feb 14 10:20:30
  // 1994". After a relative item this reading no longer applies.
  if (st.yyHaveTime && st.yyHaveDate && !st.yyHaveRel) {
    st.yyYear = n;
  } else if (n > 10000) {
    st.yyHaveDate = satAdd(st.yyHaveDate, 1);
    // Digits run year, month, day: 19940214 splits into 1994, 2 and 14. 940214 gives year 94,
    // which getdateFullYear later makes 1994.
    st.yyDay = n % 100;
    st.yyMonth = (n / 100) % 100;
    st.yyYear = n / 10000;
  } else {
    st.yyHaveTime = satAdd(st.yyHaveTime, 1);
    // Up to two digits are an hour, more are hhmm: 10 is 10:00 and 1020 is 10:20. Impossible
    // values are caught later by getdateTimeOfDay.
    if (n < 100)
      getdateSetTime(st, n, 0, 0, MER24);
    else
      getdateSetTime(st, n / 100, n % 100, 0, MER24);
  }
}

// Rules 32 to 42, with the count number (or none for a bare unit) and the unit as lookahead.
bool getdateRelative(GetdateParser& p, bool haveCount, int64_t count) {
  GetdateState& st = p.st;
  int64_t unit = p.la.value;
  // A bare unit counts once, so "tomorrow" adds 1 * 1440 minutes, or 86400 seconds.
  int64_t n = haveCount ? count : 1;
  switch (p.la.type) {
    case tMINUTE_UNIT:
      // "3 days" gives 3 * 1440 * 60 = 259200 seconds.
      st.yyRelSeconds = satAdd(st.yyRelSeconds, satMul(satMul(n, unit), 60));
      break;
    case tSEC_UNIT:
      st.yyRelSeconds = satAdd(st.yyRelSeconds, n);
      break;
    case tMONTH_UNIT:
      st.yyRelMonth = satAdd(st.yyRelMonth, satMul(n, unit));
      break;
    default:
      // Reached when a signed number has no unit behind it; the other callers have already seen a
      // unit.
      return false;
  }
  p.advance();
  if (p.la.type == tAGO) {
    // "ago" turns round everything summed so far, not just the last item: "1 year 2 days ago" ends
    // as -12 months and -172800 seconds.
    st.yyRelSeconds = satNeg(st.yyRelSeconds);
    st.yyRelMonth = satNeg(st.yyRelMonth);
    p.advance();
  }
  st.yyHaveRel = satAdd(st.yyHaveRel, 1);
  return true;
}

// Every item that starts with an unsigned number.
bool getdateNumberItem(GetdateParser& p) {
  GetdateState& st = p.st;
  int64_t n = p.la.value;
  // The number is saved before this, because the token after it decides which rule applies.
  p.advance();
  switch (p.la.type) {
    case tMERIDIAN:
      getdateSetTime(st, n, 0, 0, p.la.value);
      p.advance();
      st.yyHaveTime = satAdd(st.yyHaveTime, 1);
      return true;
    case ':':
      p.advance();
      return getdateClockTime(p, n);
    case tDAY:
      // "last friday" also comes here, with -1 as the ordinal.
      st.yyDayOrdinal = n;
      st.yyDayNumber = p.la.value;
      p.advance();
      st.yyHaveDay = satAdd(st.yyHaveDay, 1);
      return true;
    case '/':
      p.advance();
      return getdateSlashDate(p, n);
    case tSNUMBER: {
      // In "1994-02-14" the dashes are read as signs, so the month and day arrive as -2 and -14
      // and are negated below. With plus signs they end up negative and Convert refuses them.
      int64_t month = p.la.value, day;
      p.advance();
      if (!p.expect(tSNUMBER, &day)) return false;
      st.yyYear = n;
      st.yyMonth = satNeg(month);
      st.yyDay = satNeg(day);
      st.yyHaveDate = satAdd(st.yyHaveDate, 1);
      return true;
    }
    case tMONTH:
      getdateDayMonth(p, n);
      return true;
    case tMINUTE_UNIT:
    case tSEC_UNIT:
    case tMONTH_UNIT:
      return getdateRelative(p, true, n);
    default:
      // The lookahead is not consumed: it begins the next item.
      getdateLoneNumber(st, n);
      return true;
  }
}

// Rules 14 to 20.
bool getdateZoneItem(GetdateParser& p) {
  GetdateState& st = p.st;
  bool daylight = p.la.type == tDAYZONE;
  int64_t zone = p.la.value;
  p.advance();
  // "EST DST" is read like "EDT". A name that already means daylight time does not take this extra
  // word.
  if (!daylight && p.la.type == tDST) {
    daylight = true;
    p.advance();
  } else if (p.la.type == tUNUMBER && p.la.value < 100) {
    // Hours after the name ("EST 5").  A larger number is not an offset but the next item,
    // the year of "Mon Feb 14 10:20:30 EST 1994".
    zone = satAdd(zone, satMul(p.la.value, 60));
    p.advance();
  } else if (p.la.type == tSNUMBER) {
    zone = getdateZoneOffset(zone, p.la.value);
    p.advance();
  }
  // The zone stays at its standard offset even for daylight names: "edt" stores 300, and DSTon
  // makes Convert take off the hour.
  st.yyTimezone = zone;
  st.yyDSTmode = daylight ? DSTon : DSToff;
  st.yyHaveZone = satAdd(st.yyHaveZone, 1);
  return true;
}

// Rules 28 and 29.
bool getdateMonthItem(GetdateParser& p) {
  int64_t month = p.la.value;
  p.advance();
  return getdateMonthDay(p, month, ',');
}

bool getdateItem(GetdateParser& p) {
  GetdateState& st = p.st;
  switch (p.la.type) {
    case tUNUMBER:
      return getdateNumberItem(p);
    case tZONE:
    case tDAYZONE:
      return getdateZoneItem(p);
    case tDAY:
      // A plain weekday is the first one counting from the start day, which may be that day
      // itself.
      st.yyDayOrdinal = 1;
      st.yyDayNumber = p.la.value;
      p.advance();
      if (p.la.type == ',') p.advance();
      st.yyHaveDay = satAdd(st.yyHaveDay, 1);
      return true;
    case tMONTH:
      return getdateMonthItem(p);
    case tSNUMBER: {
      int64_t n = p.la.value;
      p.advance();
      return getdateRelative(p, true, n);
    }
    case tMINUTE_UNIT:
    case tSEC_UNIT:
    case tMONTH_UNIT:
      return getdateRelative(p, false, 0);
    // Unknown words, stray characters and a misplaced "ago", "dst" or am/pm end here.
    default:
      return false;
  }
}

// date -> (empty) | date item.  False on a syntax error.
bool getdateParse(GetdateState& st) {
  GetdateParser p{st, {}};
  // Loads the first lookahead, which every rule expects to find in place.
  p.advance();
  // Each successful item consumes at least one token, so the loop ends. Empty text is valid and
  // leaves all counters at zero.
  while (p.la.type != tEND)
    if (!getdateItem(p)) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Conversion.

bool getdateLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Leap years from year 1 up to and including `year`.
int64_t getdateLeapsThrough(int64_t year) { return year / 4 - year / 100 + year / 400; }

// Seconds into the day, or -1 for an impossible time of day.
int64_t getdateTimeOfDay(int64_t hours, int64_t minutes, int64_t seconds, int64_t meridian) {
  // A second of 60 is refused, so leap seconds cannot be written.
  if (minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return -1;
  switch (meridian) {
    case MERam:
    case MERpm:
      if (hours < 1 || hours > 12) return -1;
      // 12 am is midnight and 12 pm noon.
      if (hours == 12) hours = 0;
      // 3 pm becomes 15, and 12 pm, set to 0 just above, becomes 12.
      if (meridian == MERpm) hours += 12;
      break;
    case MER24:
      if (hours < 0 || hours > 23) return -1;
      break;
    default:
      return -1;
  }
  return (hours * 60 + minutes) * 60 + seconds;
}

// On false `out` holds nothing usable.
bool getdateLocal(int64_t when, struct tm* out) {
  time_t t = static_cast<time_t>(when);
  return localtime_r(&t, out) != nullptr;
}

// A year as written: two digits up to 49 are this century's, other years below 1000 count from
// 1900 (RFC 5322's reading of obsolete years).
int64_t getdateFullYear(int64_t year) {
  // 49 becomes 2049, 50 becomes 1950 and 103 becomes 2003. Negative years pass through and are
  // refused by Convert.
  if (year >= 0 && year < 50) return year + 2000;
  if (year >= 50 && year < 1000) return year + 1900;
  return year;
}

// Seconds since the epoch for the given fields (full year) in `zone` (minutes west), or -1 when
// the date or time is impossible.
int64_t Convert(int64_t month, int64_t day, int64_t year, int64_t hours, int64_t minutes,
                int64_t seconds, int64_t meridian, int64_t dstmode, int64_t zone) {
  static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Also stops saturated years and months before they reach the arithmetic below or the index into
  // monthDays.
  if (year < 1970 || year > 2999 || month < 1 || month > 12) return -1;
  int64_t length = monthDays[month - 1] + (month == 2 && getdateLeap(year) ? 1 : 0);
  if (day < 1 || day > length) return -1;

  int64_t days = day - 1;
  for (int64_t m = 1; m < month; ++m) days += monthDays[m - 1] + (m == 2 && getdateLeap(year));
  // For 1994 this adds 24 * 365 = 8760 days and 483 - 477 = 6 leap days. The current year's own
  // leap day was counted by the month loop, hence `year - 1`.
  days += (year - 1970) * 365 + getdateLeapsThrough(year - 1) - getdateLeapsThrough(1969);

  int64_t tod = getdateTimeOfDay(hours, minutes, seconds, meridian);
  if (tod < 0) return -1;
  // Minutes west are added to reach GMT: 10:20 with zone 300 is 15:20 GMT.
  int64_t result = satAdd(satAdd(days * 86400, satMul(zone, 60)), tod);

  struct tm local;
  // Daylight clocks run an hour ahead, so the same reading is an hour earlier in GMT. With
  // DSTmaybe the local rules at the computed moment decide.
  if (dstmode == DSTon || (dstmode == DSTmaybe && getdateLocal(result, &local) && local.tm_isdst > 0))
    result = satAdd(result, -3600);
  return result;
}

// (b - a) corrected for a change of daylight saving time between the two; false when either
// has no local time.
bool DSTcorrect(int64_t a, int64_t b, int64_t* out) {
  struct tm ta, tb;
  if (!getdateLocal(a, &ta) || !getdateLocal(b, &tb)) return false;
  int64_t hourShift = (ta.tm_hour + 1) % 24 - (tb.tm_hour + 1) % 24;
  *out = satAdd(satAdd(b, satNeg(a)), hourShift * 3600);
  return true;
}

// Offset from `start` to the `ordinal`-th `daynumber` counting from start's own day; "last"
// (ordinal -1) goes one week back.
bool RelativeDate(int64_t start, int64_t ordinal, int64_t daynumber, int64_t* out) {
  struct tm tm;
  if (!getdateLocal(start, &tm)) return false;
  // The second modulo keeps the result within 0 to 6: from a Friday to a Monday, (1 - 5) % 7 is
  // -4, which becomes 3 days ahead.
  int64_t ahead = ((daynumber - tm.tm_wday) % 7 + 7) % 7;
  int64_t t = satAdd(start, ahead * 86400);
  // Ordinal 1 adds no week and 2 adds one. For "last friday" on a Wednesday, 2 days ahead and one
  // week back make -5 days.
  int64_t weeks = ordinal <= 0 ? ordinal : ordinal - 1;
  t = satAdd(t, satMul(weeks, 7 * 86400));
  return DSTcorrect(start, t, out);
}

// Offset from `start` to the same day and time `months` months later.
bool RelativeMonth(const GetdateState& st, int64_t start, int64_t months, int64_t* out) {
  struct tm tm;
  if (!getdateLocal(start, &tm)) return false;
  // Counts months from year 0 with January as 0, so carrying into another year needs no special
  // case: November 1994 plus 3 is 23941, which splits into year 1995 and month index 1, February.
  int64_t month = satAdd(satAdd(satMul(int64_t(tm.tm_year) + 1900, 12), tm.tm_mon), months);
  // A negative count would give a negative remainder below, and so no valid month.
  if (month < 0) return false;
  int64_t converted = Convert(month % 12 + 1, tm.tm_mday, month / 12, tm.tm_hour, tm.tm_min,
                              tm.tm_sec, MER24, DSTmaybe, st.yyTimezone);
  // The day is not shortened to fit: 31 January plus one month asks for 31 February and fails.
  if (converted == -1) return false;
  return DSTcorrect(start, converted, out);
}

// Must run before the parse, which overwrites what the text gives. So "10:20" means today and
// "2/14" this year.
void getdateDefaults(GetdateState& st, const struct tm& today) {
  st.yyYear = int64_t(today.tm_year) + 1900;
  st.yyMonth = today.tm_mon + 1;
  st.yyDay = today.tm_mday;
}

// The base time of step 3: the converted fields, or now (today's local midnight when there are
// no relative items).  -1 when the fields are impossible.
int64_t getdateBase(const GetdateState& st, int64_t now, const struct tm& today) {
  // A zone alone does not count as a given field, so it leads to today's midnight like empty text.
  if (st.yyHaveDate || st.yyHaveTime || st.yyHaveDay)
    return Convert(st.yyMonth, st.yyDay, getdateFullYear(st.yyYear), st.yyHour, st.yyMinutes, st.yySeconds,
                   st.yyMeridian, st.yyDSTmode, st.yyTimezone);
  // "2 days ago" keeps the present time of day.
  if (st.yyHaveRel) return now;
  return satAdd(now, -((today.tm_hour * 60 + today.tm_min) * 60 + today.tm_sec));
}

// Steps 3 to 6; -1 when the result is impossible.
int64_t getdateResult(const GetdateState& st, int64_t now, const struct tm& today) {
  int64_t start = getdateBase(st, now, today);
  if (start == -1) return -1;
  // Seconds come before months, so the month step starts from the day already shifted; the weekday
  // is looked for last, from the result of both.
  start = satAdd(start, st.yyRelSeconds);
  int64_t offset;
  if (st.yyRelMonth != 0) {
    if (!RelativeMonth(st, start, st.yyRelMonth, &offset)) return -1;
    start = satAdd(start, offset);
  }
  // With a date present the weekday is ignored and not checked against it, as in "Mon, 14 Feb
  // 1994".
  if (st.yyHaveDay && !st.yyHaveDate) {
    if (!RelativeDate(start, st.yyDayOrdinal, st.yyDayNumber, &offset)) return -1;
    start = satAdd(start, offset);
  }
  return start;
}

}  // namespace

// Failures come back in two ways: GETDATE_UNPARSABLE when the text does not fit the grammar,
// repeats an item or `now` has no local time, and 0 when it parses but names an impossible time
// such as 31 February.
time_t get_date_at(std::string_view text, time_t now) {
  struct tm today;
  if (!getdateLocal(now, &today)) return GETDATE_UNPARSABLE;
  GetdateState st;
  st.yyInput = text;
  getdateDefaults(st, today);
  if (!getdateParse(st)) return GETDATE_UNPARSABLE;
  if (st.yyHaveTime > 1 || st.yyHaveZone > 1 || st.yyHaveDate > 1 || st.yyHaveDay > 1)
    return GETDATE_UNPARSABLE;
  int64_t result = getdateResult(st, now, today);
  return result == -1 ? 0 : static_cast<time_t>(result);
}

time_t get_date(std::string_view text) { return get_date_at(text, time(nullptr)); }

time_t get_date(const char* text) {
  // Checked first, because a string_view must not be built from a null pointer.
  if (text == nullptr) return GETDATE_UNPARSABLE;
  return get_date(std::string_view(text));
}

namespace {

// The runtime's fixed-width local time text with a comma after the day name:
// "Wed, Jun 30 21:49:08 1993\n".
std::string localDateText(time_t when) {
  static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  tm local{};
  if (!localtime_r(&when, &local)) return {};
  char text[64];
  snprintf(text, sizeof text, "%s, %s%3d %02d:%02d:%02d %ld\n", DAYS[local.tm_wday % 7],
           MONTHS[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
           static_cast<long>(local.tm_year) + 1900);
  return text;
}

void copyBounded(char* destination, size_t size, const char* text) {
  if (size == 0 || destination == text) return;
  size_t n = strlen(text);
  if (n >= size) n = size - 1;
  memmove(destination, text, n);
  destination[n] = '\0';
}

}  // namespace

void tconvert(char* destination, size_t size, const char* date) {
  if (!destination || !date) return;
  time_t when = get_date(date);
  // 0 is what the parser gives for an impossible date: it is no time to show either.
  if (when == GETDATE_UNPARSABLE || when == 0) {
    copyBounded(destination, size, date);
    return;
  }
  std::string text = localDateText(when);
  if (text.empty()) {
    copyBounded(destination, size, date);
    return;
  }
  copyBounded(destination, size, text.c_str());
}
