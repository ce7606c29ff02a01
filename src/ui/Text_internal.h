#pragma once

// The rooms of the text views and what they share; only the Text*.cpp files include this.
//
//   Text.cpp       the views' interface (Text.h) and the positions: byte offsets of the program
//                  against the characters of an international view, replacing text, the font
//                  metrics
//   Text_sink.cpp  the drawing: the highlighted current line of a list, the international sink's
//                  line spacing and the characters its font set has no font for

#include <X11/Intrinsic.h>
#include <X11/Xaw/Text.h>

#include <vector>

namespace textview {

// ---- Text.cpp ----

// The length in the view's characters of the text of `w`.
long charLength(Widget w);
Widget sourceOf(Widget w);
// XawTextSourceScan from `pos` by one unit of `type`.
long scan(Widget w, long pos, XawTextScanType type, XawTextScanDirection dir, bool include);
long startOfLineAt(Widget w, long pos);

// ---- Text_sink.cpp ----

// After a change made by the program.
void changed(Widget w);
// The list view `w` shows its current line highlighted from now on.
void enableCurrentLine(Widget w);

// What a font set draws itself (see Text_sink.cpp).
struct FontSetGlyphs {
  XFontSet set = nullptr;
  XFontSet probe = nullptr;
  std::vector<unsigned char> known;  // per character below U+10000: 0 not asked, 1 drawn, 2 not
  int cell = 0;                      // the width of a column
  XFontStruct* unicode = nullptr;    // the set's ISO 10646 font, for U+FFFD
};
// The record of the font set `set` (made on first use, kept for the life of the process).
FontSetGlyphs* glyphsOf(Display* display, XFontSet set);
// Whether the font set draws `c` with a font of its own (and a wide character two columns wide).
bool setDraws(FontSetGlyphs* g, wchar_t c);
// The columns of the place the font set gives `c` (at least one).
int columnsOfPlace(const FontSetGlyphs* g, wchar_t c);
// The view's font set counts the columns of the characters it cannot draw (once).
void countColumnsWith(Widget view);
// The international sink gets its line spacing and fallback drawing (once).
void spaceInternationalLines();

}  // namespace textview
