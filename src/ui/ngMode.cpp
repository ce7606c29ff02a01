/*
 * Runs the newsgroup list screen: builds the list of groups as one text, draws it, and carries out
 * the commands on it. The same text is held in NewsGroupsString and in the list widget, and
 * positions in both are character offsets, so the two have to change together. Commands turn the
 * selection or cursor into a group name through anyIterator or currentGroup, enter or reorder
 * groups, set CurrentIndexGroup to where the cursor should land, and finish with a redraw that
 * draws just the lines that differ. Dialog answers come back through subscribeHandler and
 * gotoHandler, and a one-shot timer starts the automatic rescan while this mode is current.
 */
#include "ui/ngMode.h"

#include <X11/StringDefs.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "core/zaf.h"
#include "model/artstruct.h"
#include "newsrc/newsrcfile.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "reading/prefetch.h"
#include "ui/Frame.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/Xmisc.h"
#include "ui/allMode.h"
#include "ui/artMode.h"
#include "ui/background.h"
#include "ui/composeWindow.h"
#include "ui/dialogs.h"
#include "ui/resources_x.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"
#include "uistate/ngList.h"

// The group the cursor belongs on. A redraw looks it up in the new text, writes back the group it
// found there, and clears it when the list is empty.
std::string CurrentIndexGroup;
// The group last entered for reading from the list or the go-to dialog; empty until then.
// ngPrevGroup goes back to it, and a redraw with skipLast steps past it.
std::string LastGroup;

namespace {

// The list shown, and whether it counts as shown: entering the mode drops it so that the list
// is rebuilt in full (the view still holds the old text, against which the change is drawn).
std::string NewsGroupsString;
bool NewsGroupsShown = false;

ListModeFrame NgWidgets;  // the frame, its button box, info line and list

// Toggled by ngListOld and passed on when lines are built. While it is nonzero, ngReadFunction
// also enters groups that have no unread article.
int NewsgroupDisplayMode = 0;
// Set to 0 by the "jump" parameter to add the subscribe flags to an entry; ngReadFunction puts it
// back to 1 once it has entered.
int NewsgroupEntryMode = 1;
// The range recorded by ngSelect for ngMove: offsets into NewsGroupsString from First up to, but
// not including, Last. Equal values mean that nothing is recorded.
long First = 0;
long Last = 0;
// Non-null while the dialog is open, which keeps a second one from being created; closeDialog sets
// it back to null. GotoNewsgroupBox works the same way.
Widget SubscribeBox = nullptr;
Widget GotoNewsgroupBox = nullptr;
// What was typed at the last go-to, offered as the initial text of the next one.
std::string GotoNewsgroupString;
// The pending rescan timer, or 0 for none; addTimeOut starts no second one while it is nonzero.
XtIntervalId TimeOut = 0;

// The buttons of the subscribe and the go-to dialog.
enum SubscribeButton {
  SUBSCRIBE_ABORT,
  SUBSCRIBE_LAST_GROUP,  // the group last read, subscribed where it stands
  SUBSCRIBE_FIRST,
  SUBSCRIBE_LAST,
  SUBSCRIBE_AT_CURSOR,  // in front of the group under the cursor
};
// The values must match the button numbers askLine gives out: 0 for "Abort", 1 for the button that
// acts.
enum GotoButton { GOTO_ABORT, GOTO_GO };

// Texts handed to reportEnterResult need a "%s": the name is put in at the place found, and a text
// without one would make the replace throw.
const char* const NO_GROUP_DELETED = "Newsgroup `%s' does not exist.\n\tIt may have been deleted.";
const char* const NO_ARTICLES = "No articles in `%s'.";
// Entering the group where it stands, one operation: any other result is unexpected.
const EnterMessages OperationMessages = {nullptr, NO_GROUP_DELETED, nullptr};

}  // namespace

// Picks one of the caller's three messages by the kind of result. A null message says that the
// caller does not expect that result, so it is reported as an internal error, as is a result that
// fits none of the three.
void reportEnterResult(EnterResult result, const char* name, const char* caller,
                       const EnterMessages& messages) {
  bool allRead = result == EnterResult::NoUnread || result == EnterResult::EnteredRead;
  const char* text = allRead                            ? messages.allRead
                     : result == EnterResult::Failed     ? messages.noGroup
                     : result == EnterResult::NoArticles ||
                             result == EnterResult::EnteredNoCurrent
                         ? messages.noArticles
                         : nullptr;
  if (text == nullptr) {
    mesgPane(MESG_ERROR, 0, "Internal ZAF error: unknown response %d from %s in %s.",
             static_cast<int>(result), "enterNewsgroup", caller);
    return;
  }
  // The name is put in as text: a group name is never a format.
  std::string message = text;
  message.replace(message.find("%s"), 2, name);
  // Passed as an argument to "%s" because the message now holds the group name, and a percent sign
  // in it must not be read as a conversion.
  mesgPane(allRead ? MESG_INFO : MESG_ERROR, 0, "%s", message.c_str());
}

