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

namespace {

void changed(Widget w);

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

long charLength(Widget w) {
  return XawTextSourceScan(XawTextGetSource(w), 0, XawstAll, XawsdRight, 1, True);
}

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

Widget sourceOf(Widget w) { return XawTextGetSource(w); }

long scan(Widget w, long pos, XawTextScanType type, XawTextScanDirection dir, bool include) {
  return XawTextSourceScan(sourceOf(w), pos, type, dir, 1, include ? True : False);
}

long startOfLineAt(Widget w, long pos) { return scan(w, pos, XawstEOL, XawsdLeft, false); }

long afterLineAt(Widget w, long pos) { return scan(w, pos, XawstEOL, XawsdRight, true); }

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

// ---- The current line of a list ---------------------------------------------------------------
//
// A list view marks the line of its insertion point with a text property (by default a coloured
// background) laid over the characters: the text itself is not changed, and the mark does not
// depend on the keyboard focus.  The mark follows the insertion point after each event that
// moved it and after each change the program makes; it is redrawn through the view's own
// update, so a batch of changes still draws once.

const char* const CURRENT_LINE_PROPERTY = "zafCurrentLine";

struct CurrentLine {
  Widget view = nullptr;
  long left = -1, right = -1;  // the range marked now; -1 when none
  bool pending = false;        // a refresh is scheduled
  bool clicked = false;        // a pointer button was released since the last refresh
  Pixel background = 0;        // the mark's colour
};

std::vector<CurrentLine> currentLines;

CurrentLine* currentLineOf(Widget w) {
  for (CurrentLine& c : currentLines)
    if (c.view == w) return &c;
  return nullptr;
}

void refreshCurrentLine(CurrentLine* c) {
  Widget w = c->view;
  Widget src = sourceOf(w);
  if (src == nullptr) return;
  long length = charLength(w);
  long insert = XawTextGetInsertionPoint(w);
  long left = startOfLineAt(w, insert);
  long right = scan(w, left, XawstEOL, XawsdRight, false);
  if (left >= length) left = right = -1;
  // The source may have been replaced or edited: the old mark is cleared whatever it was.
  XawTextSourceClearEntities(src, 0, length + 1);
  if (left >= 0 && right > left) {
    XawTextSourceAddEntity(src, 0, 0, nullptr, left, static_cast<Cardinal>(right - left),
                           XrmStringToQuark(CURRENT_LINE_PROPERTY));
  }
  long oldLeft = c->left, oldRight = c->right;
  c->left = left;
  c->right = right;
  if (oldLeft == left && oldRight == right && left < 0) return;
  if (oldLeft >= 0) XawTextInvalidate(w, std::min(oldLeft, length), std::min(oldRight + 1, length));
  if (left >= 0) XawTextInvalidate(w, left, std::min(right + 1, length));
}

void refreshCurrentLineLater(XtPointer data, XtIntervalId*) {
  Widget w = static_cast<Widget>(data);
  CurrentLine* c = currentLineOf(w);
  if (c == nullptr) return;
  c->pending = false;
  // A click selects whole lines and leaves the insertion point after them: the clicked
  // (first selected) line becomes the current line, the one the commands act on.
  if (c->clicked) {
    c->clicked = false;
    XawTextPosition left = 0, right = 0;
    XawTextGetSelectionPos(w, &left, &right);
    if (left < right && XawTextGetInsertionPoint(w) == right) XawTextSetInsertionPoint(w, left);
  }
  refreshCurrentLine(c);
}

// The mark is moved from the event loop, never from inside the widget's own update.
void scheduleCurrentLine(Widget w) {
  CurrentLine* c = currentLineOf(w);
  if (c == nullptr || c->pending) return;
  c->pending = true;
  XtAppAddTimeOut(XtWidgetToApplicationContext(w), 0, refreshCurrentLineLater, w);
}

void currentLineMoved(Widget w, XtPointer, XtPointer) { scheduleCurrentLine(w); }

void currentLineAfterEvent(Widget w, XtPointer, XEvent* event, Boolean*) {
  if (event->type == ButtonRelease) {
    if (CurrentLine* c = currentLineOf(w)) c->clicked = true;
  }
  scheduleCurrentLine(w);
}

void currentLineViewDestroyed(Widget w, XtPointer, XtPointer) {
  currentLines.erase(std::remove_if(currentLines.begin(), currentLines.end(),
                                    [w](const CurrentLine& c) { return c.view == w; }),
                     currentLines.end());
}

// The colour of the mark: the view's "currentLineBackground" resource.
Pixel currentLineBackground(Widget w) {
  static XtResource resource = {(String) "currentLineBackground", (String) "CurrentLineBackground",
                                XtRPixel, sizeof(Pixel), 0, XtRString,
                                (XtPointer) "LightSteelBlue"};
  Pixel pixel = 0;
  XtGetApplicationResources(w, &pixel, &resource, 1, nullptr, 0);
  return pixel;
}

// One property list per view; they live as long as the program (the sink keeps a pointer).
std::vector<XawTextPropertyList*> propertyLists;

XawTextPropertyList* currentLineProperties(Widget w) {
  auto* property = reinterpret_cast<XawTextProperty*>(XtCalloc(1, sizeof(XawTextProperty)));
  property->identifier = XrmStringToQuark(CURRENT_LINE_PROPERTY);
  property->mask = XAW_TPROP_BACKGROUND;
  property->background = currentLineBackground(w);
  auto* list = reinterpret_cast<XawTextPropertyList*>(XtCalloc(1, sizeof(XawTextPropertyList)));
  list->identifier = XrmStringToQuark("zafList");
  list->screen = XtScreen(w);
  XtVaGetValues(w, XtNcolormap, &list->colormap, XtNdepth, &list->depth, nullptr);
  list->properties = reinterpret_cast<XawTextProperty**>(XtCalloc(1, sizeof(XawTextProperty*)));
  list->properties[0] = property;
  list->num_properties = 1;
  propertyLists.push_back(list);
  return list;
}

void enableCurrentLine(Widget w) {
  if (currentLineOf(w) != nullptr) return;
  Widget sink = nullptr;
  Arg arg;
  XtSetArg(arg, XtNtextSink, &sink);
  XtGetValues(w, &arg, 1);
  if (sink == nullptr) return;
  XawTextPropertyList* list = currentLineProperties(w);
  XtSetArg(arg, XawNtextProperties, list);
  XtSetValues(sink, &arg, 1);
  CurrentLine c;
  c.view = w;
  c.background = list->properties[0]->background;
  currentLines.push_back(c);
  XtAddCallback(w, XtNpositionCallback, currentLineMoved, nullptr);
  XtAddCallback(w, XtNdestroyCallback, currentLineViewDestroyed, nullptr);
  XtInsertEventHandler(w, KeyPressMask | ButtonPressMask | ButtonReleaseMask, False,
                       currentLineAfterEvent, nullptr, XtListTail);
  scheduleCurrentLine(w);
}

// After a change made by the program.
void changed(Widget w) {
  if (!currentLines.empty()) scheduleCurrentLine(w);
}

}  // namespace

