#pragma once

// Button boxes: an Athena box of command buttons inside a paned frame.

#include <X11/Intrinsic.h>

// Creates, unmanaged, a box named `name` in the paned widget `parent` (the pane keeps its
// preferred size and has no grip).
Widget ButtonBoxCreate(const char* name, Widget parent);

// Creates a managed command button named `name` in `box` with `callbacks` as its callback list.
Widget ButtonBoxAddButton(const char* name, XtCallbackList callbacks, Widget box);

// Realizes the box when its parent is realized, then manages it.
void ButtonBoxDoneAdding(Widget box);

// Destroys every button of the box, the last one first.
void ButtonBoxEmpty(Widget box);
