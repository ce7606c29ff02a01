#pragma once

// The Cancel window of long operations (declared for the logic in core/screen.h: cancelCreate,
// cancelDestroy): a transient shell "Cancel" with the button box "cancelBox" and its one button
// "cancel", which pops the window down and requests the abort.

#include <X11/Intrinsic.h>

// The button's command: takes the window away, then abortSet().
void cancelFunction(Widget widget, XEvent* event, String* params, Cardinal* numParams);
// Runs cancelFunction as a sub-command (allowed while another command runs).
void cancelButton(Widget widget, XtPointer client, XtPointer call);
extern XtCallbackRec cancelCallbacks[];

// The window while it is up, else none (for tests).
extern Widget CancelTopLevel;