namespace {

// The international sink spaces its lines by the font set's height, the 8-bit one by the font's
// height and one pixel: the international lines get that pixel too, so that a text looks the
// same whichever sink draws it (the first line's baseline is the same in both).
_XawSinkMaxHeightProc multiMaxHeight = nullptr;

int spacedMaxHeight(Widget w, int lines) { return multiMaxHeight(w, lines) + lines; }

_XawSinkFindPositionProc multiFindPosition = nullptr;

// The height of a line as the view lays its lines out.
void spacedFindPosition(Widget w, XawTextPosition from, int fromX, int width, Bool stopAtWordBreak,
                        XawTextPosition* position, int* resWidth, int* resHeight) {
  multiFindPosition(w, from, fromX, width, stopAtWordBreak, position, resWidth, resHeight);
  ++*resHeight;
}

int spacedMaxLines(Widget w, unsigned int height) {
  int one = spacedMaxHeight(w, 1);
  return one > 0 ? static_cast<int>(height) / one : 0;
}

// ---- Characters the font set has no font for ---------------------------------------------------
//
// Xlib draws a character with the font of the first of the locale's character sets that holds
// it, whether or not the font set has a font of that set.  The UTF-8 locales name JIS X 0208,
// KS C 5601, GB 2312 and JIS X 0201 before ISO 10646, so Japanese, Chinese and Korean text, and
// symbols such as "…", "→" and "™", go to those sets; the stock fixed faces have no font of them
// at the lists' sizes, and Xlib then draws the character's bytes in that set with the set's first
// (Latin-1) font: as other characters ("日" as "F|").  Such a character keeps the place Xlib gives
// it (as many columns as it has bytes in that set) and is drawn here instead: from the first of
// the view's fallbackFonts (ISO 10646 faces) that has it and fits that place, else as U+FFFD.
//
// Which characters those are is asked of Xlib itself: a copy of the font set with another
// Latin-1 font in front draws them with another width, while every character that has its own
// font keeps its width.

struct FontSetGlyphs {
  XFontSet set = nullptr;
  XFontSet probe = nullptr;
  std::vector<unsigned char> known;  // per character below U+10000: 0 not asked, 1 drawn, 2 not
  int cell = 0;                      // the width of a column
  XFontStruct* unicode = nullptr;    // the set's ISO 10646 font, for U+FFFD
};

// The program ends without closing its display, and these hold Xlib's font sets and fonts: they
// are kept for the life of the process (as Xt keeps the fonts it converts), not destroyed with
// the program's statics before the display is gone.
std::vector<FontSetGlyphs*>& fontSetGlyphs = *new std::vector<FontSetGlyphs*>;

FontSetGlyphs* glyphsOf(Display* display, XFontSet set) {
  for (FontSetGlyphs* g : fontSetGlyphs)
    if (g->set == set) return g;
  auto* g = new FontSetGlyphs;
  g->set = set;
  g->known.assign(0x10000, 0);
  // The probe's Latin-1 font is as wide as no font of the set's first.
  wchar_t m = L'M';
  g->cell = XwcTextEscapement(set, &m, 1);
  std::string names = g->cell == 10 ? "-misc-fixed-medium-r-normal--8-80-75-75-c-50-iso8859-1"
                                  : "-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso8859-1";
  names += ",";
  names += XBaseFontNameListOfFontSet(set);
  char** missing = nullptr;
  int missingCount = 0;
  char* defaultString = nullptr;
  g->probe = XCreateFontSet(display, names.c_str(), &missing, &missingCount, &defaultString);
  if (missing != nullptr) XFreeStringList(missing);
  XFontStruct** fonts = nullptr;
  char** fontNames = nullptr;
  int count = XFontsOfFontSet(set, &fonts, &fontNames);
  for (int i = 0; i < count && g->unicode == nullptr; ++i) {
    std::string_view name(fontNames[i]);
    if (name.size() > 10 && strcasecmp(fontNames[i] + name.size() - 10, "iso10646-1") == 0)
      g->unicode = XLoadQueryFont(display, fontNames[i]);
  }
  fontSetGlyphs.push_back(g);
  return g;
}

// Whether the font set draws `c` with a font of its own, and a wide character as wide as two
// columns (a server may scale a face of another size into the set: its wide characters come out
// one column wide, unreadable).
bool setDraws(FontSetGlyphs* g, wchar_t c) {
  if (c < 0x100 || g->probe == nullptr) return true;
  unsigned long v = static_cast<unsigned long>(c);
  if (v < 0x10000 && g->known[v] != 0) return g->known[v] == 1;
  int width = XwcTextEscapement(g->set, &c, 1);
  bool draws = width == XwcTextEscapement(g->probe, &c, 1) &&
               !(wcwidth(c) == 2 && width < 2 * g->cell);
  if (v < 0x10000) g->known[v] = draws ? 1 : 2;
  return draws;
}

bool fontHas(const XFontStruct* f, wchar_t c, int* width) {
  unsigned long v = static_cast<unsigned long>(c);
  if (f == nullptr || v > 0xffff) return false;
  unsigned b1 = static_cast<unsigned>(v >> 8), b2 = static_cast<unsigned>(v & 0xff);
  if (b1 < f->min_byte1 || b1 > f->max_byte1 || b2 < f->min_char_or_byte2 ||
      b2 > f->max_char_or_byte2)
    return false;
  if (f->per_char == nullptr) {
    *width = f->max_bounds.width;
    return true;
  }
  unsigned columns = f->max_char_or_byte2 - f->min_char_or_byte2 + 1;
  const XCharStruct& cs = f->per_char[(b1 - f->min_byte1) * columns + b2 - f->min_char_or_byte2];
  if (cs.width == 0 && cs.ascent == 0 && cs.descent == 0 && cs.lbearing == 0 && cs.rbearing == 0)
    return false;
  *width = cs.width;
  return true;
}

// The fallback fonts of a view: its "fallbackFonts" resource, a comma-separated list.
struct ViewFallback {
  Widget view = nullptr;
  std::vector<XFontStruct*> fonts;
};

std::vector<ViewFallback> viewFallbacks;

void viewFallbackDestroyed(Widget w, XtPointer, XtPointer) {
  viewFallbacks.erase(std::remove_if(viewFallbacks.begin(), viewFallbacks.end(),
                                     [w](const ViewFallback& v) { return v.view == w; }),
                      viewFallbacks.end());
}

XFontStruct* loadFont(Display* display, const std::string& name) {
  static auto& loaded = *new std::vector<std::pair<std::string, XFontStruct*>>;  // as above
  for (const auto& [n, f] : loaded)
    if (n == name) return f;
  XFontStruct* f = XLoadQueryFont(display, name.c_str());
  loaded.emplace_back(name, f);
  return f;
}

const std::vector<XFontStruct*>& fallbackFontsOf(Widget view) {
  for (const ViewFallback& v : viewFallbacks)
    if (v.view == view) return v.fonts;
  static XtResource resource = {(String) "fallbackFonts", (String) "FallbackFonts", XtRString,
                                sizeof(String), 0, XtRString, (XtPointer) ""};
  String names = nullptr;
  XtGetApplicationResources(view, &names, &resource, 1, nullptr, 0);
  ViewFallback v;
  v.view = view;
  std::string_view list(names != nullptr ? names : "");
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty()) continue;
    if (XFontStruct* f = loadFont(XtDisplay(view), std::string(name))) v.fonts.push_back(f);
  }
  viewFallbacks.push_back(v);
  XtAddCallback(view, XtNdestroyCallback, viewFallbackDestroyed, nullptr);
  return viewFallbacks.back().fonts;
}