bool newsgroupDisplayMode() { return NewsgroupDisplayMode != 0; }

namespace {

// A group entered for reading with no unread article shows its last one: told, and counted as
// entered.
void acceptShowingLast(EnterResult* result, const char* name) {
  // Turning EnteredRead into Entered lets the callers test for a single success value. Other
  // results pass through for reportEnterResult.
  if (*result != EnterResult::EnteredRead) return;
  mesgPane(MESG_INFO, 0, "No unread articles in `%s'.\n\tDisplaying last available article.",
           name);
  *result = EnterResult::Entered;
}

// getNearbyNewsgroup on a std::string name.
long nearbyNewsgroup(const std::string& text, std::string* name) {
  // The callee gets the address of the pointer and may change it, so it is given a heap copy, or
  // null for an empty name. Whatever the pointer holds afterwards is copied back and freed here.
  char* n = name->empty() ? nullptr : utStrdup(name->c_str());
  long pos = getNearbyNewsgroup(text.c_str(), &n);
  *name = n != nullptr ? n : "";
  free(n);
  return pos;
}

// The recorded offsets mean nothing once lines have shifted, so the record is dropped and ngMove
// is greyed out with it.
void clearSelectionRecord() {
  First = Last = 0;
  setButtonSensitive(NgWidgets.buttons, "ngMove", false);
}

int listColumns() {
  // With no list widget yet, or one reporting no width, 80 columns are assumed.
  int columns = NgWidgets.list != nullptr ? TextGetColumns(NgWidgets.list) : 0;
  return ngListColumns(columns > 0 ? columns : 80);
}

// The single-line update: true when the shown list had a line for exactly this group.
bool updateOneLine(const char* groupName, int columns) {
  std::string name = groupName;
  long pos = nearbyNewsgroup(NewsGroupsString, &name);
  // The lookup settles for a nearby group when this one has no line. A changed name therefore
  // means there is no line to update, and the caller rebuilds the whole list.
  if (name != groupName) return false;
  Newsgroup* group = newsGroupTableLookup(groupName);
  // An empty line, also used for a group missing from the table, means that the group's line is to
  // be removed.
  std::string line = group != nullptr ? ngListLine(group, columns, NewsgroupDisplayMode) : "";
  long end = lineAfter(NewsGroupsString, pos);
  if (!line.empty()) {
    if (NewsGroupsString.compare(static_cast<size_t>(pos), static_cast<size_t>(end - pos), line) !=
        0) {
      // The text and the view get the same replacement over the same range, from pos to end;
      // otherwise later offsets would point into the wrong line.
      NewsGroupsString.replace(static_cast<size_t>(pos), static_cast<size_t>(end - pos), line);
      TextReplace(NgWidgets.list, line.c_str(), static_cast<long>(line.size()), pos, end);
    }
  } else {
    clearSelectionRecord();
    // The view goes first: removeLine gets pos by address and may change it.
    TextRemoveLine(NgWidgets.list, pos);
    removeLine(&NewsGroupsString, &pos);
  }
  return true;
}

void updateAllLines(int columns) {
  std::string text = ngListBuild(columns, NewsgroupDisplayMode);
  // The same text is enough to stop here only if the list counts as shown. After a mode switch the
  // rest must still run, to clear the recorded range and mark the list as shown.
  if (NewsGroupsShown && text == NewsGroupsString) return;
  clearSelectionRecord();
  TextChange change;
  if (textDifference(NewsGroupsString, text, &change)) {
    // The view holds NewsGroupsString: only the range that differs is redrawn.
    TextUnsetSelection(NgWidgets.list);
    // The old text differs from its first to its last character, so the whole text is set. An
    // empty old text also comes here, with left and shownRight both 0.
    if (change.left == 0 && change.shownRight == static_cast<long>(NewsGroupsString.size())) {
      TextSetString(NgWidgets.list, text);
    } else {
      // left is valid in both texts, while the right ends belong to the old and the new one. Going
      // from "a\nb\nc\n" to "a\nc\n" gives left 2, shownRight 4 and wantedRight 2: characters 2 to
      // 4 are replaced by nothing, which removes the line of b.
      TextReplace(NgWidgets.list, text.c_str() + change.left, change.wantedRight - change.left,
                  change.left, change.shownRight);
    }
  }
  // Comes after the drawing, which still needs the old size and the new text's characters.
  NewsGroupsString.swap(text);
  NewsGroupsShown = true;
}

void setModeIcon(bool empty) {
  // The icon and name belong to a realized top-level window, so before that there is nothing to
  // set.
  if (TopLevel == nullptr || !XtIsRealized(TopLevel)) return;
  long unread = empty ? 0 : unreadNews();
  xmSetIconAndName(unread != 0 ? ICON_UNREAD : ICON_NORMAL);
  xmShowServerAndUnread(unread);
}

// The group of the line holding the insertion point.
void groupAtInsertionPoint() {
  long pos = TextGetInsertionPoint(NgWidgets.list);
  // The insertion point may be in the middle of a line; the name is looked up from the line's
  // start.
  moveBeginning(NewsGroupsString, &pos);
  currentGroup(MODE_NEWSGROUP, NewsGroupsString, &CurrentIndexGroup, pos);
}

// Catch-up and unsubscribe of the selected groups (or the cursor's).
void forEachSelectedGroup(void (*operation)(), const char* caller) {
  std::string name;
  // The first call sets the iteration up; the calls in the loop then hand out one name at a time
  // until they return false.
  if (anyIterator(NgWidgets.list, &NewsGroupsString, true, true, false, nullptr, nullptr)) {
    while (anyIterator(NgWidgets.list, &NewsGroupsString, true, false, false, nullptr, &name)) {
      CurrentIndexGroup = name;
      EnterResult result = enterNewsgroup(name.c_str(), ENTER_UNSUBSCRIBED);
      if (result == EnterResult::Entered) {
        // The operation takes no argument and works on the group just entered, so it has to stand
        // between enterNewsgroup and exitNewsgroup. A group that cannot be entered is reported and
        // the loop goes on.
        operation();
        exitNewsgroup();
      } else {
        reportEnterResult(result, name.c_str(), caller, OperationMessages);
      }
    }
  }
  // Redrawn once, after the loop: a redraw replaces NewsGroupsString, which the iteration is still
  // walking through.
  updateNewsgroupMode(true, false);
}

// The names of the groups a command would act on (the selected lines or the cursor's), for its
// question: at most three, then how many more.
std::string groupsToActOn() {
  long left = 0, right = 0;
  if (NgWidgets.list == nullptr || !TextGetSelectedOrCurrentLines(NgWidgets.list, &left, &right))
    return std::string();
  std::vector<std::string> names;
  std::string name;
  long count = 0;
  // The range comes from the view, so it is also held to the end of the text.
  for (long pos = left; pos < right && pos < static_cast<long>(NewsGroupsString.size());
       pos = lineAfter(NewsGroupsString, pos)) {
    currentGroup(MODE_NEWSGROUP, NewsGroupsString, &name, pos);
    if (name.empty()) continue;
    // The count goes on past three while the names stop there: five groups give three names and a
    // count of 5, from which the number left over can be told.
    if (++count <= 3) names.push_back(name);
  }
  return namedGroupsText(names, count);
}

// Adds the group names on a line of their own; with no group to name, the question stands alone.
std::string namedQuestion(const char* question) {
  std::string groups = groupsToActOn();
  return groups.empty() ? question : std::string(question) + "\n" + groups;
}

// Runs once the question has been confirmed. The names in the question are only text: the groups
// are worked out again here from the selection or cursor.
void catchUpNG() {
  if (CurrentMode != MODE_NEWSGROUP) return;
  forEachSelectedGroup(catchUp, "catchUpNG");
}

void unsubscribeNG() {
  if (CurrentMode != MODE_NEWSGROUP) return;
  forEachSelectedGroup(unsubscribe, "unsubscribeNG");
}

void getListNG() {
  rescanServer(true);
  determineMode(true);
  std::string text = "Get Group List: " + std::to_string(ActiveGroupsCount) + " groups on the server";
  // Set last, because a redraw of the list writes its own text into this line.
  setTopInfoLine(text.c_str());
}

// Posting commands only where the server takes articles.
void fillNewsgroupButtons(Widget box) {
  // The two flags are stored in the button list, so they must be set before doButtons gets that
  // list.
  setButtonActive(NewsgroupButtonList, "ngPost", PostingAllowed);
  setButtonActive(NewsgroupButtonList, "ngPostAndMail", PostingAllowed);
  doButtons(app_resources.ngButtonList, box, NewsgroupButtonList, NewsgroupButtonListCount, 0);
}

// Line layout depends on the number of columns, so a new size needs the full rebuild that a null
// group name asks for. The event mask also delivers other structure events, which are ignored.
void resizeNewsgroupText(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type != ConfigureNotify || CurrentMode != MODE_NEWSGROUP) return;
  redrawNewsgroupTextWidget(nullptr, false);
}

