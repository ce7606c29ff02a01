#pragma once

// The busy cursor: while the program works, every widget of the main window and of its pop-up
// windows shows a watch cursor (and the icon may change to the busy icon).  zafBusyCursor and
// zafUnbusyCursor (declared in core/screen.h for the logic) do both; there is no nesting count,
// so the first unbusy call restores every cursor.  Widgets created while busy keep their own
// cursor.

#include <X11/Intrinsic.h>

// The walks over `widget`, its children and, with `popups`, its pop-up children.
void BusyCursor(Widget widget, bool popups);
void UnbusyCursor(Widget widget, bool popups);

// zafBusyCursor and zafUnbusyCursor as toolkit callbacks (put around every dialog button).
void CBbusyCursor(Widget widget, XtPointer clientData, XtPointer callData);
void CBunbusyCursor(Widget widget, XtPointer clientData, XtPointer callData);

// The watch cursor, once created (0 before); for tests.
Cursor busyWatchCursor();