GC glyphGC(Display* display, Drawable drawable) {
  static Display* gcDisplay = nullptr;
  static GC gc = nullptr;
  if (gc == nullptr || gcDisplay != display) {
    gc = XCreateGC(display, drawable, 0, nullptr);
    gcDisplay = display;
  }
  return gc;
}

// Draws the characters [from, to), none of which the font set draws, from x on the line whose
// top is y, in the colours of `gc`; returns the x after them.
int drawFallback(Widget sinkWidget, int x, int y, const wchar_t* chars, long count, GC gc) {
  auto* sink = reinterpret_cast<MultiSinkObject>(sinkWidget);
  Display* display = XtDisplayOfObject(sinkWidget);
  Window window = XtWindowOfObject(sinkWidget);
  XFontSet set = sink->multi_sink.fontset;
  FontSetGlyphs* glyphs = glyphsOf(display, set);
  const std::vector<XFontStruct*>& fonts = fallbackFontsOf(XtParent(sinkWidget));
  XFontSetExtents* extents = XExtentsOfFontSet(set);
  int ascent = std::abs(extents->max_logical_extent.y);
  int height = extents->max_logical_extent.height + 1;
  XGCValues colours;
  XGetGCValues(display, gc, GCForeground | GCBackground, &colours);
  GC own = glyphGC(display, window);
  for (long i = 0; i < count; ++i) {
    wchar_t c = chars[i];
    int cell = XwcTextEscapement(set, &c, 1);
    XSetForeground(display, own, colours.background);
    XFillRectangle(display, window, own, x, y, static_cast<unsigned>(cell),
                   static_cast<unsigned>(height));
    int width = 0;
    auto fallbackFor = [&](wchar_t wanted) -> XFontStruct* {
      for (XFontStruct* f : fonts)
        if (fontHas(f, wanted, &width) && width <= cell) return f;
      return nullptr;
    };
    XFontStruct* font = fallbackFor(c);
    if (font == nullptr) {
      c = 0xfffd;
      font = fallbackFor(c);
      if (font == nullptr && fontHas(glyphs->unicode, c, &width)) font = glyphs->unicode;
    }
    if (font != nullptr) {
      // On the line's baseline when the face fits the line there, else from the line's top.
      int baseline = font->ascent <= ascent && font->descent <= height - ascent
                         ? y + ascent : y + font->ascent;
      XRectangle clip = {static_cast<short>(x), static_cast<short>(y),
                         static_cast<unsigned short>(cell), static_cast<unsigned short>(height)};
      XSetClipRectangles(display, own, 0, 0, &clip, 1, Unsorted);
      XSetForeground(display, own, colours.foreground);
      XSetFont(display, own, font->fid);
      unsigned long v = static_cast<unsigned long>(c);
      XChar2b glyph = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v & 0xff)};
      XDrawString16(display, window, own, x + (cell - width) / 2, baseline, &glyph, 1);
      XSetClipMask(display, own, None);
    }
    x += cell;
  }
  return x;
}

