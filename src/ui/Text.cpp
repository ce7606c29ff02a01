#include "ui/Text.h"

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/TextSink.h>
// The private sink header declares its functions without C linkage.
extern "C" {
#include <X11/Xaw/TextSinkP.h>
#include <X11/Xaw/MultiSinkP.h>
}
#include <X11/Xaw/TextSrc.h>
#include <X11/Xaw/TextSrcP.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string_view>
#include <vector>

#include <wchar.h>

#include "core/screenwidth.h"
#include "uistate/cursor.h"
#include "uistate/viewtables.h"
#include "ui/Text_internal.h"

using namespace textview;

namespace textview {

namespace {

// ---- Positions ---------------------------------------------------------------------------------
//
// The program gives and takes positions as byte offsets of the text it handed to a view.  A view
// of the toolkit's international text (a UTF-8 locale) counts characters instead; its text is
// kept valid in the locale (a byte that starts no character is shown as '?', so it still takes
// one byte), and positions are converted here.  A view whose text is all ASCII needs no
// conversion; for others the byte offset of every STEP-th character is remembered, and forgotten
// from the first change on.

constexpr long STEP = 4096;

struct PositionMap {
  Widget view = nullptr;
  bool wide = false;      // the source holds wide characters
  bool ascii = true;      // every character set by the program is ASCII (read-only views only)
  bool editable = false;  // the user may type into it: nothing is remembered
  std::vector<long> bytesAt;  // byte offset of character k * STEP, for the k known so far
  std::string file;           // the file shown, read into the view
};

std::vector<PositionMap> positionMaps;

PositionMap* mapOf(Widget w) {
  for (PositionMap& m : positionMaps)
    if (m.view == w) return &m;
  return nullptr;
}

bool wideView(Widget w) {
  const PositionMap* m = mapOf(w);
  return m != nullptr && m->wide;
}

bool identity(const PositionMap* m) {
  return m == nullptr || !m->wide || (m->ascii && !m->editable);
}

long utf8Length(wchar_t c) {
  unsigned long v = static_cast<unsigned long>(c);
  return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
}

}  // namespace

long charLength(Widget w) {
  return XawTextSourceScan(XawTextGetSource(w), 0, XawstAll, XawsdRight, 1, True);
}

namespace {

// Walks the characters from `fromChar` (at byte `fromByte`) until `stop` says so; returns the
// character reached and sets *byte to its offset.  `stop(chars, bytes, nextLength)` is asked
// before each character.
template <typename Stop>
long walk(Widget w, long fromChar, long fromByte, long* byte, Stop stop) {
  Widget src = XawTextGetSource(w);
  long length = charLength(w);
  long c = fromChar, b = fromByte;
  while (c < length) {
    XawTextBlock block;
    long next = XawTextSourceRead(src, c, &block, static_cast<int>(std::min(length - c, 65536L)));
    if (block.length <= 0 || next <= c) break;
    const wchar_t* p = reinterpret_cast<const wchar_t*>(block.ptr);
    for (int i = 0; i < block.length; ++i) {
      long n = block.format == XawFmtWide ? utf8Length(p[i]) : 1;
      if (stop(c, b, n)) {
        *byte = b;
        return c;
      }
      ++c;
      b += n;
      if (c % STEP == 0) {
        PositionMap* m = mapOf(w);
        if (m != nullptr && !m->editable && static_cast<long>(m->bytesAt.size()) == c / STEP)
          m->bytesAt.push_back(b);
      }
    }
  }
  *byte = b;
  return c;
}

// The start of the walk for a conversion: the last remembered character at or before the target.
void walkStart(PositionMap* m, bool byChars, long target, long* c, long* b) {
  *c = 0;
  *b = 0;
  if (m->editable) {
    m->bytesAt.clear();
    return;
  }
  if (m->bytesAt.empty()) m->bytesAt.push_back(0);
  size_t k;
  if (byChars) {
    k = std::min(static_cast<size_t>(target / STEP), m->bytesAt.size() - 1);
  } else {
    k = static_cast<size_t>(std::upper_bound(m->bytesAt.begin(), m->bytesAt.end(), target) -
                            m->bytesAt.begin());
    k = k > 0 ? k - 1 : 0;
  }
  *c = static_cast<long>(k) * STEP;
  *b = m->bytesAt[k];
}

// A program position (bytes) as the view's position.
long toView(Widget w, long bytes) {
  PositionMap* m = mapOf(w);
  if (identity(m) || bytes <= 0) return bytes;
  long c, b;
  walkStart(m, false, bytes, &c, &b);
  long reached;
  return walk(w, c, b, &reached, [bytes](long, long at, long) { return at >= bytes; });
}

// A view position as the program's (bytes).
long toProgram(Widget w, long chars) {
  PositionMap* m = mapOf(w);
  if (identity(m) || chars <= 0) return chars;
  long c, b;
  walkStart(m, true, chars, &c, &b);
  long byte = 0;
  walk(w, c, b, &byte, [chars](long at, long, long) { return at >= chars; });
  return byte;
}

// After a change of the view's text from character `from` on.
void forgetFrom(Widget w, long from) {
  PositionMap* m = mapOf(w);
  if (m == nullptr) return;
  size_t keep = static_cast<size_t>(from / STEP) + 1;
  if (m->bytesAt.size() > keep) m->bytesAt.resize(keep);
}

bool isAscii(const char* text, long length) {
  for (long i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

void positionMapDestroyed(Widget w, XtPointer, XtPointer) {
  positionMaps.erase(std::remove_if(positionMaps.begin(), positionMaps.end(),
                                    [w](const PositionMap& m) { return m.view == w; }),
                     positionMaps.end());
}

// Bounds of the source's piece size (bytes): the toolkit's default, and a piece an edit can
// still move in well under a millisecond.
constexpr long TEXT_PIECE_MIN = 8192;
constexpr long TEXT_PIECE_MAX = 1 << 20;
// The part of a long text given to an international view at a time (bytes).
constexpr long TEXT_WIDE_PART = 1 << 20;

// The end of the part of `text` that starts at `from`: at most TEXT_WIDE_PART bytes, not inside
// a UTF-8 character.
long partEnd(const char* text, long length, long from) {
  long end = std::min(length, from + TEXT_WIDE_PART);
  while (end > from + 1 && end < length && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
    --end;
  return end;
}

// Every change of a view first lets a pending batch switch the toolkit's redisplay off.
void beforeChange(Widget w) {
  if (redisplayBatchBeforeChange(w)) XawTextDisableRedisplay(w);
  changed(w);
}

}  // namespace

Widget sourceOf(Widget w) { return XawTextGetSource(w); }

long scan(Widget w, long pos, XawTextScanType type, XawTextScanDirection dir, bool include) {
  return XawTextSourceScan(sourceOf(w), pos, type, dir, 1, include ? True : False);
}

long startOfLineAt(Widget w, long pos) { return scan(w, pos, XawstEOL, XawsdLeft, false); }

long afterLineAt(Widget w, long pos) { return scan(w, pos, XawstEOL, XawsdRight, true); }

namespace {

// Replaces [left, right) in a view whatever its edit type.
// The wide characters of UTF-8 `text`.  A byte that starts no character becomes '?', which
// keeps its length in bytes: the view's positions still convert to the program's.
std::vector<wchar_t> wideOf(const char* text, long length) {
  std::vector<wchar_t> out;
  out.reserve(static_cast<size_t>(length));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (long i = 0; i < length;) {
    unsigned char c = p[i];
    long n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
             : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    unsigned long v = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    bool ok = n > 0 && i + n <= length;
    for (long k = 1; ok && k < n; ++k) {
      if ((p[i + k] & 0xc0) != 0x80) ok = false;
      v = (v << 6) | (p[i + k] & 0x3f);
    }
    if (!ok) {
      out.push_back(L'?');
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(v));
    i += n;
  }
  return out;
}

bool wideView(Widget w);

void replaceRange(Widget w, const char* text, long length, long left, long right) {
  beforeChange(w);
  XawTextEditType editType = XawtextRead;
  Arg arg;
  XtSetArg(arg, XtNeditType, &editType);
  XtGetValues(w, &arg, 1);
  XtSetArg(arg, XtNeditType, XawtextEdit);
  XtSetValues(w, &arg, 1);
  XawTextBlock block;
  block.firstPos = 0;
  block.length = static_cast<int>(length);
  block.ptr = const_cast<char*>(text);
  block.format = XawFmt8Bit;
  // A wide source converts 8-bit text through Xlib, slowly and through several copies: the
  // text is given to it as wide characters.
  std::vector<wchar_t> wide;
  if (length > 0 && wideView(w)) {
    wide = wideOf(text, length);
    block.length = static_cast<int>(wide.size());
    block.ptr = reinterpret_cast<char*>(wide.data());
    block.format = XawFmtWide;
  }
  XawTextReplace(w, left, right, &block);
  XtSetArg(arg, XtNeditType, editType);
  XtSetValues(w, &arg, 1);
}

void callAction(Widget w, const char* action, XEvent* event = nullptr, String* params = nullptr,
                Cardinal count = 0) {
  XEvent dummy;
  if (event == nullptr) {
    std::memset(&dummy, 0, sizeof dummy);
    dummy.xkey.type = KeyPress;
    dummy.xkey.display = XtDisplay(w);
    dummy.xkey.window = XtWindow(w);
    dummy.xkey.time = CurrentTime;
    event = &dummy;
  }
  XtCallActionProc(w, action, event, params, count);
}

XFontStruct* fontOf(Widget w) {
  Widget sink = nullptr;
  Arg arg;
  XtSetArg(arg, XtNtextSink, &sink);
  XtGetValues(w, &arg, 1);
  XFontStruct* font = nullptr;
  XtSetArg(arg, XtNfont, &font);
  XtGetValues(sink != nullptr ? sink : w, &arg, 1);
  return font;
}

// The width of a column: the widest character of the font, or of the ASCII characters of the
// font set of an international view (its wide characters take two columns).
int columnWidth(Widget w) {
  if (XFontStruct* font = fontOf(w)) return font->max_bounds.width;
  Widget sink = nullptr;
  XtVaGetValues(w, XtNtextSink, &sink, nullptr);
  XFontSet fontSet = nullptr;
  XtVaGetValues(sink != nullptr ? sink : w, XtNfontSet, &fontSet, nullptr);
  if (fontSet == nullptr) return 0;
  return XmbTextEscapement(fontSet, "M", 1);
}

struct Margins {
  Position top = 0, bottom = 0, left = 0, right = 0;
};

Margins marginsOf(Widget w) {
  Margins m;
  Arg args[4];
  XtSetArg(args[0], XtNtopMargin, &m.top);
  XtSetArg(args[1], XtNbottomMargin, &m.bottom);
  XtSetArg(args[2], XtNleftMargin, &m.left);
  XtSetArg(args[3], XtNrightMargin, &m.right);
  XtGetValues(w, args, 4);
  return m;
}

// The height of n lines as the view draws them (its font's height and the sink's spacing).
int linesHeight(Widget w, int lines) {
  Widget sink = nullptr;
  Arg arg;
  XtSetArg(arg, XtNtextSink, &sink);
  XtGetValues(w, &arg, 1);
  if (sink != nullptr) return XawTextSinkMaxHeight(sink, lines);
  XFontStruct* font = fontOf(w);
  return font != nullptr ? lines * (font->ascent + font->descent) : 0;
}

}  // namespace

}  // namespace textview

std::string TextForLabel(Widget label, const std::string& text) {
  if (label == nullptr || isAscii(text.data(), static_cast<long>(text.size()))) return text;
  Boolean international = False;
  XFontSet set = nullptr;
  XtVaGetValues(label, XtNinternational, &international, nullptr);
  if (international) XtVaGetValues(label, XtNfontSet, &set, nullptr);
  if (set == nullptr) return text;
  FontSetGlyphs* glyphs = glyphsOf(XtDisplay(label), set);
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    size_t n = utf8Decode(std::string_view(text).substr(at), &cp);
    if (n == 0) {
      shown.push_back(text[at++]);
      continue;
    }
    auto c = static_cast<wchar_t>(cp);
    if (setDraws(glyphs, c)) {
      shown.append(text, at, n);
    } else {
      for (int i = columnsOfPlace(glyphs, c); i > 0; --i) shown += "\xEF\xBF\xBD";
    }
    at += n;
  }
  return shown;
}

Widget TextCreate(const char* name, bool readOnly, Widget parent) {
  spaceInternationalLines();
  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XtNstring, ""), ++n;
  XtSetArg(args[n], XtNtype, XawAsciiString), ++n;
  if (!readOnly) XtSetArg(args[n], XtNeditType, XawtextEdit), ++n;
  Widget w = XtCreateManagedWidget(name, asciiTextWidgetClass, parent, args, n);
  Boolean international = False;
  XawTextEditType editType = XawtextRead;
  XtVaGetValues(w, XtNinternational, &international, XtNeditType, &editType, nullptr);
  PositionMap m;
  m.view = w;
  m.wide = international;
  m.editable = editType != XawtextRead;
  positionMaps.push_back(m);
  if (international) countColumnsWith(w);
  XtAddCallback(w, XtNdestroyCallback, positionMapDestroyed, nullptr);
  return w;
}

void TextDestroy(Widget w) {
  redisplayBatchForget(w);
  XtDestroyWidget(w);
}

void TextClear(Widget w) { TextSetString(w, ""); }

void TextSetString(Widget w, const char* string) {
  beforeChange(w);
  if (string == nullptr) string = "";
  long length = static_cast<long>(strlen(string));
  PositionMap* m = mapOf(w);
  bool wide = m != nullptr && m->wide;
  if (wide) {
    m->bytesAt.clear();
    m->file.clear();
    m->ascii = isAscii(string, length);
  }
  // The source keeps its text as a list of pieces that every access walks from the start; with
  // the default 8 KB pieces a list of a million groups (17 MB) is thousands of pieces and
  // reading it line by line turns quadratic.  Pieces of about a 64th of the text keep the walk
  // short, while an edit still moves no more than one piece.
  long pieceSize = std::clamp(length / 64, TEXT_PIECE_MIN, TEXT_PIECE_MAX);
  Arg args[3];
  XtSetArg(args[0], XtNtype, XawAsciiString);
  XtSetArg(args[1], XtNpieceSize, pieceSize);
  XtSetArg(args[2], XtNstring, wide ? "" : string);
  XtSetValues(w, args, 3);
  // An international source gets its text as wide characters (replaceRange), in parts of a
  // bounded size.
  for (long at = 0; wide && at < length;) {
    long end = partEnd(string, length, at);
    long chars = charLength(w);
    replaceRange(w, string + at, end - at, chars, chars);
    at = end;
  }
}

void TextSetString(Widget w, const std::string& string) { TextSetString(w, string.c_str()); }

namespace {

void appendUtf8(std::string* out, wchar_t wc) {
  unsigned long c = static_cast<unsigned long>(wc);
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | ((c >> 18) & 0x07)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

}  // namespace

std::string TextGetString(Widget w) {
  Widget src = sourceOf(w);
  long length = charLength(w);
  std::string text;
  text.reserve(static_cast<size_t>(length));
  long pos = 0;
  while (pos < length) {
    XawTextBlock block;
    long next = XawTextSourceRead(src, pos, &block, static_cast<int>(length - pos));
    if (block.length <= 0 || next <= pos) break;
    if (block.format == XawFmtWide) {
      const wchar_t* p = reinterpret_cast<const wchar_t*>(block.ptr);
      for (int i = 0; i < block.length; ++i) appendUtf8(&text, p[i]);
    } else {
      text.append(block.ptr, static_cast<size_t>(block.length));
    }
    pos = next;
  }
  return text;
}

long TextGetLength(Widget w) { return toProgram(w, charLength(w)); }

void TextSetFile(Widget w, const char* fileName) {
  TextClear(w);
  PositionMap* m = mapOf(w);
  if (m != nullptr && m->wide) {
    // The text of a file goes through the same check as any other: read, then shown as a string.
    std::string text;
    if (FILE* f = fopen(fileName, "rb")) {
      char buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      fclose(f);
    }
    for (char& c : text)
      if (c == '\0') c = ' ';
    TextSetString(w, text);
    m = mapOf(w);
    if (m != nullptr) m->file = fileName;
    return;
  }
  beforeChange(w);
  Arg args[2];
  XtSetArg(args[0], XtNtype, XawAsciiFile);
  XtSetArg(args[1], XtNstring, fileName);
  XtSetValues(w, args, 2);
}

std::string TextGetFile(Widget w) {
  if (PositionMap* m = mapOf(w); m != nullptr && m->wide) return m->file;
  Widget src = sourceOf(w);
  XawAsciiType type = XawAsciiString;
  char* name = nullptr;
  Arg args[2];
  XtSetArg(args[0], XtNtype, &type);
  XtSetArg(args[1], XtNstring, &name);
  XtGetValues(src, args, 2);
  if (type != XawAsciiFile || name == nullptr) return std::string();
  return name;
}

void TextReplace(Widget w, const char* text, long length, long left, long right) {
  PositionMap* m = mapOf(w);
  if (m == nullptr || !m->wide) {
    replaceRange(w, text, length, left, right);
    return;
  }
  bool ascii = isAscii(text, length);
  long l = toView(w, left), r = toView(w, right);
  if (m->ascii && !ascii) m->ascii = false;
  // ASCII put in place of as many ASCII characters (a status mark) leaves the remembered offsets.
  if (!(ascii && r - l == length && right - left == length)) forgetFrom(w, l);
  replaceRange(w, text, length, l, r);
}

void TextInvalidate(Widget w, const std::string& string, long left, long right) {
  if (left < 0) left = 0;
  if (right > static_cast<long>(string.size())) right = static_cast<long>(string.size());
  if (right < left) right = left;
  TextReplace(w, string.c_str() + left, right - left, left, right);
}

void TextRemoveLine(Widget w, long position) {
  long at = toView(w, position);
  long start = startOfLineAt(w, at);
  long after = afterLineAt(w, at);
  if (after > start) {
    forgetFrom(w, start);
    replaceRange(w, "", 0, start, after);
  }
}

bool TextGetSelectedLines(Widget w, long* left, long* right) {
  XawTextPosition s = 0, e = 0;
  XawTextGetSelectionPos(w, &s, &e);
  if (e < s) std::swap(s, e);
  bool eIsLineStart = e == 0 || startOfLineAt(w, e) == e;
  bool selected = widenSelection(s, e, s == e ? s : startOfLineAt(w, s), eIsLineStart,
                                 s == e ? e : afterLineAt(w, e), left, right);
  *left = toProgram(w, *left);
  *right = toProgram(w, *right);
  return selected;
}

bool TextGetSelectedOrCurrentLines(Widget w, long* left, long* right) {
  if (TextGetSelectedLines(w, left, right)) return true;
  long insert = XawTextGetInsertionPoint(w);
  long l = startOfLineAt(w, insert);
  long r = afterLineAt(w, l);
  *left = toProgram(w, l);
  *right = toProgram(w, r);
  return l != r;
}

void TextUnsetSelection(Widget w) {
  long left, right;
  if (!TextGetSelectedLines(w, &left, &right)) return;
  beforeChange(w);
  XawTextUnsetSelection(w);
}

long TextGetTopPosition(Widget w) { return toProgram(w, XawTextTopPosition(w)); }

void TextSetTopPosition(Widget w, long position) {
  TextDisplay(w);
  position = toView(w, position);
  if (XawTextTopPosition(w) == position) return;
  beforeChange(w);
  // The widget does not take a new display position through its resources after creation;
  // setting its own source again with a top position does (the insertion point goes there).
  XawTextSetSource(w, sourceOf(w), position);
}

long TextGetInsertionPoint(Widget w) { return toProgram(w, XawTextGetInsertionPoint(w)); }

void TextSetInsertionPoint(Widget w, long position) {
  position = toView(w, position);
  if (XawTextGetInsertionPoint(w) == position) return;
  beforeChange(w);
  XawTextSetInsertionPoint(w, position);
}

void TextDisableRedisplay(Widget w) { redisplayBatchBegin(w); }

void TextEnableRedisplay(Widget w) {
  if (redisplayBatchEnd(w)) XawTextEnableRedisplay(w);
}

void TextDisplay(Widget w) {
  if (redisplayBatchDisplay(w)) XawTextEnableRedisplay(w);
}

void TextScrollPage(Widget w, bool forward) { callAction(w, forward ? "next-page" : "previous-page"); }

void TextScrollEntire(Widget w, bool toEnd) {
  callAction(w, toEnd ? "end-of-file" : "beginning-of-file");
}

void TextScrollLine(Widget w, bool forward) {
  callAction(w, forward ? "scroll-one-line-up" : "scroll-one-line-down");
}

void TextMoveLine(Widget w, bool down) {
  beforeChange(w);
  callAction(w, down ? "next-line" : "previous-line");
}

void TextSetLines(Widget w, int lines) {
  Margins m = marginsOf(w);
  int height = linesHeight(w, lines) + m.top + m.bottom;
  if (height < 1) height = 1;
  Arg arg;
  XtSetArg(arg, XtNheight, static_cast<Dimension>(height));
  XtSetValues(w, &arg, 1);
}

// How many cells of `cell` pixels fit in the size `resource` (XtNheight or XtNwidth) of the
// view less the `margins` across it.
static int cellsAcross(Widget w, String resource, int cell, int margins) {
  if (cell <= 0) return 0;
  Dimension size = 0;
  Arg arg;
  XtSetArg(arg, resource, &size);
  XtGetValues(w, &arg, 1);
  int usable = static_cast<int>(size) - margins;
  return usable > 0 ? usable / cell : 0;
}

int TextGetLines(Widget w) {
  Margins m = marginsOf(w);
  return cellsAcross(w, const_cast<String>(XtNheight), linesHeight(w, 1), m.top + m.bottom);
}

int TextGetColumns(Widget w) {
  Margins m = marginsOf(w);
  return cellsAcross(w, const_cast<String>(XtNwidth), columnWidth(w), m.left + m.right);
}

void TextSetColumns(Widget w, int columns) {
  int column = columnWidth(w);
  if (column <= 0) return;
  Margins m = marginsOf(w);
  Arg arg;
  XtSetArg(arg, XtNwidth, static_cast<Dimension>(columns * column + m.left + m.right));
  XtSetValues(w, &arg, 1);
}

bool TextLastPage(Widget w) {
  (void)w;
  return false;
}

bool TextPastLastPage(Widget w) {
  long top = XawTextTopPosition(w);
  long length = charLength(w);
  if (top >= length) return true;
  Widget src = sourceOf(w);
  long pos = top;
  while (pos < length) {
    XawTextBlock block;
    long next = XawTextSourceRead(src, pos, &block, static_cast<int>(length - pos));
    if (block.length <= 0 || next <= pos) break;
    for (int i = 0; i < block.length; ++i) {
      long c = block.format == XawFmtWide ? reinterpret_cast<const wchar_t*>(block.ptr)[i]
                                          : block.ptr[i];
      if (c != ' ' && c != '\t' && c != '\n') return false;
    }
    pos = next;
  }
  return true;
}

void TextSetLineSelections(Widget w) {
  static XawTextSelectType lineSelections[] = {XawselectLine, XawselectNull};
  XawTextSetSelectionArray(w, lineSelections);
  enableCurrentLine(w);
}

void TextSelectAll(Widget w) {
  beforeChange(w);
  XawTextSetSelection(w, 0, charLength(w) + 1);
}

long TextSearch(Widget w, long position, bool forward, const char* text) {
  if (text == nullptr) return -1;
  XawTextBlock block;
  block.firstPos = 0;
  block.length = static_cast<int>(std::strlen(text));
  block.ptr = const_cast<char*>(text);
  block.format = XawFmt8Bit;
  // A wide source searches for wide characters only.
  std::vector<wchar_t> wide;
  if (wideView(w)) {
    wide = wideOf(text, block.length);
    block.length = static_cast<int>(wide.size());
    block.ptr = reinterpret_cast<char*>(wide.data());
    block.format = XawFmtWide;
  }
  long found = XawTextSourceSearch(sourceOf(w), toView(w, position),
                                   forward ? XawsdRight : XawsdLeft, &block);
  return found == XawTextSearchError ? -1 : toProgram(w, found);
}

void TextSearchInteractive(Widget w, XEvent* event, long position, int direction,
                           const char* text) {
  (void)direction;
  if (position > 0) position = toView(w, position);
  if (position > 0 && position != XawTextGetInsertionPoint(w)) {
    beforeChange(w);
    XawTextSetInsertionPoint(w, position);
  }
  String params[2] = {const_cast<String>("forward"), const_cast<String>(text)};
  callAction(w, "search", event, params, text != nullptr ? 2 : 1);
}

void TextDisableWordWrap(Widget w) {
  Arg arg;
  XtSetArg(arg, XtNwrap, XawtextWrapNever);
  XtSetValues(w, &arg, 1);
}

void TextPutValue(Widget w, const char* text) {
  Boolean international = False;
  XtVaGetValues(w, XtNinternational, &international, nullptr);
  long length = static_cast<long>(strlen(text));
  std::vector<wchar_t> wide;
  XawTextBlock block;
  block.firstPos = 0;
  block.length = static_cast<int>(length);
  block.ptr = const_cast<char*>(text);
  block.format = XawFmt8Bit;
  if (international) {
    wide = wideOf(text, length);
    block.length = static_cast<int>(wide.size());
    block.ptr = reinterpret_cast<char*>(wide.data());
    block.format = XawFmtWide;
  }
  XawTextReplace(w, 0, charLength(w), &block);
}
