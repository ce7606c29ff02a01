#include "reading/mime.h"

#include "core/screenwidth.h"

#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace {

std::string DisplayCharset = "ISO-8859-1";
std::string FallbackCharset = "WINDOWS-1252";

bool isUtf8Name(std::string_view name) {
  return strncasecmp(std::string(name).c_str(), "utf-8", 5) == 0 && name.size() == 5;
}

bool sameCharset(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Charsets in which ASCII bytes may stand for something else than ASCII.
bool asciiCompatible(const char* name) {
  for (const char* prefix : {"utf-7", "utf-16", "utf-32", "ucs", "unicode", "utf7"})
    if (strncasecmp(name, prefix, strlen(prefix)) == 0) return false;
  return true;
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t utf8Sequence(std::string_view s) {
  if (s.empty()) return 0;
  if (static_cast<unsigned char>(s[0]) < 0x80) return 1;
  char32_t cp;
  return utf8Decode(s, &cp);
}

// `text` as valid UTF-8: every invalid byte becomes U+FFFD.
std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t n = utf8Sequence(text.substr(at));
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text.substr(at, n));
      at += n;
    }
  }
  return out;
}

// Converters, opened once per pair of charsets and kept (a failed open is kept too).
struct IconvTable {
  std::map<std::string, iconv_t> opened;
  void clear() {
    for (auto& entry : opened)
      if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
    opened.clear();
  }
  ~IconvTable() { clear(); }
};

