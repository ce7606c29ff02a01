#pragma once

// Text views: every scrolled text area of the program is an Athena ASCII text widget that the
// rest of the program handles only through these functions.  Positions are byte offsets of the
// text the program gave the view (or, for an editable view, of its text as TextGetString gives
// it), also in a view of international text, which counts characters: the conversion is made
// here.  Such a view shows a byte that starts no UTF-8 character as '?'.
//
// Redraws can be batched: between TextDisableRedisplay and TextEnableRedisplay a view is drawn
// at most once, when the outermost batch ends, however often it changed; a batch without change
// never touches the toolkit's redisplay.  At most 10 views are batched at once.

#include <X11/Intrinsic.h>

#include <string>

// A managed ASCII text widget with empty text.  `readOnly` false makes it editable; otherwise
// the edit type comes from the resources (read-only unless they say otherwise).
Widget TextCreate(const char* name, bool readOnly, Widget parent);

// Forgets the view's batch, then destroys it.
void TextDestroy(Widget w);

void TextClear(Widget w);

// Shows a copy of `string` (the view's source becomes a string source).
void TextSetString(Widget w, const char* string);
void TextSetString(Widget w, const std::string& string);

// The whole text of the view.
std::string TextGetString(Widget w);
long TextGetLength(Widget w);

// Shows the contents of the file `fileName` (the source becomes a file source).
void TextSetFile(Widget w, const char* fileName);

// The name of the file shown; empty when the view shows no file.
std::string TextGetFile(Widget w);

// Replaces [left, right) with the first `length` characters of `text`, also in a read-only view.
void TextReplace(Widget w, const char* text, long length, long left, long right);

// Replaces [left, right) of the view with the characters [left, right) of `string`: used after
// the program changed its own copy of the list in place.
void TextInvalidate(Widget w, const std::string& string, long left, long right);

// Deletes the whole line holding `position`, its newline included.
void TextRemoveLine(Widget w, long position);

// The selection widened to whole lines; false when nothing is selected (both outputs then hold
// one position).  A selection that ends at the start of a line does not take that line.
bool TextGetSelectedLines(Widget w, long* left, long* right);

// As TextGetSelectedLines; without a selection the line of the insertion point, true when that
// line is not empty.
bool TextGetSelectedOrCurrentLines(Widget w, long* left, long* right);

// Removes the selection when there is one.
void TextUnsetSelection(Widget w);

long TextGetTopPosition(Widget w);
// Performs any postponed redraw first, then makes `position` the first visible one (the
// insertion point moves there too).
void TextSetTopPosition(Widget w, long position);
long TextGetInsertionPoint(Widget w);
void TextSetInsertionPoint(Widget w, long position);

void TextDisableRedisplay(Widget w);
void TextEnableRedisplay(Widget w);
// Draws a postponed change now, inside a batch.
void TextDisplay(Widget w);

void TextScrollPage(Widget w, bool forward);
void TextScrollEntire(Widget w, bool toEnd);
void TextScrollLine(Widget w, bool forward);
void TextMoveLine(Widget w, bool down);

// The view's height in lines of its font, and how many columns of its widest character fit.
void TextSetLines(Widget w, int lines);
int TextGetLines(Widget w);
int TextGetColumns(Widget w);
// Makes the view as wide as `columns` columns of its widest character.
void TextSetColumns(Widget w, int columns);

// Always false.
bool TextLastPage(Widget w);
// True when the first visible position is at the end of the text or only blanks, tabs and
// newlines follow it.
bool TextPastLastPage(Widget w);

// Whole-line selections only, with every click.  Such a view (a list) also marks the line of
// its insertion point, whether or not it has the keyboard focus, with the background colour of
// its "currentLineBackground" resource (default LightSteelBlue).  The mark lies under the
// characters and does not change the text.
void TextSetLineSelections(Widget w);
void TextSelectAll(Widget w);

// The position of `text` searched from `position` rightwards (`forward`) or leftwards; -1 when
// it does not occur.
long TextSearch(Widget w, long position, bool forward, const char* text);

// Opens the toolkit's own search dialog, searching forward for `text` (when given) from
// `position` (when greater than 0).
void TextSearchInteractive(Widget w, XEvent* event, long position, int direction,
                           const char* text);

void TextDisableWordWrap(Widget w);

// Replaces the whole text of any text widget (one not made by TextCreate too, such as a
// dialog's field) with `text`, in its own edit type.
void TextPutValue(Widget w, const char* text);

// `text` (UTF-8) as the label `label` shows it: in a label of international text, each character
// its font set has no font for (see Text.cpp) becomes U+FFFD, once for each column it takes,
// instead of being drawn as other characters.  Otherwise `text` itself.
std::string TextForLabel(Widget label, const std::string& text);
