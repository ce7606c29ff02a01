#pragma once

// The X side of the exit paths: the X and toolkit error handlers, the session manager's
// callbacks and the exit and retry dialogs.

#include <X11/Intrinsic.h>

int zafXError(Display* display, XErrorEvent* event);
int zafXIOError(Display* display);
void zafXtError(String message);

// Session manager requests: the save request writes the .newsrc (a failure is reported in the
// checkpoint token), the die request ends the program.
void saveNewsrcCB(Widget widget, XtPointer client, XtPointer token);
void ehDieCB(Widget widget, XtPointer client, XtPointer token);

// The dialog buttons: "abort" of the exit dialog and "exit" of the retry dialog (myAbort), "exit"
// of the exit dialog (myExit: ends the process at once with status 255), "retry" (Retry).
void myAbort(Widget widget, XtPointer client, XtPointer call);
void myExit(Widget widget, XtPointer client, XtPointer call);
void Retry(Widget widget, XtPointer client, XtPointer call);

// The exit and retry dialogs behind the screen requests of the same names.
void ehRunExitDialog(const char* message);
bool ehRunRetryDialog(const char* message);