struct Iconv {
  iconv_t cd;
  Iconv(const char* to, const char* from) {
    static IconvTable table;
    std::map<std::string, iconv_t>& opened = table.opened;
    std::string key = std::string(to) + '\n' + from;
    for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    auto found = opened.find(key);
    if (found == opened.end()) {
      if (opened.size() > 64) table.clear();  // charsets named in articles: keep it small
      found = opened.emplace(key, iconv_open(to, from)).first;
    }
    cd = found->second;
    if (ok()) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Runs `cd` over `text`.  At a sequence it cannot convert it writes `replacement` and skips the
// input character: one byte, or the whole UTF-8 sequence when `utf8Input`.
std::string runIconv(Iconv& conv, std::string_view text, std::string_view replacement,
                     bool utf8Input) {
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r = iconv(conv.cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (incomplete at the end), or anything else: replace and go on.
    out.append(replacement);
    size_t skip = 1;
    if (utf8Input) {
      size_t n = utf8Sequence(std::string_view(in, inLeft));
      if (n > 0) skip = n;
    }
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* o = buffer;
  size_t oLeft = sizeof buffer;
  iconv(conv.cd, nullptr, nullptr, &o, &oLeft);
  out.append(buffer, static_cast<size_t>(o - buffer));
  return out;
}

std::string toUtf8(std::string_view text, const char* from, bool* known) {
  *known = true;
  if (isUtf8Name(from) || strcasecmp(from, "utf8") == 0) return sanitizeUtf8(text);
  if (mimeIsAscii(text) && asciiCompatible(from) &&
      (sameCharset(from, "us-ascii") || sameCharset(from, "ascii") ||
       strncasecmp(from, "iso-8859-", 9) == 0 || strncasecmp(from, "windows-", 8) == 0 ||
       strncasecmp(from, "koi8", 4) == 0))
    return std::string(text);
  Iconv conv("UTF-8", from);
  if (!conv.ok()) {
    *known = false;
    return std::string(text);
  }
  // Some converters (glibc's own UTF-8 under other names) let code points past U+10FFFF through.
  return sanitizeUtf8(runIconv(conv, text, "\xEF\xBF\xBD", false));
}

std::string fromUtf8(std::string_view utf8, const char* to, bool* known) {
  *known = true;
  if (isUtf8Name(to) || strcasecmp(to, "utf8") == 0) return std::string(utf8);
  if (mimeIsAscii(utf8) && asciiCompatible(to)) return std::string(utf8);
  Iconv conv((std::string(to) + "//TRANSLIT").c_str(), "UTF-8");
  if (!conv.ok()) {
    *known = false;
    return std::string(utf8);
  }
  // U+FFFD has no place in most 8-bit sets; glibc gives '?' for it, as for anything else
  // without a transliteration.
  return runIconv(conv, utf8, "?", true);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes one complete group of four base64 characters ('=' for padding) into `out`; false when
// the group is malformed.
bool decodeQuad(const char* q, std::string* out) {
  int v[4];
  int pad = 0;
  for (int i = 0; i < 4; ++i) {
    if (q[i] == '=') {
      v[i] = 0;
      ++pad;
    } else {
      if (pad) return false;
      v[i] = base64Value(q[i]);
      if (v[i] < 0) return false;
    }
  }
  if (pad > 2) return false;
  unsigned bits = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) |
                  unsigned(v[3]);
  *out += static_cast<char>((bits >> 16) & 0xff);
  if (pad < 2) *out += static_cast<char>((bits >> 8) & 0xff);
  if (pad < 1) *out += static_cast<char>(bits & 0xff);
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The decoded text of 8-bit header text that is not an encoded word.
std::string plainHeaderText(std::string_view text, const char* to) {
  if (mimeIsAscii(text)) return std::string(text);
  bool known;
  std::string utf8 = mimeValidUtf8(text) ? std::string(text)
                                          : toUtf8(text, FallbackCharset.c_str(), &known);
  return fromUtf8(utf8, to, &known);
}

// One encoded word found in a header text.
struct EncodedWord {
  size_t begin = 0, end = 0;  // the word's extent in the text
  std::string charset;
  std::string bytes;          // decoded, still in `charset`
};

// Parses an encoded word at `at` ("=?" there).  `noCloseBefore` is the position up to which no
// "?=" can close a word (learnt from earlier failures), so that a long run of would-be words
// costs linear time.
bool parseEncodedWord(std::string_view s, size_t at, size_t* noCloseBefore, EncodedWord* w) {
  size_t p = at + 2;
  size_t q = p;
  while (q < s.size() && q - p <= 64 && s[q] != '?' && !isSpace(s[q]) && s[q] != '=') ++q;
  if (q >= s.size() || s[q] != '?' || q == p) return false;
  std::string charset(s.substr(p, q - p));
  size_t star = charset.find('*');  // RFC 2231 language
  if (star != std::string::npos) charset.resize(star);
  if (charset.empty()) return false;
  if (q + 2 >= s.size() || s[q + 2] != '?') return false;
  char enc = s[q + 1];
  if (enc != 'Q' && enc != 'q' && enc != 'B' && enc != 'b') return false;
  size_t textStart = q + 3;
  if (textStart < *noCloseBefore) return false;
  size_t close = textStart;
  while (close + 1 < s.size() && !(s[close] == '?' && s[close + 1] == '=') && !isSpace(s[close]))
    ++close;
  if (close + 1 >= s.size() || s[close] != '?') {
    *noCloseBefore = close;
    return false;
  }
  std::string_view text = s.substr(textStart, close - textStart);
  w->begin = at;
  w->end = close + 2;
  w->charset = charset;
  if (enc == 'Q' || enc == 'q') {
    w->bytes = mimeDecodeQuotedPrintable(text, true);
  } else {
    for (char c : text)
      if (c != '=' && base64Value(c) < 0) return false;
    bool ok;
    w->bytes = mimeDecodeBase64(text, &ok);
    if (!ok) return false;
  }
  return true;
}

// Where an encoded word may begin: at the start or after white space, an opening parenthesis or
// a double quote (quoted encoded words are common, if not allowed).
bool wordMayStart(std::string_view s, size_t at) {
  if (at == 0) return true;
  char c = s[at - 1];
  return isSpace(c) || c == '(' || c == '"';
}

bool wordMayEnd(std::string_view s, size_t end) {
  if (end >= s.size()) return true;
  char c = s[end];
  return isSpace(c) || c == ')' || c == '"' || c == ',';
}

void blankControls(std::string* text) {
  for (char& c : *text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) c = ' ';
}

}  // namespace

const char* mimeDisplayCharset() { return DisplayCharset.c_str(); }
void mimeSetDisplayCharset(const char* charset) {
  DisplayCharset = charset && *charset ? charset : "ISO-8859-1";
  screenSetUtf8(isUtf8Name(DisplayCharset));
}
const char* mimeFallbackCharset() { return FallbackCharset.c_str(); }
void mimeSetFallbackCharset(const char* charset) {
  FallbackCharset = charset && *charset ? charset : "WINDOWS-1252";
}

bool mimeIsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool mimeValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    size_t n = utf8Sequence(text.substr(at));
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string mimeConvert(std::string_view text, const char* from, const char* to, bool* known) {
  bool knownFrom = true, knownTo = true;
  std::string result;
  if (sameCharset(from, to) && !isUtf8Name(from)) {
    result = std::string(text);
  } else {
    std::string utf8 = toUtf8(text, from, &knownFrom);
    if (knownFrom) {
      result = fromUtf8(utf8, to, &knownTo);
      if (!knownTo) result = std::string(text);
    } else {
      result = std::string(text);
    }
  }
  if (known) *known = knownFrom && knownTo;
  return result;
}

std::string mimeDecodeQuotedPrintable(std::string_view text, bool header) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_' && header) {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string mimeDecodeBase64(std::string_view text, bool* ok) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  char quad[4];
  int have = 0;
  bool ended = false;
  *ok = true;
  for (char c : text) {
    if (c != '=' && base64Value(c) < 0) continue;
    if (ended) {
      *ok = false;
      continue;
    }
    quad[have++] = c;
    if (have == 4) {
      if (!decodeQuad(quad, &out)) *ok = false;
      if (quad[3] == '=') ended = true;
      have = 0;
    }
  }
  if (have != 0) *ok = false;
  return out;
}

std::string mimeEncodeBase64(std::string_view bytes) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned b = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) b |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) b |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(b >> 18) & 63];
    out += alphabet[(b >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(b >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[b & 63] : '=';
  }
  return out;
}

std::string mimeDecodeHeader(std::string_view value, const char* to) {
  std::string out;
  size_t noCloseBefore = 0;
  size_t plainStart = 0;  // start of the text not yet written
  // A run of adjacent encoded words in one charset, joined before conversion so that a
  // character split between two words comes out whole.
  std::string runCharset, runBytes;
  size_t runEnd = 0;
  bool inRun = false;
  auto flushRun = [&]() {
    if (!inRun) return;
    bool known;
    std::string utf8 = toUtf8(runBytes, runCharset.c_str(), &known);
    out += fromUtf8(utf8, to, &known);
    runBytes.clear();
    inRun = false;
  };
  for (size_t at = value.find("=?"); at != std::string_view::npos; at = value.find("=?", at)) {
    EncodedWord w;
    if (!wordMayStart(value, at) || !parseEncodedWord(value, at, &noCloseBefore, &w) ||
        !wordMayEnd(value, w.end)) {
      at += 2;
      continue;
    }
    if (!isUtf8Name(w.charset) && !Iconv("UTF-8", w.charset.c_str()).ok()) {  // left as it is
      at = w.end;
      continue;
    }
    std::string_view between = value.substr(plainStart, at - plainStart);
    bool onlySpace = true;
    for (char c : between)
      if (!isSpace(c)) onlySpace = false;
    if (inRun && onlySpace && runEnd == plainStart) {
      // White space between adjacent encoded words is not shown.
      if (strcasecmp(runCharset.c_str(), w.charset.c_str()) != 0) {
        flushRun();
      }
    } else {
      flushRun();
      out += plainHeaderText(between, to);
    }
    if (!inRun) {
      runCharset = w.charset;
      inRun = true;
    }
    runBytes += w.bytes;
    plainStart = runEnd = w.end;
    at = w.end;
  }
  flushRun();
  out += plainHeaderText(value.substr(plainStart), to);
  blankControls(&out);
  return out;
}

bool mimePlainHeader(const char* text) {
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80 || (c == '=' && p[1] == '?')) return false;
  }
  return true;
}