// The columns of a character the font set of the first international view does not draw: the
// place Xlib gives it, in columns of that set (the lists count so; every set of the stock faces
// gives these characters the same columns).
FontSetGlyphs* columnsGlyphs = nullptr;

// The columns of the place the font set gives `c` (at least one).
int columnsOfPlace(const FontSetGlyphs* g, wchar_t c) {
  if (g->cell <= 0) return 1;
  int width = XwcTextEscapement(g->set, &c, 1);
  return std::max(1, (width + g->cell / 2) / g->cell);
}

int columnsOfUndrawn(char32_t cp) {
  auto c = static_cast<wchar_t>(cp);
  if (columnsGlyphs == nullptr || columnsGlyphs->cell <= 0 || setDraws(columnsGlyphs, c))
    return -1;
  return columnsOfPlace(columnsGlyphs, c);
}

void countColumnsWith(Widget view) {
  if (columnsGlyphs != nullptr) return;
  Widget sink = nullptr;
  XtVaGetValues(view, XtNtextSink, &sink, nullptr);
  XFontSet set = nullptr;
  if (sink != nullptr) XtVaGetValues(sink, XtNfontSet, &set, nullptr);
  if (set == nullptr) return;
  columnsGlyphs = glyphsOf(XtDisplay(view), set);
  screenSetColumnsOf(columnsOfUndrawn);
}

