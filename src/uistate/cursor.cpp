/*
 * Treats a string as a list of lines and does the position arithmetic for it: stepping, cutting,
 * marking, reading names and numbers, and widening selections to whole lines. Positions are
 * character offsets, and the offset equal to the string's length means "after the last line", a
 * state callers must expect after moving forward or cutting. Most of the work rests on finding the
 * start and the end of a line. Marking a range also updates the articles' read state, and the last
 * function fetches an article and makes it current.
 */
#include "uistate/cursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "model/artstruct.h"
#include "reading/internals.h"
#include "uistate/modes.h"

namespace {

// The character at `pos`, or the terminating zero at and past the end.
char charAt(const std::string& s, long pos) {
  if (pos < 0 || pos >= static_cast<long>(s.size())) return '\0';
  return s[static_cast<size_t>(pos)];
}

long endOf(const std::string& s) { return static_cast<long>(s.size()); }

// The end of a string that closes with a newline also counts as a line start.
bool isLineStart(const std::string& s, long pos) { return pos <= 0 || charAt(s, pos - 1) == '\n'; }

// Back to the start of the line holding `pos`, also from the end of the string.
long startOfLine(const std::string& s, long pos) {
  if (pos > endOf(s)) pos = endOf(s);
  while (pos > 0 && charAt(s, pos - 1) != '\n') --pos;
  return pos;
}

}  // namespace

long lineEnd(const std::string& string, long pos) {
  if (pos < 0) pos = 0;
  if (pos >= endOf(string)) return endOf(string);
  size_t nl = string.find('\n', static_cast<size_t>(pos));
  return nl == std::string::npos ? endOf(string) : static_cast<long>(nl);
}

// In "ab\ncd", offset 1 leads to 3, and offset 3 leads to 5, the end, as no newline follows.
long lineAfter(const std::string& string, long pos) {
  long end = lineEnd(string, pos);
  return end < endOf(string) ? end + 1 : end;
}

void moveBeginning(const std::string& string, long* pos) {
  // A position at the end holds no line and stays there, instead of slipping back onto the last
  // one.
  if (*pos >= endOf(string)) return;
  *pos = startOfLine(string, *pos);
}

bool moveCursor(bool forward, const std::string& string, long* pos) {
  if (forward) {
    // Leaving the last line still succeeds and lands on the end; only a further step fails.
    if (*pos >= endOf(string)) return false;
    *pos = lineAfter(string, *pos);
    return true;
  }
  if (*pos <= 0) {
    *pos = 0;
    return false;
  }
  // From inside a line the step goes to the start of the line before, not of this one. In
  // "ab\ncd\n", offset 4 gives `p` 3, and the search from 2, the newline before it, ends at 0.
  long p = isLineStart(string, *pos) ? *pos : startOfLine(string, *pos);
  if (p == 0) {
    *pos = 0;
    return false;
  }
  *pos = startOfLine(string, p - 1);
  return true;
}

bool moveUpWrap(const std::string& string, long* pos) {
  if (*pos >= endOf(string)) {
    // At or past the end, only an empty string fails; otherwise the position wraps to the first
    // line.
    if (*pos == 0 || string.empty()) return false;
    *pos = 0;
    return true;
  }
  long next = lineAfter(string, *pos);
  *pos = next < endOf(string) ? next : 0;
  return true;
}

void removeLine(std::string* string, long* pos) {
  moveBeginning(*string, pos);
  if (*pos >= endOf(*string)) return;
  // The newline goes with the line, so `pos` then stands on the following line, or at the end if
  // there was none.
  long after = lineAfter(*string, *pos);
  string->erase(static_cast<size_t>(*pos), static_cast<size_t>(after - *pos));
}

bool setCursorCurrent(const std::string& string, long* pos) {
  if (*pos >= 0 && *pos < endOf(string)) return true;
  if (string.empty()) return false;
  *pos = 0;
  return true;
}

void currentGroup(int mode, const std::string& string, std::string* name, long pos) {
  name->clear();
  long start = pos;
  if (mode != MODE_ADD && mode != MODE_ALL_GROUPS) {
    // In the other modes the name starts 15 characters into the line. If the string ends before
    // that, the name stays empty.
    start = pos + 15;
    for (long p = pos; p < start; ++p) {
      if (charAt(string, p) == '\0') return;
    }
  }
  long end = start;
  while (true) {
    char c = charAt(string, end);
    if (c == '\0' || c == ' ' || c == '\n') break;
    ++end;
  }
  // `start` must not lie beyond the string's length, or assign throws; exactly at the end it
  // yields an empty name.
  name->assign(string, static_cast<size_t>(start), static_cast<size_t>(end - start));
}