std::string mimeHeaderForDisplay(std::string_view value) {
  if (mimeIsAscii(value) && value.find("=?") == std::string_view::npos) {
    std::string out(value);
    blankControls(&out);
    return out;
  }
  return mimeDecodeHeader(value, DisplayCharset.c_str());
}

size_t mimeDisplayWidth(std::string_view text) { return screenWidth(text); }

std::string mimeFitColumn(std::string_view text, int width) { return screenFit(text, width); }

std::string mimeParameter(std::string_view value, std::string_view name) {
  size_t at = value.find(';');
  while (at != std::string_view::npos) {
    ++at;
    while (at < value.size() && isSpace(value[at])) ++at;
    size_t eq = value.find('=', at);
    if (eq == std::string_view::npos) return std::string();
    std::string key(value.substr(at, eq - at));
    while (!key.empty() && isSpace(key.back())) key.pop_back();
    size_t p = eq + 1;
    while (p < value.size() && isSpace(value[p])) ++p;
    std::string v;
    if (p < value.size() && value[p] == '"') {
      ++p;
      while (p < value.size() && value[p] != '"') {
        if (value[p] == '\\' && p + 1 < value.size()) ++p;
        v += value[p++];
      }
      at = value.find(';', p);
    } else {
      size_t e = p;
      while (e < value.size() && value[e] != ';' && !isSpace(value[e])) ++e;
      v.assign(value.substr(p, e - p));
      at = value.find(';', e);
    }
    if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0) {
      for (char& c : v) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      return v;
    }
  }
  return std::string();
}

