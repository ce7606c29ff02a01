#include "ui/Text.h"

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/TextSink.h>
// The private sink header declares its functions without C linkage.
extern "C" {
#include <X11/Xaw/TextSinkP.h>
}
#include <X11/Xaw/TextSrc.h>
#include <X11/Xaw/TextSrcP.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/cursor.h"
#include "ui/viewtables.h"

namespace {

void changed(Widget w);

// Bounds of the source's piece size (bytes): the toolkit's default, and a piece an edit can
// still move in well under a millisecond.
constexpr long TEXT_PIECE_MIN = 8192;
constexpr long TEXT_PIECE_MAX = 1 << 20;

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
  long length = TextGetLength(w);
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

Widget TextCreate(const char* name, bool readOnly, Widget parent) {
  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XtNstring, ""), ++n;
  XtSetArg(args[n], XtNtype, XawAsciiString), ++n;
  if (!readOnly) XtSetArg(args[n], XtNeditType, XawtextEdit), ++n;
  return XtCreateManagedWidget(name, asciiTextWidgetClass, parent, args, n);
}

void TextDestroy(Widget w) {
  redisplayBatchForget(w);
  XtDestroyWidget(w);
}

void TextClear(Widget w) { TextSetString(w, ""); }

void TextSetString(Widget w, const char* string) {
  beforeChange(w);
  if (string == nullptr) string = "";
  // The source keeps its text as a list of pieces that every access walks from the start; with
  // the default 8 KB pieces a list of a million groups (17 MB) is thousands of pieces and
  // reading it line by line turns quadratic.  Pieces of about a 64th of the text keep the walk
  // short, while an edit still moves no more than one piece.
  long pieceSize = std::clamp(static_cast<long>(strlen(string) / 64), TEXT_PIECE_MIN,
                              TEXT_PIECE_MAX);
  Arg args[3];
  XtSetArg(args[0], XtNtype, XawAsciiString);
  XtSetArg(args[1], XtNpieceSize, pieceSize);
  XtSetArg(args[2], XtNstring, string);
  XtSetValues(w, args, 3);
}

void TextSetString(Widget w, const std::string& string) { TextSetString(w, string.c_str()); }

std::string TextGetString(Widget w) {
  Widget src = sourceOf(w);
  long length = TextGetLength(w);
  std::string text;
  text.reserve(static_cast<size_t>(length));
  long pos = 0;
  while (pos < length) {
    XawTextBlock block;
    long next = XawTextSourceRead(src, pos, &block, static_cast<int>(length - pos));
    if (block.length <= 0 || next <= pos) break;
    text.append(block.ptr, static_cast<size_t>(block.length));
    pos = next;
  }
  return text;
}

long TextGetLength(Widget w) { return scan(w, 0, XawstAll, XawsdRight, true); }

void TextSetFile(Widget w, const char* fileName) {
  TextClear(w);
  beforeChange(w);
  Arg args[2];
  XtSetArg(args[0], XtNtype, XawAsciiFile);
  XtSetArg(args[1], XtNstring, fileName);
  XtSetValues(w, args, 2);
}

std::string TextGetFile(Widget w) {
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
  replaceRange(w, text, length, left, right);
}

void TextInvalidate(Widget w, const std::string& string, long left, long right) {
  if (left < 0) left = 0;
  if (right > static_cast<long>(string.size())) right = static_cast<long>(string.size());
  if (right < left) right = left;
  replaceRange(w, string.c_str() + left, right - left, left, right);
}

void TextRemoveLine(Widget w, long position) {
  long start = startOfLineAt(w, position);
  long after = afterLineAt(w, position);
  if (after > start) replaceRange(w, "", 0, start, after);
}

bool TextGetSelectedLines(Widget w, long* left, long* right) {
  XawTextPosition s = 0, e = 0;
  XawTextGetSelectionPos(w, &s, &e);
  if (e < s) std::swap(s, e);
  bool eIsLineStart = e == 0 || startOfLineAt(w, e) == e;
  return widenSelection(s, e, s == e ? s : startOfLineAt(w, s), eIsLineStart,
                        s == e ? e : afterLineAt(w, e), left, right);
}

bool TextGetSelectedOrCurrentLines(Widget w, long* left, long* right) {
  if (TextGetSelectedLines(w, left, right)) return true;
  long insert = XawTextGetInsertionPoint(w);
  *left = startOfLineAt(w, insert);
  *right = afterLineAt(w, *left);
  return *left != *right;
}

void TextUnsetSelection(Widget w) {
  long left, right;
  if (!TextGetSelectedLines(w, &left, &right)) return;
  beforeChange(w);
  XawTextUnsetSelection(w);
}

long TextGetTopPosition(Widget w) { return XawTextTopPosition(w); }

void TextSetTopPosition(Widget w, long position) {
  TextDisplay(w);
  if (XawTextTopPosition(w) == position) return;
  beforeChange(w);
  // The widget does not take a new display position through its resources after creation;
  // setting its own source again with a top position does (the insertion point goes there).
  XawTextSetSource(w, sourceOf(w), position);
}

long TextGetInsertionPoint(Widget w) { return XawTextGetInsertionPoint(w); }

void TextSetInsertionPoint(Widget w, long position) {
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

int TextGetLines(Widget w) {
  int one = linesHeight(w, 1);
  if (one <= 0) return 0;
  Margins m = marginsOf(w);
  Dimension height = 0;
  Arg arg;
  XtSetArg(arg, XtNheight, &height);
  XtGetValues(w, &arg, 1);
  int usable = static_cast<int>(height) - m.top - m.bottom;
  return usable > 0 ? usable / one : 0;
}

int TextGetColumns(Widget w) {
  XFontStruct* font = fontOf(w);
  if (font == nullptr || font->max_bounds.width <= 0) return 0;
  Margins m = marginsOf(w);
  Dimension width = 0;
  Arg arg;
  XtSetArg(arg, XtNwidth, &width);
  XtGetValues(w, &arg, 1);
  int usable = static_cast<int>(width) - m.left - m.right;
  return usable > 0 ? usable / font->max_bounds.width : 0;
}

bool TextLastPage(Widget w) {
  (void)w;
  return false;
}

bool TextPastLastPage(Widget w) {
  long top = XawTextTopPosition(w);
  long length = TextGetLength(w);
  if (top >= length) return true;
  Widget src = sourceOf(w);
  long pos = top;
  while (pos < length) {
    XawTextBlock block;
    long next = XawTextSourceRead(src, pos, &block, static_cast<int>(length - pos));
    if (block.length <= 0 || next <= pos) break;
    for (int i = 0; i < block.length; ++i) {
      char c = block.ptr[i];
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
  XawTextSetSelection(w, 0, TextGetLength(w) + 1);
}

long TextSearch(Widget w, long position, bool forward, const char* text) {
  if (text == nullptr) return -1;
  XawTextBlock block;
  block.firstPos = 0;
  block.length = static_cast<int>(std::strlen(text));
  block.ptr = const_cast<char*>(text);
  block.format = XawFmt8Bit;
  long found =
      XawTextSourceSearch(sourceOf(w), position, forward ? XawsdRight : XawsdLeft, &block);
  return found == XawTextSearchError ? -1 : found;
}

void TextSearchInteractive(Widget w, XEvent* event, long position, int direction,
                           const char* text) {
  (void)direction;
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
