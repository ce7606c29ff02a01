#pragma once

// The Information window: the program's log, a separate top-level window that mesgPane creates on
// demand, with the buttons mesgDismiss and mesgClear.

#include <X11/Intrinsic.h>

#include <cstddef>
#include <string>

// Creates and pops up the window when it does not exist, beside the main window (unless its
// geometry resource gives a place).
void InfoDialogCreate(Widget parent);

// Brings the window to the front (and out of its icon); for errors.
void InfoDialogToFront();

// Appends `text` to the window's text and moves the insertion point to the new end; nothing when
// the window does not exist.
void displayMesgString(const char* text);

// Appends `text` as displayMesgString does, or with `replace` shows it instead of the old text.
// The log stays within MESG_LOG_MAX characters (core/mesg.h): when it would grow beyond, its
// oldest messages make way, down to about half of that, and MESG_LOG_DROPPED stands in for them.
void displayMesgLog(const std::string& text, bool replace);

// Characters in the window's text; 0 when it does not exist or was cleared.
size_t MesgLength();

// The window's commands: dismiss pops it down and destroys it; clear empties its text.
void mesgDismissFunction(Widget widget, XEvent* event, String* params, Cardinal* numParams);
void mesgClearFunction(Widget widget, XEvent* event, String* params, Cardinal* numParams);
void mesgDismissButton(Widget widget, XtPointer client, XtPointer call);
void mesgClearButton(Widget widget, XtPointer client, XtPointer call);
extern XtCallbackRec mesgDismissCallbacks[];
extern XtCallbackRec mesgClearCallbacks[];

// The window's shell, none when it does not exist (for tests of the window).
Widget InfoDialogShell();