// ---- Bodies ----

namespace {

std::string lowerToken(std::string_view value) {
  size_t b = 0;
  while (b < value.size() && isSpace(value[b])) ++b;
  size_t e = b;
  while (e < value.size() && !isSpace(value[e]) && value[e] != ';' && value[e] != '(') ++e;
  std::string t(value.substr(b, e - b));
  for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return t;
}

// One decoded line for showing.
std::string displayLine(const MimeBodyDecoder& d, std::string_view line) {
  bool known;
  const char* display = DisplayCharset.c_str();
  if (!d.charset.empty() && d.charset != "us-ascii") {
    if (mimeIsAscii(line) && asciiCompatible(d.charset.c_str())) return std::string(line);
    std::string shown = mimeConvert(line, d.charset.c_str(), display, &known);
    if (known) return shown;
  }
  if (mimeIsAscii(line)) return std::string(line);
  // Undeclared 8-bit text, or text in a charset nobody knows.
  std::string utf8 =
      mimeValidUtf8(line) ? std::string(line) : toUtf8(line, FallbackCharset.c_str(), &known);
  return fromUtf8(utf8, display, &known);
}

// Hands out the complete lines of d->pending.
void takeLines(MimeBodyDecoder* d, std::vector<std::string>* out) {
  size_t start = 0;
  for (size_t nl; (nl = d->pending.find('\n', start)) != std::string::npos; start = nl + 1) {
    // The line end is kept out of the conversion, so that no charset can take it away.
    std::string_view line(d->pending.data() + start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out->push_back(displayLine(*d, line) + "\n");
  }
  d->pending.erase(0, start);
}

}  // namespace

void mimeBodyStart(MimeBodyDecoder* d, std::string_view contentType, std::string_view encoding) {
  *d = MimeBodyDecoder{};
  d->started = true;
  std::string type = lowerToken(contentType);
  d->text = type.empty() || type.compare(0, 5, "text/") == 0;
  if (d->text) d->charset = mimeParameter(contentType, "charset");
  std::string enc = lowerToken(encoding);
  if (d->text && enc == "quoted-printable") d->encoding = MIME_QUOTED_PRINTABLE;
  if (d->text && enc == "base64") d->encoding = MIME_BASE64;
}

void mimeBodyFeed(MimeBodyDecoder* d, std::string_view line, std::vector<std::string>* out) {
  switch (d->encoding) {
    case MIME_IDENTITY:
      if (mimeIsAscii(line) && (d->charset.empty() || asciiCompatible(d->charset.c_str()))) {
        out->emplace_back(line);
        return;
      }
      d->pending.append(line);
      break;
    case MIME_QUOTED_PRINTABLE: {
      std::string_view body = line;
      bool newline = !body.empty() && body.back() == '\n';
      if (newline) body.remove_suffix(1);
      if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
      while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.remove_suffix(1);
      bool soft = !body.empty() && body.back() == '=';
      if (soft) body.remove_suffix(1);
      d->pending += mimeDecodeQuotedPrintable(body, false);
      if (newline && !soft) d->pending += '\n';
      break;
    }
    case MIME_BASE64:
      for (char c : line) {
        if (c != '=' && base64Value(c) < 0) continue;
        if (d->base64Ended) continue;  // nothing after the padding
        d->quad += c;
        if (d->quad.size() == 4) {
          if (!decodeQuad(d->quad.data(), &d->pending)) {
            d->pending += d->quad;  // a malformed group is shown as it came
          }
          if (d->quad[3] == '=') d->base64Ended = true;
          d->quad.clear();
        }
      }
      break;
  }
  takeLines(d, out);
}

void mimeBodyFinish(MimeBodyDecoder* d, std::vector<std::string>* out) {
  d->pending += d->quad;  // an incomplete last group, as it came
  d->quad.clear();
  takeLines(d, out);
  if (!d->pending.empty()) out->push_back(displayLine(*d, d->pending));
  d->pending.clear();
}

// ---- Sending ----

namespace {

// Header lines that hold encoded words are kept within 76 characters; an encoded word is at
// most 75 ("=?UTF-8?Q?" and "?=" around its text).
constexpr size_t HEADER_LINE_MAX = 76;
constexpr size_t WORD_MAX = 75;
constexpr size_t WORD_FRAME = 12;

// Appends `utf8` to *out as Q-encoded words, each after white space: the first after `lead`
// (the white space before the text), the others after a blank.  A word starts a new line (the
// line folded at the white space before it) when not even its first character fits on the
// current one; a word never splits a character.  *column is the length of the current line.
void appendEncodedWords(std::string* out, size_t* column, std::string_view lead,
                        std::string_view utf8) {
  static const char hex[] = "0123456789ABCDEF";
  std::vector<std::string> pieces;  // one encoded character each
  for (size_t at = 0; at < utf8.size();) {
    size_t n = utf8Sequence(utf8.substr(at));
    if (n == 0) n = 1;
    std::string piece;
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(utf8[at + i]);
      if (c == ' ')
        piece += '_';
      else if (c < 0x80 && (isalnum(c) || strchr("!*+-/", c)))
        piece += static_cast<char>(c);
      else {
        piece += '=';
        piece += hex[c >> 4];
        piece += hex[c & 15];
      }
    }
    pieces.push_back(std::move(piece));
    at += n;
  }
  std::string space(lead);
  for (size_t i = 0; i < pieces.size();) {
    size_t used = *column + space.size() + WORD_FRAME;
    if (!out->empty() && !space.empty() && *column > space.size() &&
        used + pieces[i].size() > HEADER_LINE_MAX) {
      *out += '\n';
      *column = 0;
      used = space.size() + WORD_FRAME;
    }
    size_t room = std::min(WORD_MAX - WORD_FRAME, used < HEADER_LINE_MAX ? HEADER_LINE_MAX - used
                                                                         : 0);
    std::string word = pieces[i++];
    while (i < pieces.size() && word.size() + pieces[i].size() <= room) word += pieces[i++];
    *out += space + "=?UTF-8?Q?" + word + "?=";
    *column += space.size() + WORD_FRAME + word.size();
    space = " ";
  }
}

// A header field's value with its non-ASCII words sent as encoded words.  A run of such words
// (with the blanks between them) becomes one encoded text; address parts in angle brackets stay.
// `column` is where the value starts on its line; the line is folded at white space where it
// would grow past 76 characters.
std::string encodeHeaderValue(std::string_view value, size_t column) {
  std::string out;
  size_t at = 0;
  while (at < value.size()) {
    size_t b = at;
    while (b < value.size() && isSpace(value[b])) ++b;
    size_t e = b;
    while (e < value.size() && !isSpace(value[e])) ++e;
    std::string_view word = value.substr(b, e - b);
    if (mimeIsAscii(word) || word.front() == '<') {
      std::string_view space = value.substr(at, b - at);
      if (!out.empty() && !space.empty() && column > space.size() &&
          column + space.size() + word.size() > HEADER_LINE_MAX) {
        out += '\n';
        column = 0;
      }
      out.append(value.substr(at, e - at));
      column += e - at;
      at = e;
      continue;
    }
    // Extend over the following non-ASCII words.
    size_t runEnd = e;
    for (;;) {
      size_t nb = runEnd;
      while (nb < value.size() && isSpace(value[nb])) ++nb;
      size_t ne = nb;
      while (ne < value.size() && !isSpace(value[ne])) ++ne;
      if (ne == nb || mimeIsAscii(value.substr(nb, ne - nb))) break;
      runEnd = ne;
    }
    std::string_view run = value.substr(b, runEnd - b);
    // Keep quotes of a quoted name outside the encoded word.
    bool quotedRun = run.size() >= 2 && run.front() == '"' && run.back() == '"';
    if (quotedRun) run = run.substr(1, run.size() - 2);
    appendEncodedWords(&out, &column, value.substr(at, b - at), run);
    at = runEnd;
  }
  return out;
}

std::string encodeQuotedPrintableLine(std::string_view line) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    std::string piece;
    bool last = i + 1 == line.size();
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
      piece = static_cast<char>(c);
    } else {
      piece = "=";
      piece += hex[c >> 4];
      piece += hex[c & 15];
    }
    if (column + piece.size() > 75) {
      out += "=\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
  return out;
}

}  // namespace

