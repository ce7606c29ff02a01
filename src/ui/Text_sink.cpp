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

}  // namespace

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

// The program ends without closing its display, and these hold Xlib's font sets and fonts: they
// are kept for the life of the process (as Xt keeps the fonts it converts), not destroyed with
// the program's statics before the display is gone.
std::vector<FontSetGlyphs*>& fontSetGlyphs = *new std::vector<FontSetGlyphs*>;

}  // namespace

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

namespace {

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

}  // namespace

// The columns of the place the font set gives `c` (at least one).
int columnsOfPlace(const FontSetGlyphs* g, wchar_t c) {
  if (g->cell <= 0) return 1;
  int width = XwcTextEscapement(g->set, &c, 1);
  return std::max(1, (width + g->cell / 2) / g->cell);
}

namespace {

int columnsOfUndrawn(char32_t cp) {
  auto c = static_cast<wchar_t>(cp);
  if (columnsGlyphs == nullptr || columnsGlyphs->cell <= 0 || setDraws(columnsGlyphs, c))
    return -1;
  return columnsOfPlace(columnsGlyphs, c);
}

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace textview
