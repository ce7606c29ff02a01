// Kill patterns: the literal matcher and the cache of compiled ones (the check of their cost
// is in killcheck.cpp, with the measurements behind its bounds).
#include "reading/killmatch.h"

#include <langinfo.h>
#include <regex.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <list>
#include <unordered_map>
#include <vector>

#include "core/screenwidth.h"

namespace {

// ---- Literal expressions ----

// Escaped characters the default syntax takes as themselves.
bool plainEscape(unsigned char c) {
  return c != 0 && (c == ' ' || (c < 0x80 && strchr("!\"#$%&*+,-./:;=?@[\\]^_{}~", c)));
}

// Characters that stand for themselves inside "[" and "]" alone.
bool plainInBracket(unsigned char c) { return c >= 0x20 && c < 0x7f && !strchr("]^[-\\", c); }

// Reads a literal body at *at into *out, stopping at the end, at ".*" (*dotStar set) or at a
// final "$" (*lineEnd set).  False when something else is met.
bool literalBody(std::string_view e, size_t* at, std::string* out, bool* dotStar, bool* lineEnd) {
  while (*at < e.size()) {
    unsigned char c = static_cast<unsigned char>(e[*at]);
    if (c == '\\') {
      if (*at + 1 >= e.size() || !plainEscape(static_cast<unsigned char>(e[*at + 1])))
        return false;
      *out += e[*at + 1];
      *at += 2;
    } else if (c == '[') {
      if (*at + 2 >= e.size() || e[*at + 2] != ']' ||
          !plainInBracket(static_cast<unsigned char>(e[*at + 1])))
        return false;
      *out += e[*at + 1];
      *at += 3;
    } else if (c == '.') {
      if (*at + 1 >= e.size() || e[*at + 1] != '*') return false;
      *dotStar = true;
      *at += 2;
      return true;
    } else if (c == '$') {
      if (*at + 1 != e.size()) return false;
      *lineEnd = true;
      ++*at;
      return true;
    } else if (c == '*' || c == '+' || c == '?' || c == '^' || c == '\n') {
      return false;
    } else {
      *out += static_cast<char>(c);
      ++*at;
    }
  }
  return true;
}

// True when `text` is made of whole characters of the locale.
bool validText(std::string_view text) {
  mbstate_t state{};
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = mbrtowc(nullptr, text.data() + i, text.size() - i, &state);
    if (n == 0 || n > text.size() - i) return false;
    i += n;
  }
  return true;
}

// The length of the character "." takes at line[i] in a UTF-8 locale, or 0.  Literal
// expressions are searched byte by byte there (the library sees they need no character
// boundaries), and "." then takes an ASCII character other than a newline or a sequence of the
// UTF-8 shape below, as the library's byte-wise "." does (it also takes surrogates and forms
// past U+10FFFF).
size_t utf8DotLength(std::string_view line, size_t i) {
  unsigned char c = static_cast<unsigned char>(line[i]);
  if (c < 0x80) return c == '\n' ? 0 : 1;
  if (c < 0xc2 || i + 2 > line.size()) return 0;
  unsigned char d = static_cast<unsigned char>(line[i + 1]);
  if (c < 0xe0) return d < 0x80 || d > 0xbf ? 0 : 2;
  // The longer sequences by their first byte: the lowest first byte of the length, and the
  // least second byte after it that is not an overlong form.
  static const struct {
    unsigned char first;
    unsigned char leastSecond;
  } longer[] = {{0xe0, 0xa0}, {0xf0, 0x90}, {0xf8, 0x88}, {0xfc, 0x84}};
  size_t length = 0;
  for (size_t k = 0; k < 4; ++k)
    if (c >= longer[k].first) length = 3 + k;
  if (c >= 0xfe) return 0;
  if (c == longer[length - 3].first && d < longer[length - 3].leastSecond) return 0;
  if (i + length > line.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    d = static_cast<unsigned char>(line[i + k]);
    if (d < 0x80 || d > 0xbf) return 0;
  }
  return length;
}

// Where ".*" started at `from` stops short of `to` in a UTF-8 locale (the first character it
// cannot take), or `to` when it reaches it.
size_t dotsReach(std::string_view line, size_t from, size_t to, bool utf8) {
  if (!utf8) return to;
  size_t i = from;
  while (i < to) {
    size_t n = utf8DotLength(line, i);
    if (n == 0 || i + n > to) return i;
    i += n;
  }
  return i;
}

size_t findIn(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  const void* found = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return found ? static_cast<size_t>(static_cast<const char*>(found) - hay.data())
               : std::string_view::npos;
}

// "P.*S" (anchored as the flags say) in one line, which holds no newline.
bool dotStarLineMatches(const KillLiteral& l, std::string_view line) {
  std::string_view prefix(l.text.data(), l.prefixLength);
  std::string_view suffix(l.text.data() + l.prefixLength, l.text.size() - l.prefixLength);
  bool utf8 = l.flags & KILL_LITERAL_UTF8;
  bool atEnd = l.flags & KILL_LITERAL_LINE_END;
  size_t from = 0;
  for (;;) {
    size_t p;
    if (l.flags & KILL_LITERAL_LINE_START) {
      if (from > 0 || line.substr(0, prefix.size()) != prefix) return false;
      p = 0;
    } else if ((p = findIn(line, prefix, from)) == std::string_view::npos) {
      return false;
    }
    size_t after = p + prefix.size();
    size_t q;
    if (atEnd) {
      if (line.size() < after + suffix.size()) return false;
      q = line.size() - suffix.size();
      if (line.substr(q) != suffix) return false;
    } else if ((q = findIn(line, suffix, after)) == std::string_view::npos) {
      return false;
    }
    // A later start reaches no further than where the dots stopped: a start of P before that
    // point meets the same character (UTF-8 resynchronizes), and P never holds it.
    size_t reach = dotsReach(line, after, q, utf8);
    if (reach == q) return true;
    from = reach + 1;
  }
}