std::string mimeOutgoing(std::string_view message) {
  if (mimeIsAscii(message)) return std::string(message);
  size_t split = message.find("\n\n");
  std::string_view head = split == std::string_view::npos ? message : message.substr(0, split + 1);
  std::string_view body =
      split == std::string_view::npos ? std::string_view() : message.substr(split + 2);
  bool declared = false, hasVersion = false;
  std::string out;
  for (size_t at = 0; at < head.size();) {
    size_t nl = head.find('\n', at);
    size_t next = nl == std::string_view::npos ? head.size() : nl + 1;
    std::string_view line = head.substr(at, next - at);
    if (strncasecmp(std::string(line.substr(0, 13)).c_str(), "content-type:", 13) == 0)
      declared = true;
    if (strncasecmp(std::string(line.substr(0, 13)).c_str(), "mime-version:", 13) == 0)
      hasVersion = true;
    if (!mimeIsAscii(line)) {
      std::string text(line);
      bool known;
      if (!mimeValidUtf8(text)) text = mimeConvert(text, DisplayCharset.c_str(), "UTF-8", &known);
      size_t colon = text.find(':');
      bool continuation = !text.empty() && (text[0] == ' ' || text[0] == '\t');
      size_t valueStart = continuation ? 0 : colon == std::string::npos ? 0 : colon + 1;
      bool newline = !text.empty() && text.back() == '\n';
      if (newline) text.pop_back();
      out += text.substr(0, valueStart) +
             encodeHeaderValue(std::string_view(text).substr(valueStart), valueStart);
      if (newline) out += '\n';
    } else {
      out.append(line);
    }
    at = next;
  }
  if (split == std::string_view::npos) return out;
  std::string text(body);
  bool known;
  if (!mimeValidUtf8(text)) text = mimeConvert(text, DisplayCharset.c_str(), "UTF-8", &known);
  if (declared || mimeIsAscii(text)) {
    out += "\n";
    out += declared ? std::string(body) : text;
    return out;
  }
  bool longLine = false;
  for (size_t at = 0, nl; at < text.size(); at = nl + 1) {
    nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    if (nl - at > 998) longLine = true;
  }
  if (!hasVersion) out += "MIME-Version: 1.0\n";
  out += "Content-Type: text/plain; charset=UTF-8\n";
  out += longLine ? "Content-Transfer-Encoding: quoted-printable\n"
                  : "Content-Transfer-Encoding: 8bit\n";
  out += "\n";
  if (!longLine) return out + text;
  for (size_t at = 0; at <= text.size();) {
    size_t nl = text.find('\n', at);
    bool last = nl == std::string::npos;
    if (last) nl = text.size();
    out += encodeQuotedPrintableLine(std::string_view(text).substr(at, nl - at));
    if (last) break;
    out += '\n';
    at = nl + 1;
  }
  return out;
}
