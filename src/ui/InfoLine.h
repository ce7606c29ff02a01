#pragma once

// The information lines: one-line labels in a paned frame, on which progress and help texts are
// shown.  While the pointer is over a button its help text is shown; when it leaves, the line
// shows again the text last set through setTopInfoLine or setBottomInfoLine.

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

// Shows `text` on the top line (through info) and remembers it, cut to 127 characters.
void setTopInfoLine(const char* text);

// Remembers `text` (cut to 127 characters) and shows it on the bottom line when there is one.
void setBottomInfoLine(const char* text);

// Pointer enter and leave handlers of the buttons; the client data is the help text.
void topInfoHandler(Widget widget, XtPointer helpText, XEvent* event, Boolean* continueDispatch);
void bottomInfoHandler(Widget widget, XtPointer helpText, XEvent* event, Boolean* continueDispatch);