// The automatic rescan is background work: it asks the server on the background fiber, so the
// window goes on while the server answers; a command meanwhile may cut it short.
void autoRescanWork() { rescanServer(false); }

// The rescan may have led to another mode, so the mode is tested after determineMode, and the next
// interval starts only if the list is still current.
void autoRescanDone() {
  determineMode(false);
  info("", true);
  if (CurrentMode == MODE_NEWSGROUP) addTimeOut();
}

void autoRescan(XtPointer, XtIntervalId* timer) {
  if (CurrentMode != MODE_NEWSGROUP || *timer != TimeOut) {
    TimeOut = 0;
    return;
  }
  // An Xt timer fires once, so this one is gone. The zero must come before addTimeOut, which does
  // nothing while TimeOut is set.
  TimeOut = 0;
  if (inCommand || backgroundBusy()) {
    // Other work waits for the server: the rescan comes at the next interval.
    addTimeOut();
    return;
  }
  info("automatic rescan in progress...", true);
  // A true result means the closing step is run right here; otherwise it is left to the callback
  // passed along.
  if (backgroundRunOnFiber(autoRescanWork, autoRescanDone)) autoRescanDone();
}

}  // namespace

// ---- The list --------------------------------------------------------------------------------------

void redrawNewsgroupTextWidget(const char* groupName, bool skipLast) {
  // Brings the text, the view, the info line, the icon and the cursor up to date, in that order,
  // with redisplay held back until the end. A null groupName rebuilds the whole list; a name tries
  // just its own line first.
  if (CurrentMode != MODE_NEWSGROUP || NgWidgets.list == nullptr) return;
  TextDisableRedisplay(NgWidgets.list);
  int columns = listColumns();
  // The one-line path is open only while the list counts as shown, since it edits the existing
  // text; if it finds no line for the group, the full rebuild follows.
  if (groupName == nullptr || !NewsGroupsShown || !updateOneLine(groupName, columns))
    updateAllLines(columns);

  bool empty = NewsGroupsString.empty();
  if (empty) {
    CurrentIndexGroup.clear();
    setTopInfoLine("No more unread articles in the subscribed to newsgroups");
  } else {
    setTopInfoLine("Operations apply to current selection or cursor position");
  }
  setModeIcon(empty);

  // The group may have left the list: the lookup then gives a nearby line, and CurrentIndexGroup
  // takes that line's group.
  long pos = nearbyNewsgroup(NewsGroupsString, &CurrentIndexGroup);
  // Steps off the group just read, the same way ngNext does, so that the next read command does
  // not enter it again.
  if (skipLast && !CurrentIndexGroup.empty() && CurrentIndexGroup == LastGroup) {
    moveUpWrap(NewsGroupsString, &pos);
    currentGroup(MODE_NEWSGROUP, NewsGroupsString, &CurrentIndexGroup, pos);
  }
  TextSetInsertionPoint(NgWidgets.list, pos);
  TextEnableRedisplay(NgWidgets.list);
}

