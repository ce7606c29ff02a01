/*
 * Measures and cuts text by screen columns rather than bytes. Two settings shared by the whole
 * module steer it: the UTF-8 switch and an optional column callback, so both must be in place
 * before results are relied on. With the switch off, the measuring and cutting functions treat a
 * byte as a column; with it on, they walk the text through one helper that decodes a character and
 * finds its columns.
 */
#include "core/screenwidth.h"

#include <strings.h>
#include <wchar.h>


namespace {

bool Utf8 = false;
int (*ColumnsOf)(char32_t) = nullptr;

// The character at the start of `text` (not empty): its length in bytes and its columns.
struct Glyph {
  size_t bytes;
  int columns;
};


// The columns come from wcwidth, the character decoded as UTF-8 whatever the locale (the
// program's locale is UTF-8 whenever the display is; wchar_t holds code points in glibc).
Glyph glyphAt(std::string_view text) {
  unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80 || !Utf8) return {1, 1};
  char32_t cp = 0;
  size_t n = utf8Decode(text, &cp);
  // A malformed byte still counts one byte, so the loops that step by this length always advance.
  if (n == 0) return {1, 1};
  if (ColumnsOf != nullptr) {
    int own = ColumnsOf(cp);
    if (own >= 0) return {n, own};
  }
  int columns = wcwidth(static_cast<wchar_t>(cp));
  // wcwidth gives -1 for an unprintable character; unchanged, it would wrap when callers cast it
  // to size_t.
  return {n, columns < 0 ? 1 : columns};
}

}  // namespace

size_t utf8Decode(std::string_view text, char32_t* cp) {
  if (text.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(text[0]);
  size_t n;
  char32_t v, min;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, v = c & 0x1f, min = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, v = c & 0x0f, min = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    unsigned char k = static_cast<unsigned char>(text[i]);
    if ((k & 0xc0) != 0x80) return 0;
    v = (v << 6) | (k & 0x3f);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. *cp is written only on
  // success.
  if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  *cp = v;
  return n;
}

void screenSetUtf8(bool utf8) { Utf8 = utf8; }

size_t screenCharLength(std::string_view text) {
  if (text.empty()) return 0;
  char32_t cp;
  size_t n = Utf8 ? utf8Decode(text, &cp) : 0;
  return n ? n : 1;
}

bool screenContinues(unsigned char byte) { return Utf8 && (byte & 0xC0) == 0x80; }
void screenSetColumnsOf(int (*columnsOf)(char32_t)) { ColumnsOf = columnsOf; }
bool screenUtf8() { return Utf8; }

size_t screenWidth(std::string_view text) {
  if (!Utf8) return text.size();
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++width;
      ++at;
      continue;
    }
    Glyph g = glyphAt(text.substr(at));
    width += static_cast<size_t>(g.columns);
    at += g.bytes;
  }
  return width;
}

size_t screenCut(std::string_view text, size_t columns) {
  if (!Utf8) return text.size() < columns ? text.size() : columns;
  size_t used = 0, at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      if (used == columns) break;
      ++used;
      ++at;
      continue;
    }
    Glyph g = glyphAt(text.substr(at));
    if (used + static_cast<size_t>(g.columns) > columns) break;
    // Zero-width marks use no columns, so this bounds them by bytes: after "e", a two-byte mark
    // fits (3 <= 4), a second does not (5 > 4).
    if (g.columns == 0 && at + g.bytes > 4 * used) break;
    used += static_cast<size_t>(g.columns);
    at += g.bytes;
  }
  return at;
}

std::string screenFit(std::string_view text, int columns) {
  if (columns <= 0) return std::string();
  size_t want = static_cast<size_t>(columns);
  size_t cut = screenCut(text, want);
  std::string out(text.substr(0, cut));
  size_t width = Utf8 ? screenWidth(out) : cut;
  // Padding is needed even for long text: two double-width characters cut to 3 columns leave one
  // character and one blank.
  if (width < want) out.append(want - width, ' ');
  return out;
}

size_t screenCutBytes(std::string_view text, size_t bytes) {
  if (bytes >= text.size()) return text.size();
  if (!Utf8) return bytes;
  size_t at = 0;
  while (at < text.size()) {
    size_t n = glyphAt(text.substr(at)).bytes;
    if (at + n > bytes) break;
    at += n;
  }
  return at;
}

int screenExtraBytes(const char* text) {
  if (!Utf8) return 0;
  const char* p = text;
  while (*p != '\0' && static_cast<unsigned char>(*p) < 0x80) ++p;
  if (*p == '\0') return 0;
  std::string_view all(text);
  size_t width = screenWidth(all);
  // A column callback may report more columns than bytes, so the comparison keeps the unsigned
  // subtraction from wrapping.
  return width < all.size() ? static_cast<int>(all.size() - width) : 0;
}

bool screenCodesetIsUtf8(const char* codeset) {
  return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}