// The international sink knows no text properties: it draws the current line's mark itself,
// as the background of the characters of the marked range.  The pixel row that the lines got
// above is drawn here, selected under a selection.
_XawSinkDisplayTextProc multiDisplayText = nullptr;

// Draws [from, to) from x on the line whose top is y; returns the x after it.
int drawPart(Widget sinkWidget, int x, int y, XawTextPosition from, XawTextPosition to,
             Bool highlight, const CurrentLine* mark) {
  if (to <= from) return x;
  auto* sink = reinterpret_cast<MultiSinkObject>(sinkWidget);
  Display* display = XtDisplayOfObject(sinkWidget);
  GC normal = sink->multi_sink.normgc;
  if (mark != nullptr) XSetBackground(display, normal, mark->background);
  GC gc = highlight ? sink->multi_sink.invgc : normal;
  FontSetGlyphs* glyphs = glyphsOf(display, sink->multi_sink.fontset);
  Widget src = XawTextGetSource(XtParent(sinkWidget));
  XawTextPosition pos = from, run = from;
  std::vector<wchar_t> own;
  int start = x;
  bool newline = false;
  auto flush = [&](XawTextPosition end) {
    if (end <= run) return;
    if (!own.empty()) {
      x = drawFallback(sinkWidget, x, y, own.data(), static_cast<long>(own.size()), gc);
      own.clear();
    } else {
      int width = 0, height = 0;
      XawTextPosition reached = 0;
      multiSinkClassRec.text_sink_class.FindDistance(sinkWidget, run, x, end, &width, &reached,
                                                     &height);
      multiDisplayText(sinkWidget, x, y, run, end, highlight);
      x += width;
    }
    run = end;
  };
  while (pos < to) {
    XawTextBlock block;
    XawTextPosition next = XawTextSourceRead(src, pos, &block, static_cast<int>(to - pos));
    if (block.length <= 0 || next <= pos) break;
    for (int i = 0; i < block.length; ++i, ++pos) {
      wchar_t c = block.format == XawFmtWide ? reinterpret_cast<const wchar_t*>(block.ptr)[i]
                                             : static_cast<unsigned char>(block.ptr[i]);
      bool drawn = setDraws(glyphs, c);
      if (pos > run && drawn == !own.empty()) flush(pos);
      if (!drawn) own.push_back(c);
      if (c == L'\n') newline = true;
    }
  }
  flush(to);
  XFontSetExtents* extents = XExtentsOfFontSet(sink->multi_sink.fontset);
  int height = extents->max_logical_extent.height;
  XGCValues colours;
  XGetGCValues(display, gc, GCBackground, &colours);
  GC fill = glyphGC(display, XtWindowOfObject(sinkWidget));
  XSetForeground(display, fill, colours.background);
  // A newline is shown as a blank (selected when it is), as the 8-bit sink shows it.
  int end = x;
  if (newline) {
    wchar_t blank = L' ';
    end += XwcTextEscapement(sink->multi_sink.fontset, &blank, 1);
    XFillRectangle(display, XtWindowOfObject(sinkWidget), fill, x, y,
                   static_cast<unsigned>(end - x), static_cast<unsigned>(height));
  }
  // The row below the characters: selected under a selection, as in the 8-bit sink (which
  // leaves it out of the current line's mark).
  if (!highlight) XSetForeground(display, fill, sink->text_sink.background);
  if (end > start)
    XFillRectangle(display, XtWindowOfObject(sinkWidget), fill, start, y + height,
                   static_cast<unsigned>(end - start), 1);
  if (mark != nullptr) XSetBackground(display, normal, sink->text_sink.background);
  return x;
}

