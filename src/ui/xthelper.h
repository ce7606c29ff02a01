#pragma once

// Window helpers: placing pop-ups, event processing and waiting for a window to appear.

#include <X11/Intrinsic.h>

#include <vector>

// Synchronises with the X server and dispatches events while any are pending.
void xthHandleAllPendingEvents();

// Synchronises with the X server and dispatches pending events up to, not including, the first
// key or pointer-button event.
void xthHandlePendingExposeEvents();

// Waits, dispatching events, until the widget's window is mapped (a window that starts iconic
// counts as mapped); with `waitForExpose`, until it is mapped or exposed.
void xthWaitForMapped(Widget widget, bool waitForExpose);

// Places the shell `widget` so that its centre is at the pointer, kept on the screen.
void xthCenterWidgetOverCursor(Widget widget);

// The children of a composite widget (none for another): a copy, so that destroying them or
// running callbacks that change the tree does not disturb the walk.
std::vector<Widget> xthChildren(Widget widget);

// A cursor of the cursor font (`shape`, an XC_ name) in the pointerForeground and
// pointerBackground colours of the resources.
Cursor xthPointerCursor(Display* display, unsigned shape);