void updateNewsgroupMode(bool prefetch, bool skipLast) {
  if (CurrentMode != MODE_NEWSGROUP) return;
  redrawNewsgroupTextWidget(nullptr, skipLast);
  if (prefetch && !CurrentIndexGroup.empty()) prefetchGroup(CurrentIndexGroup.c_str());
}

// While the list does not count as shown, the old text is still kept for drawing the difference,
// but callers get an empty string.
std::string getNewsgroupString() { return NewsGroupsShown ? NewsGroupsString : std::string(); }

void switchToNewsgroupMode(bool skipLast) {
  PreviousMode = CurrentMode;
  // Must be set before the redraw, which returns at once in another mode.
  CurrentMode = MODE_NEWSGROUP;
  swapMode();
  NewsGroupsShown = false;
  setButtonSensitive(NgWidgets.buttons, "ngPrevGroup", !LastGroup.empty());
  redrawNewsgroupTextWidget(nullptr, skipLast);
  if (!CurrentIndexGroup.empty()) prefetchGroup(CurrentIndexGroup.c_str());
}

// ---- The frame -------------------------------------------------------------------------------------

void displayNewsgroupWidgets() {
  showListModeFrame(&NgWidgets, "ngFrame", "newsgroups", fillNewsgroupButtons,
                    [](const ListModeFrame& f) {
                      XtAddEventHandler(f.list, StructureNotifyMask, False, resizeNewsgroupText,
                                        nullptr);
                      // Nothing has been recorded by ngSelect yet, so there is no block to move.
                      setButtonSensitive(f.buttons, "ngMove", false);
                    });
}