void markedDisplayText(Widget sinkWidget, int x, int y, XawTextPosition from,
                       XawTextPosition to, Bool highlight) {
  const CurrentLine* c = currentLineOf(XtParent(sinkWidget));
  if (highlight || c == nullptr || c->left < 0 || to <= c->left || from >= c->right) {
    drawPart(sinkWidget, x, y, from, to, highlight, nullptr);
    return;
  }
  XawTextPosition left = std::max<XawTextPosition>(from, c->left);
  XawTextPosition right = std::min<XawTextPosition>(to, c->right);
  x = drawPart(sinkWidget, x, y, from, left, False, nullptr);
  x = drawPart(sinkWidget, x, y, left, right, False, c);
  drawPart(sinkWidget, x, y, right, to, False, nullptr);
}

void spaceInternationalLines() {
  if (multiMaxHeight != nullptr) return;
  XtInitializeWidgetClass(multiSinkObjectClass);
  TextSinkClassPart& sink = multiSinkClassRec.text_sink_class;
  multiMaxHeight = sink.MaxHeight;
  multiFindPosition = sink.FindPosition;
  multiDisplayText = sink.DisplayText;
  sink.DisplayText = markedDisplayText;
  sink.MaxHeight = spacedMaxHeight;
  sink.FindPosition = spacedFindPosition;
  sink.MaxLines = spacedMaxLines;
}

}  // namespace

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
