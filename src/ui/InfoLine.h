#pragma once

// The information lines: one-line labels in a paned frame, on which progress and help texts are
// shown.

#include <X11/Intrinsic.h>

// The line `info` writes to (the start-up frame's line, later the current mode's), and the
// article frame's lower line (none until article mode is first shown).
extern Widget TopInfoLine;
extern Widget BottomInfoLine;

// A managed label named `name` in the paned widget `parent`, its pane fixed to the label's
// height; `text` (may be null) is shown on it.
Widget InfoLineCreate(const char* name, const char* text, Widget parent);

// Shows `text` on `line`, with line breaks and tabs shown as blanks.
void InfoLineSet(Widget line, const char* text);