void hideNewsgroupWidgets() { hideListModeFrame(NgWidgets); }

// ---- The automatic rescan --------------------------------------------------------------------------

void addTimeOut() {
  // rescanTime is in seconds and the timer takes milliseconds: 600 becomes 600000. A value below 1
  // turns the automatic rescan off. The cast comes before the multiplication so that it is not
  // done in int.
  if (CurrentMode != MODE_NEWSGROUP || app_resources.rescanTime < 1 || TimeOut != 0) return;
  TimeOut = XtAppAddTimeOut(TopContext, static_cast<unsigned long>(app_resources.rescanTime) * 1000,
                            autoRescan, nullptr);
}

// Has to be called while this mode is still current. In another mode the timer is left alone, and
// autoRescan drops it when it fires.
void removeTimeOut() {
  if (CurrentMode != MODE_NEWSGROUP) return;
  if (TimeOut != 0) XtRemoveTimeOut(TimeOut);
  TimeOut = 0;
}

// ---- Actions outside the command tables ------------------------------------------------------------

void doPrefetch(Widget, XEvent*, String*, Cardinal*) {
  if (CurrentMode != MODE_NEWSGROUP || NgWidgets.list == nullptr) return;
  long left = 0, right = 0;
  if (TextGetSelectedOrCurrentLines(NgWidgets.list, &left, &right)) {
    // With several lines selected, the first one is prefetched, and it also becomes the current
    // group.
    currentGroup(MODE_NEWSGROUP, NewsGroupsString, &CurrentIndexGroup, left);
    prefetchGroup(CurrentIndexGroup.c_str());
  } else {
    cancelPrefetch();
  }
}

void ngDoTheRightThing(Widget widget, XEvent* event, String* params, Cardinal* count) {
  if (count != nullptr && *count == 1 && std::strcmp(params[0], "jump") == 0)
    NewsgroupEntryMode = 0;
  ngReadFunction(widget, event, params, count);
}

// ---- Commands ----------------------------------------------------------------------------------------

namespace {

bool inNewsgroupMode() { return CurrentMode == MODE_NEWSGROUP; }

// The two ways out of the program ask first, and are refused while a composition is open.
void confirmExit(int flag, void (*exitAction)()) {
  if (!inNewsgroupMode()) return;
  // Tested before the question is asked, so that the user is not made to confirm an exit that
  // would then be refused.
  if (pendingCompositionP()) {
    mesgPane(MESG_ERROR, 0, "%s", "You cannot exit when a composition is pending!");
    XBell(XtDisplay(TopLevel), 0);
    return;
  }
  confirmBox("Are you sure?", MODE_NEWSGROUP, flag, exitAction);
}

}  // namespace

void ngQuitFunction(Widget, XEvent*, String*, Cardinal*) {
  confirmExit(CONFIRM_NG_QUIT, ehCleanExitZAF);
}

void ngExitFunction(Widget, XEvent*, String*, Cardinal*) {
  confirmExit(CONFIRM_NG_EXIT, ehNoUpdateExitZAF);
}

void ngReadFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inNewsgroupMode()) return;
  std::string name;
  // One call to set the iteration up and one for a name: with several groups selected, just the
  // first is read.
  if (!anyIterator(NgWidgets.list, &NewsGroupsString, true, true, false, nullptr, nullptr)) return;
  if (!anyIterator(NgWidgets.list, &NewsGroupsString, true, false, false, nullptr, &name)) return;
  CurrentIndexGroup = name;
  int flags = ENTER_SETUP;
  // In the normal list a group without unread articles is not to be opened; in the other display
  // it may be, and acceptShowingLast then counts it as entered.
  if (!NewsgroupDisplayMode) flags |= ENTER_UNREAD_ONLY;
  if (NewsgroupEntryMode == 0) flags |= ENTER_UNSUBSCRIBED | ENTER_SUBSCRIBE;
  EnterResult result = enterNewsgroup(name.c_str(), flags);
  NewsgroupEntryMode = 1;
  if (NewsgroupDisplayMode) acceptShowingLast(&result, name.c_str());
  if (result == EnterResult::Entered) {
    LastGroup = name;
    switchToArticleMode();
    return;
  }
  reportEnterResult(result, name.c_str(), "ngReadFunction",
                    {"No unread articles in `%s'.\n\tThey were probably killed.", NO_GROUP_DELETED,
                     NewsgroupDisplayMode
                         ? NO_ARTICLES
                         : "No articles in `%s'.\n\tThey were probably expired or cancelled."});
  // The failed entry may have shown that the list is out of date, so it is rebuilt.
  updateNewsgroupMode(true, false);
}