bool lineMatches(const KillLiteral& l, std::string_view line) {
  if (l.flags & KILL_LITERAL_DOT_STAR) return dotStarLineMatches(l, line);
  std::string_view text = l.text;
  bool start = l.flags & KILL_LITERAL_LINE_START, end = l.flags & KILL_LITERAL_LINE_END;
  if (start && end) return line == text;
  if (start) return line.substr(0, text.size()) == text;
  if (end) return line.size() >= text.size() && line.substr(line.size() - text.size()) == text;
  return findIn(line, text, 0) != std::string_view::npos;
}

// ---- The cache of compiled expressions ----

struct Compiled {
  std::string expression;
  re_pattern_buffer buffer{};
  size_t bytesRead = 0;
  bool compiled = false;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  // The library's memory goes with the entry, also when the cache itself goes at exit.
  ~Compiled() {
    if (compiled) regfree(&buffer);
  }
};

// Most recently used first; the index points into it (list nodes do not move).
std::list<Compiled> Cache;
std::unordered_map<std::string_view, std::list<Compiled>::iterator> CacheIndex;

const char* compileInto(Compiled* c) {
  c->buffer = re_pattern_buffer{};
  c->buffer.fastmap = static_cast<char*>(malloc(256));
  const char* error = re_compile_pattern(c->expression.data(), c->expression.size(), &c->buffer);
  c->compiled = error == nullptr;
  c->bytesRead = 0;
  if (error) regfree(&c->buffer);
  return error;
}

void release(Compiled* c) {
  if (c->compiled) regfree(&c->buffer);
  c->compiled = false;
}

// The cache's entry for `expression`, made the most recent one (compiled when new): null
// with *error set when it does not compile.
Compiled* cached(const std::string& expression, const char** error) {
  *error = nullptr;
  auto found = CacheIndex.find(expression);
  if (found != CacheIndex.end()) {
    Cache.splice(Cache.begin(), Cache, found->second);
    Compiled* c = &Cache.front();
    if (c->bytesRead > KILL_REGEX_RECYCLE_BYTES) {
      release(c);
      *error = compileInto(c);
    }
    return c->compiled ? c : nullptr;
  }
  if (Cache.size() >= KILL_REGEX_CACHE_SIZE) {
    CacheIndex.erase(Cache.back().expression);
    release(&Cache.back());
    Cache.pop_back();
  }
  Cache.emplace_front();
  Compiled* c = &Cache.front();
  c->expression = expression;
  *error = compileInto(c);
  if (*error) {
    Cache.pop_front();
    return nullptr;
  }
  CacheIndex.emplace(c->expression, Cache.begin());
  return c;
}

}  // namespace

bool killLiteralParse(std::string_view e, KillLiteral* literal) {
  uint8_t flags = 0;
  if (MB_CUR_MAX > 1) {
    if (!screenCodesetIsUtf8(nl_langinfo(CODESET))) return false;
    flags |= KILL_LITERAL_UTF8;
  }
  size_t at = 0;
  if (!e.empty() && e[0] == '^') {
    flags |= KILL_LITERAL_LINE_START;
    at = 1;
  }
  std::string text;
  bool dotStar = false, lineEnd = false;
  if (!literalBody(e, &at, &text, &dotStar, &lineEnd)) return false;
  size_t prefix = text.size();
  if (dotStar) {
    bool again = false;
    if (!literalBody(e, &at, &text, &again, &lineEnd) || again) return false;
    flags |= KILL_LITERAL_DOT_STAR;
  }
  if (at != e.size() || text.size() > UINT16_MAX) return false;
  if (lineEnd) flags |= KILL_LITERAL_LINE_END;
  if ((flags & KILL_LITERAL_UTF8) && !validText(text)) return false;
  // ".*S" anywhere is S anywhere: the search may start where S does.  So is "^.*S" where "."
  // takes every byte but the newline.
  if (dotStar && prefix == 0 &&
      (!(flags & KILL_LITERAL_LINE_START) || !(flags & KILL_LITERAL_UTF8)))
    flags &= static_cast<uint8_t>(~(KILL_LITERAL_DOT_STAR | KILL_LITERAL_LINE_START));
  literal->text = std::move(text);
  literal->prefixLength = static_cast<uint16_t>(flags & KILL_LITERAL_DOT_STAR ? prefix
                                                                              : literal->text.size());
  literal->flags = flags;
  return true;
}

bool killLiteralMatch(const KillLiteral& literal, std::string_view text) {
  constexpr uint8_t LINES = KILL_LITERAL_LINE_START | KILL_LITERAL_LINE_END | KILL_LITERAL_DOT_STAR;
  // Without anchors or ".*" no line ending matters: the literal holds no newline.
  if (!(literal.flags & LINES)) return findIn(text, literal.text, 0) != std::string_view::npos;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (lineMatches(literal, line)) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

const char* killRegexCompile(const std::string& expression) {
  const char* error = nullptr;
  cached(expression, &error);
  return error;
}

bool killRegexMatch(const std::string& expression, std::string_view text) {
  const char* error = nullptr;
  Compiled* c = cached(expression, &error);
  if (!c) return false;
  int length = text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size());
  c->bytesRead += static_cast<size_t>(length);
  return re_search(&c->buffer, text.data(), length, 0, length, nullptr) >= 0;
}

size_t killRegexCompiledCount() { return Cache.size(); }

void killRegexCacheReset() {
  CacheIndex.clear();
  for (Compiled& c : Cache) release(&c);
  Cache.clear();
}
