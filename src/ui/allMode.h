#pragma once

// All-groups mode: every known group with its subscription status; subscribing, unsubscribing
// and ignoring groups, placing them in the .newsrc order, narrowing and searching the list,
// reading a group and posting to one.

#include <X11/Intrinsic.h>

#include "ui/Buttons.h"

// Enters all-groups mode (from newsgroup mode or article mode).
void switchToAllMode();

// In all-groups mode: builds the list again (it is shown again only when it changed).
void redrawAllWidget();

// Shows and hides the all-groups frame.
void displayAllWidgets();
void hideAllWidgets();

// All-groups mode's part of "doTheRightThing": the list scrolls one page forward.
void allDoTheRightThing(Widget widget, XEvent* event, String* params, Cardinal* count);

// Changes the groups of the selected lines (or of the current line): status 1 subscribe, 0
// unsubscribe, 2 ignore; subscribed groups go to the front (`first`), the end (`last`) or after
// `afterGroup`, as one block in the order listed; without a place they keep theirs.
void doAll(int status, bool first, bool last, const char* afterGroup);

// The callbacks of the after-group and limit dialogs (client data: the button's number).
void allHandler(Widget widget, XtPointer clientData, XtPointer callData);
void limitHandler(Widget widget, XtPointer clientData, XtPointer callData);

ZAF_DECLARE_COMMAND(allQuit);
ZAF_DECLARE_COMMAND(allNext);
ZAF_DECLARE_COMMAND(allPrev);
ZAF_DECLARE_COMMAND(allScroll);
ZAF_DECLARE_COMMAND(allScrollBack);
ZAF_DECLARE_COMMAND(allSearch);
ZAF_DECLARE_COMMAND(allLimit);
ZAF_DECLARE_COMMAND(allSub);
ZAF_DECLARE_COMMAND(allFirst);
ZAF_DECLARE_COMMAND(allLast);
ZAF_DECLARE_COMMAND(allAfter);
ZAF_DECLARE_COMMAND(allUnsub);
ZAF_DECLARE_COMMAND(allIgnore);
ZAF_DECLARE_COMMAND(allGoto);
ZAF_DECLARE_COMMAND(allSelect);
ZAF_DECLARE_COMMAND(allMove);
ZAF_DECLARE_COMMAND(allToggle);
ZAF_DECLARE_COMMAND(allPost);
ZAF_DECLARE_COMMAND(allPostAndMail);
ZAF_DECLARE_COMMAND(allMail);