namespace {

void moveOneGroup(bool next) {
  long pos = 0;
  if (!anyIterator(NgWidgets.list, &NewsGroupsString, true, true, false, &pos, nullptr)) return;
  if (next) {
    moveUpWrap(NewsGroupsString, &pos);
  } else {
    moveCursor(false, NewsGroupsString, &pos);
  }
  // The step is made once in the text, to learn the group, and once in the view. The insertion
  // point is then set from the text's result, so that the two end on the same line.
  TextMoveLine(NgWidgets.list, next);
  currentGroup(MODE_NEWSGROUP, NewsGroupsString, &CurrentIndexGroup, pos);
  TextSetInsertionPoint(NgWidgets.list, nearbyNewsgroup(NewsGroupsString, &CurrentIndexGroup));
}

void scrollList(bool forward) {
  // The view scrolls first; the current group is then read from wherever the insertion point ended
  // up.
  TextScrollPage(NgWidgets.list, forward);
  groupAtInsertionPoint();
}

}  // namespace

ZAF_DEFINE_SIMPLE_COMMAND(ngNext, inNewsgroupMode(), moveOneGroup(true));
ZAF_DEFINE_SIMPLE_COMMAND(ngPrev, inNewsgroupMode(), moveOneGroup(false));
ZAF_DEFINE_SIMPLE_COMMAND(ngScroll, inNewsgroupMode(), scrollList(true));
ZAF_DEFINE_SIMPLE_COMMAND(ngScrollBack, inNewsgroupMode(), scrollList(false));

void ngCatchUpFunction(Widget, XEvent*, String*, Cardinal*) {
  std::string question = namedQuestion("OK to Catchup?");
  confirmBox(question.c_str(), MODE_NEWSGROUP, CONFIRM_NG_CATCH_UP, catchUpNG);
}

void ngUnsubFunction(Widget, XEvent*, String*, Cardinal*) {
  std::string question = namedQuestion("OK to unsubscribe?");
  confirmBox(question.c_str(), MODE_NEWSGROUP, CONFIRM_NG_UNSUB, unsubscribeNG);
}

void ngSubscribeFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inNewsgroupMode() || SubscribeBox != nullptr) return;
  static const DialogButton buttons[] = {
      {"Abort", subscribeHandler, dialogButtonData(SUBSCRIBE_ABORT)},
      {"Last group", subscribeHandler, dialogButtonData(SUBSCRIBE_LAST_GROUP)},
      {"First", subscribeHandler, dialogButtonData(SUBSCRIBE_FIRST)},
      {"Last", subscribeHandler, dialogButtonData(SUBSCRIBE_LAST)},
      {"Cursor position", subscribeHandler, dialogButtonData(SUBSCRIBE_AT_CURSOR)},
  };
  // "Cursor position" comes last in the array and so is the default button. The numbers from the
  // enum, not the labels, tell subscribeHandler what was pressed.
  SubscribeBox = CreateDialog(TopLevel, "Group to subscribe to:", "", buttons, 5);
  PopUpDialog(SubscribeBox);
}

