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

// The program's state for the tests that drive the window: a client that sets the property
// _ZAF_PING (a 32-bit number N) on the main window reads the answer in the property _ZAF_STATE
// (a string), written once the program has handled every event that came before the ping and no
// command runs (or the one that runs waits for an answer in a dialog): "idle N" when no
// background work is wanted or waits for the server either, else "working N" until it settles,
// then "idle N".  Before the answer it reads "busy M", M the number answered last.  Installed
// once the main window is realized.
void idleStateInstall(Widget top);
// While one lives, the program waits for the user's answer in a nested event loop (a dialog's):
// it counts as idle there though a command runs.
struct AwaitingUser {
  AwaitingUser();
  ~AwaitingUser();
  AwaitingUser(const AwaitingUser&) = delete;
  AwaitingUser& operator=(const AwaitingUser&) = delete;
};