void currentMode(const std::string& string, std::string* name, int* status, long pos) {
  currentGroup(MODE_ALL_GROUPS, string, name, pos);
  long p = pos + static_cast<long>(name->size());
  while (charAt(string, p) == ' ') ++p;
  // The word after the name and its padding decides the status, and anything unrecognised counts
  // as 1. "a.b  unsubscribed" gives 0. The comparison stops at the terminating zero, so a short
  // rest does no harm.
  const char* rest = string.c_str() + (p < endOf(string) ? p : endOf(string));
  static const char kUnsubscribed[] = "unsubscribed";
  static const char kIgnored[] = "ignored     ";
  if (std::strncmp(rest, kUnsubscribed, sizeof kUnsubscribed - 1) == 0) {
    *status = 0;
  } else if (std::strncmp(rest, kIgnored, sizeof kIgnored - 1) == 0) {
    *status = 2;
  } else {
    *status = 1;
  }
}

long lineArticleNumber(const std::string& string, long pos) {
  // The number is read from the third character on, so "+ 123 Re" gives 123. A line too short for
  // that gives 0, as does one without digits there.
  if (pos + 2 >= endOf(string) || lineEnd(string, pos) < pos + 2) return 0;
  return std::strtol(string.c_str() + pos + 2, nullptr, 10);
}

long markStringRead(std::string* string, long pos) {
  // Only a blank mark is replaced; any other stays. The number is returned in either case.
  if (charAt(*string, pos) == ' ') (*string)[static_cast<size_t>(pos)] = '+';
  return lineArticleNumber(*string, pos);
}

void markAllString(std::string* string, long pos, const char* text) {
  if (text == nullptr) return;
  long start = startOfLine(*string, pos);
  long end = lineEnd(*string, pos);
  long length = static_cast<long>(std::strlen(text));
  // The text overwrites the end of the line, and when too long it loses its beginning: "123456" on
  // a line of 4 leaves "3456". The line keeps its length, so offsets held elsewhere stay valid.
  if (length > end - start) {
    text += length - (end - start);
    length = end - start;
  }
  string->replace(static_cast<size_t>(end - length), static_cast<size_t>(length), text,
                  static_cast<size_t>(length));
}

void markArticles(std::string* string, long left, long right, char mark) {
  // Marking replaces one character and never changes the length, so the limit can be computed
  // once. A line that starts before it is marked even if it reaches beyond.
  long end = std::min(right, endOf(*string));
  for (long p = left; p >= 0 && p < end; p = lineAfter(*string, p)) {
    (*string)[static_cast<size_t>(p)] = mark;
    long number = lineArticleNumber(*string, p);
    if (mark == '+') {
      markArticleAsRead(number);
    } else {
      markArticleAsUnread(number);
    }
  }
}

std::string buildString(long left, long right, const std::string& string) {
  if (left < 0) left = 0;
  if (right > endOf(string)) right = endOf(string);
  if (right <= left) return std::string();
  return string.substr(static_cast<size_t>(left), static_cast<size_t>(right - left));
}

bool widenSelection(long s, long e, long startOfS, bool eIsLineStart, long afterE, long* left,
                    long* right) {
  if (s == e) {
    *left = *right = s;
    return false;
  }
  // An end inside a line takes in that whole line, while one at a line start excludes it. In
  // "ab\ncd\n", 1 to 4 widens to 0 to 6, but 1 to 3 only to 0 to 3.
  if (!eIsLineStart) e = afterE;
  if (startOfS < e) {
    *left = startOfS;
    *right = e;
    return true;
  }
  *left = *right = startOfS;
  return false;
}

bool widenToLines(const std::string& text, long s, long e, long* left, long* right) {
  // A selection may have been made backwards, so the ends are put in order before being clamped to
  // the text.
  if (e < s) std::swap(s, e);
  if (s < 0) s = 0;
  if (e > endOf(text)) e = endOf(text);
  return widenSelection(s, e, startOfLine(text, s), isLineStart(text, e), lineAfter(text, e),
                        left, right);
}

bool lineAtPosition(const std::string& text, long insert, long* left, long* right) {
  *left = startOfLine(text, insert);
  *right = lineAfter(text, *left);
  return *left != *right;
}

MoveToArticle moveToArticle(Newsgroup* group, long number, FileCacheEntry*** file,
                            const char** question) {
  // Only this article's headers are needed; filling from the current article up to a number far
  // away would fetch the headers of every article in between.
  if (checkArticle(number)) fillUpArray(group, number, number, false, false);
  // Asked again because the fill may have changed the answer.
  if (!checkArticle(number)) return MoveToArticle::NoSuchArticle;
  if (getArticle(group, number, file, question) != ArticleFetch::Shown)
    return MoveToArticle::NotRetrieved;
  // Set only once the article is shown, so a failed move leaves the group where it was.
  group->current = number;
  return MoveToArticle::Current;
}