namespace {

// The group of the line above the list line at `pos`, into *name; false on the first line.
bool groupAbove(long pos, std::string* name) {
  moveBeginning(NewsGroupsString, &pos);
  // False tells the callers that nothing stands above; they then pass null to subscribeBlockAfter,
  // as is done for "First".
  if (pos == 0 || !moveCursor(false, NewsGroupsString, &pos)) return false;
  currentGroup(MODE_NEWSGROUP, NewsGroupsString, name, pos);
  return true;
}

// Places the group at the front, at the cursor or at the end. At the cursor it goes after the
// group one line up: with the cursor on c in a, b, c it follows b and so stands before c.
void subscribeAt(int which, const std::string& name) {
  // The cursor past the last line is on no group: the group goes to the end.
  bool atCursor =
      which == SUBSCRIBE_AT_CURSOR &&
      TextGetInsertionPoint(NgWidgets.list) < static_cast<long>(NewsGroupsString.size());
  std::string placed;
  if (which == SUBSCRIBE_FIRST) {
    placed = subscribeBlockAfter({name}, nullptr);
  } else if (atCursor) {
    long pos = 0;
    anyIterator(NgWidgets.list, &NewsGroupsString, true, true, false, &pos, nullptr);
    std::string above;
    placed = subscribeBlockAfter({name}, groupAbove(pos, &above) ? above.c_str() : nullptr);
  } else if (addToNewsrcEnd(name.c_str(), true) == OrderResult::Done) {
    placed = name;
  }
  // Set before the redraw, which puts the cursor on this group.
  if (!placed.empty()) CurrentIndexGroup = name;
  if (!placed.empty() || atCursor) updateNewsgroupMode(true, false);
}

void resubscribeLastGroup() {
  if (LastGroup.empty()) return;
  EnterResult result = enterNewsgroup(LastGroup.c_str(), ENTER_UNSUBSCRIBED);
  if (result == EnterResult::Entered) {
    // Works on the group just entered, so it must come before exitNewsgroup.
    subscribe();
    CurrentIndexGroup = LastGroup;
    updateNewsgroupMode(true, false);
    exitNewsgroup();
  } else {
    reportEnterResult(result, LastGroup.c_str(), "subscribeHandler", OperationMessages);
  }
}

}  // namespace

void subscribeHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  // A refused press leaves the dialog open, so the button can be pressed again.
  if (!guard.running) return;
  TextDisableRedisplay(NgWidgets.list);
  int which = dialogButtonNumber(clientData);
  // Read while the dialog exists: closeDialog at the end destroys it.
  std::string name = GetDialogValue(SubscribeBox);
  if (which == SUBSCRIBE_LAST_GROUP) {
    resubscribeLastGroup();
  } else if (which != SUBSCRIBE_ABORT) {
    subscribeAt(which, name);
  }
  TextEnableRedisplay(NgWidgets.list);
  closeDialog(&SubscribeBox);
}

void ngGotoFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inNewsgroupMode() || GotoNewsgroupBox != nullptr) return;
  askLine(&GotoNewsgroupBox, "Group to go to:", GotoNewsgroupString.c_str(), gotoHandler, "Go to newsgroup");
}

void gotoHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  TextUnsetSelection(NgWidgets.list);
  if (dialogButtonNumber(clientData) == GOTO_GO) {
    std::string typed = GetDialogValue(GotoNewsgroupBox);
    if (typed.empty()) {
      mesgPane(MESG_INFO, 0, "%s", "No newsgroup name specified.");
    } else {
      EnterResult result = enterNewsgroup(
          typed.c_str(), ENTER_SETUP | ENTER_UNSUBSCRIBED | ENTER_SUBSCRIBE | ENTER_PATTERN);
      // The typed text may be a pattern, so the name is taken from the group actually entered;
      // with no current group the typed text stands.
      std::string entered = CurrentGroup != nullptr ? CurrentGroup->name : typed;
      acceptShowingLast(&result, entered.c_str());
      if (result == EnterResult::Entered) {
        LastGroup = CurrentIndexGroup = entered;
        switchToArticleMode();
      } else {
        reportEnterResult(result, typed.c_str(), "gotoHandler",
                          {nullptr, "Newsgroup `%s' does not exist.", NO_ARTICLES});
      }
    }
    // Kept after a failed entry too, so that a mistyped name can be corrected the next time.
    // "Abort" leaves the earlier text.
    GotoNewsgroupString = typed;
  }
  closeDialog(&GotoNewsgroupBox);
}

void ngAllGroupsFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inNewsgroupMode()) return;
  cancelPrefetch();
  switchToAllMode();
}

void ngRescanFunction(Widget, XEvent*, String* params, Cardinal* count) {
  if (!inNewsgroupMode()) return;
  // New groups are taken into account unless the first parameter is "nonewgroups", in upper or
  // lower case.
  bool newGroups = !(count != nullptr && *count >= 1 && strcasecmp(params[0], "nonewgroups") == 0);
  long before = unreadNews();
  rescanServer(false);
  long now = unreadNews();
  determineMode(newGroups);
  // The change in unread articles across the rescan: 120 before and 135 after gives 15. It is
  // shown after determineMode, since a redraw overwrites the info line.
  setTopInfoLine(rescanResultText(now - before).c_str());
}

void ngGetListFunction(Widget, XEvent*, String*, Cardinal*) {
  confirmBox("OK to fetch newsgroup list from the server?", MODE_NEWSGROUP, CONFIRM_NG_GET_LIST,
             getListNG);
}

void ngPrevGroupFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inNewsgroupMode()) return;
  if (LastGroup.empty()) {
    mesgPane(MESG_INFO, 0, "%s", "No previous newsgroup.");
    return;
  }
  EnterResult result =
      enterNewsgroup(LastGroup.c_str(), ENTER_SETUP | ENTER_UNSUBSCRIBED | ENTER_SUBSCRIBE);
  // ENTER_UNREAD_ONLY is not asked for here, so a group that has been read to the end can still be
  // opened again.
  acceptShowingLast(&result, LastGroup.c_str());
  if (result == EnterResult::Entered) {
    switchToArticleMode();
  } else {
    reportEnterResult(result, LastGroup.c_str(), "ngPrevGroupFunction",
                      {nullptr, NO_GROUP_DELETED, NO_ARTICLES});
  }
}

void ngListOldFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inNewsgroupMode()) return;
  NewsgroupDisplayMode = !NewsgroupDisplayMode;
  redrawNewsgroupTextWidget(nullptr, false);
}

void ngSelectFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inNewsgroupMode()) return;
  if (TextGetSelectedOrCurrentLines(NgWidgets.list, &First, &Last))
    TextUnsetSelection(NgWidgets.list);
  // The highlight is gone by now, so the button's state is what shows that a range is recorded.
  setButtonSensitive(NgWidgets.buttons, "ngMove", First != Last);
  long count = 0;
  for (long pos = First; pos < Last && pos < static_cast<long>(NewsGroupsString.size());
       pos = lineAfter(NewsGroupsString, pos))
    ++count;
  setTopInfoLine(selectResultText(count).c_str());
}

void ngMoveFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inNewsgroupMode()) return;
  std::string block;
  long target = 0;
  if (!moveBlockTarget(NgWidgets.list, &NewsGroupsString, First, Last, &block, &target)) return;
  // The block's groups: the first line's always, then up to a line without a name.
  std::vector<std::string> names(1);
  long pos = 0;
  currentGroup(MODE_NEWSGROUP, block, &names[0], pos);
  std::string name;
  // Collects the names below the first line, stopping at the block's end or at a nameless line. A
  // block with the lines of b and c gives the names b, c.
  while (moveCursor(true, block, &pos) && pos < static_cast<long>(block.size())) {
    currentGroup(MODE_NEWSGROUP, block, &name, pos);
    if (name.empty()) break;
    names.push_back(name);
  }
  std::string above;
  // The block follows the group above the target: with the target on e and d above it, b and c
  // land between d and e. If this changes the list text, the redraw clears First and Last, so the
  // next move needs a new ngSelect.
  CurrentIndexGroup = subscribeBlockAfter(names, groupAbove(target, &above) ? above.c_str() : nullptr);
  updateNewsgroupMode(true, false);
}

void ngCheckPointFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inNewsgroupMode()) return;
  while (!updatenewsrc()) ehErrorRetryZAF("Cannot update the newsrc file", true);
  // Reached only once updatenewsrc has succeeded; a failure goes to ehErrorRetryZAF and, if that
  // returns, the write is tried again.
  setTopInfoLine("Checkpoint: .newsrc written");
}

ZAF_DEFINE_SIMPLE_COMMAND(ngGripe, inNewsgroupMode(), gripe());
ZAF_DEFINE_SIMPLE_COMMAND(ngPost, inNewsgroupMode(), post(false));
ZAF_DEFINE_SIMPLE_COMMAND(ngPostAndMail, inNewsgroupMode(), post_and_mail(false));
ZAF_DEFINE_SIMPLE_COMMAND(ngMail, inNewsgroupMode(), mail());

ZAF_DEFINE_COMMAND(ngQuit);
ZAF_DEFINE_COMMAND(ngRead);
ZAF_DEFINE_COMMAND(ngCatchUp);
ZAF_DEFINE_COMMAND(ngSubscribe);
ZAF_DEFINE_COMMAND(ngUnsub);
ZAF_DEFINE_COMMAND(ngGoto);
ZAF_DEFINE_COMMAND(ngAllGroups);
ZAF_DEFINE_COMMAND(ngRescan);
ZAF_DEFINE_COMMAND(ngGetList);
ZAF_DEFINE_COMMAND(ngPrevGroup);
ZAF_DEFINE_COMMAND(ngListOld);
ZAF_DEFINE_COMMAND(ngSelect);
ZAF_DEFINE_COMMAND(ngMove);
ZAF_DEFINE_COMMAND(ngExit);
ZAF_DEFINE_COMMAND(ngCheckPoint);
