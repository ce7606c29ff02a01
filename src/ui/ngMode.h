#pragma once

// Newsgroup mode: the list of subscribed groups with unread news, one line per group with its
// unread and old article counts, and the commands on the group under the cursor or on the
// selected groups.  The mode also owns the automatic rescan timer that every command stops and
// restarts.

#include <X11/Intrinsic.h>

#include <string>

#include "ui/Buttons.h"

// The name of the group under the cursor (or the one the cursor is to go to); empty when the
// list is empty.  The group last entered for reading; empty when none.
extern std::string CurrentIndexGroup;
extern std::string LastGroup;

// Enters the mode; `skipLast` (on return from article mode) puts the cursor past LastGroup.
void switchToNewsgroupMode(bool skipLast);

// In newsgroup mode: rebuilds the list and, with `prefetch`, starts prefetching the group under
// the cursor.
void updateNewsgroupMode(bool prefetch, bool skipLast);

// Rebuilds the list, or only the line of `groupName` when one is given and listed.
void redrawNewsgroupTextWidget(const char* groupName, bool skipLast);

enum class EnterResult;  // reading/internals.h

// What the user is told about a result of enterNewsgroup other than Entered: each text has
// one %s for the group's name; none where the caller does not expect the result (it is then
// reported as an internal error).
struct EnterMessages {
  const char* allRead;     // NoUnread, EnteredRead: no unread article (an information)
  const char* noGroup;     // Failed (an error)
  const char* noArticles;  // NoArticles, EnteredNoCurrent (an error)
};
void reportEnterResult(EnterResult result, const char* name, const char* caller,
                       const EnterMessages& messages);

// Whether the list also shows groups without unread news (the list-old toggle).
bool newsgroupDisplayMode();

// Shows and hides the frame.
void displayNewsgroupWidgets();
void hideNewsgroupWidgets();

// A copy of the list shown; empty when none is shown.
std::string getNewsgroupString();

// The automatic rescan: started after rescanTime seconds without a command in newsgroup mode.
void addTimeOut();
void removeTimeOut();

// The action "doPrefetch": prefetch the group under the cursor.
void doPrefetch(Widget widget, XEvent* event, String* params, Cardinal* count);

// Newsgroup mode's part of "doTheRightThing": the parameter "jump" enters the next group even
// when it is unsubscribed; then read.
void ngDoTheRightThing(Widget widget, XEvent* event, String* params, Cardinal* count);

// The dialog callbacks of ngSubscribe and ngGoto (client data: the button's number).
void subscribeHandler(Widget widget, XtPointer clientData, XtPointer callData);
void gotoHandler(Widget widget, XtPointer clientData, XtPointer callData);

ZAF_DECLARE_COMMAND(ngQuit);
ZAF_DECLARE_COMMAND(ngRead);
ZAF_DECLARE_COMMAND(ngNext);
ZAF_DECLARE_COMMAND(ngPrev);
ZAF_DECLARE_COMMAND(ngScroll);
ZAF_DECLARE_COMMAND(ngScrollBack);
ZAF_DECLARE_COMMAND(ngCatchUp);
ZAF_DECLARE_COMMAND(ngSubscribe);
ZAF_DECLARE_COMMAND(ngUnsub);
ZAF_DECLARE_COMMAND(ngGoto);
ZAF_DECLARE_COMMAND(ngAllGroups);
ZAF_DECLARE_COMMAND(ngRescan);
ZAF_DECLARE_COMMAND(ngGetList);
ZAF_DECLARE_COMMAND(ngPrevGroup);
ZAF_DECLARE_COMMAND(ngListOld);
ZAF_DECLARE_COMMAND(ngSelect);
ZAF_DECLARE_COMMAND(ngMove);
ZAF_DECLARE_COMMAND(ngExit);
ZAF_DECLARE_COMMAND(ngCheckPoint);
ZAF_DECLARE_COMMAND(ngGripe);
ZAF_DECLARE_COMMAND(ngPost);
ZAF_DECLARE_COMMAND(ngPostAndMail);
ZAF_DECLARE_COMMAND(ngMail);
