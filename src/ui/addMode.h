#pragma once

// Add mode: the groups that appeared on the server since the last check, each to be placed in
// the .newsrc (subscribed at the beginning, at the end or after a named group, unsubscribed at
// the end, or ignored).  Placed groups leave the list; an empty list leads to newsgroup mode.

#include <X11/Intrinsic.h>

#include "ui/Buttons.h"

// Enters the mode with `string`, the new groups one per line (the caller keeps it).
void switchToAddMode(const char* string);

// Shows `string` with the insertion point on the line at `position`, and sets the icon.
void redrawAddTextWidget(const char* string, long position);

void displayAddWidgets();
void hideAddWidgets();

// Places the groups of the selected lines, or of the current line: `first` at the beginning,
// otherwise after `afterGroup` when given, otherwise at the end; `status` 1 subscribed,
// 0 unsubscribed, 2 ignored.
void addFunction(bool first, const char* afterGroup, int status);

// The buttons of the after-group dialog (client data 0 "Abort", 1 "Add").
void addHandler(Widget widget, XtPointer clientData, XtPointer callData);

ZAF_DECLARE_COMMAND(addQuit);
ZAF_DECLARE_COMMAND(addIgnoreRest);
ZAF_DECLARE_COMMAND(addFirst);
ZAF_DECLARE_COMMAND(addLast);
ZAF_DECLARE_COMMAND(addAfter);
ZAF_DECLARE_COMMAND(addUnsub);
ZAF_DECLARE_COMMAND(addIgnore);
