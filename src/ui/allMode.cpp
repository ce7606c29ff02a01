// All-groups mode: every known group with its subscription status.  The list is built once on
// entry (and when its order or limit changes); a change of status rewrites only the status
// words of the lines concerned.
#include "ui/allMode.h"

#include <X11/StringDefs.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/screen.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "reading/prefetch.h"
#include "ui/Frame.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/artMode.h"
#include "ui/composeWindow.h"
#include "ui/dialogs.h"
#include "ui/ngMode.h"
#include "ui/resources_x.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"

namespace {

std::string AllGroupsString;
bool AllShown = false;
// The width in columns the shown list was formatted for.
int AllColumns = 0;
// 1: alphabetical order; 0: .newsrc order (the ignored groups after the .newsrc groups).
int AllStatus = 1;
std::string LimitString;
long First = 0, Last = 0;
Widget AllBox = nullptr;
Widget LimitBox = nullptr;
ListModeFrame AllWidgets;  // the frame, its button box, info line and list

const char* const BOTTOM_TEXT = "View all available groups, with option to subscribe";
const char* const NO_GROUP_DELETED = "Newsgroup `%s' does not exist.\n\tIt may have been deleted.";
// Indexed by status: 0, 1, 2. Each word is padded to twelve characters, so that one can replace
// another without moving the offsets of later lines.
const char* const STATUS_WORDS[] = {"unsubscribed", "subscribed  ", "ignored     "};

bool inAllMode() { return CurrentMode == MODE_ALL_GROUPS; }

void internalError(EnterResult result, const char* caller) {
  mesgPane(MESG_ERROR, 0, "Internal ZAF error: unknown response %d from %s in %s.",
           static_cast<int>(result), "enterNewsgroup", caller);
}

void noSuchGroup(const std::string& name) {
  // The name is put in before the call and the result passed as an argument to "%s", so a percent
  // sign in a group name is not read as a format.
  std::string message = NO_GROUP_DELETED;
  message.replace(message.find("%s"), 2, name);
  mesgPane(MESG_ERROR, 0, "%s", message.c_str());
}

int listColumns() {
  int columns = AllWidgets.list != nullptr ? TextGetColumns(AllWidgets.list) : 0;
  return columns > 0 ? columns : 80;
}

// The start of the line of `name` in the list, or -1.
long lineOfGroup(const std::string& name) {
  if (name.empty()) return -1;
  // The space ends the name: looking for "comp.lang" must not stop at the line of "comp.lang.c".
  std::string key = name + " ";
  // The first line has no newline before it, so it is tested apart from the search below.
  if (AllGroupsString.compare(0, key.size(), key) == 0) return 0;
  size_t at = AllGroupsString.find("\n" + key);
  return at == std::string::npos ? -1 : static_cast<long>(at + 1);
}

// Algorithm of every rebuild: the list in the present order and limit (an expression that does
// not compile is dropped, reported by getStatusString), shown only when it changed.  The
// cursor stays on the group it was on when that group is still listed.
void rebuildList() {
  if (AllWidgets.list == nullptr) return;
  int columns = listColumns();
  char* text = getStatusString(columns, AllStatus != 0,
                               LimitString.empty() ? nullptr : LimitString.c_str());
  if (text == nullptr) {
    LimitString.clear();
    text = getStatusString(columns, AllStatus != 0, nullptr);
  }
  const char* built = text != nullptr ? text : "";
  AllColumns = columns;
  if (AllShown && AllGroupsString == built) {
    free(text);
    return;
  }
  std::string here, top;
  if (AllShown) {
    long pos = TextGetInsertionPoint(AllWidgets.list);
    moveBeginning(AllGroupsString, &pos);
    currentGroup(MODE_ALL_GROUPS, AllGroupsString, &here, pos);
    pos = TextGetTopPosition(AllWidgets.list);
    moveBeginning(AllGroupsString, &pos);
    currentGroup(MODE_ALL_GROUPS, AllGroupsString, &top, pos);
  }
  setButtonSensitive(AllWidgets.buttons, "allMove", false);
  First = Last = 0;
  AllGroupsString.assign(built);
  free(text);
  AllShown = true;
  TextDisableRedisplay(AllWidgets.list);
  TextSetString(AllWidgets.list, AllGroupsString);
  long topAt = lineOfGroup(top);
  if (topAt > 0) TextSetTopPosition(AllWidgets.list, topAt);
  long at = lineOfGroup(here);
  TextSetInsertionPoint(AllWidgets.list, at > 0 ? at : 0);
  TextEnableRedisplay(AllWidgets.list);
}

// Clearing AllShown makes the next rebuildList run in full, which also resets First and Last.
// AllStatus is kept, so the chosen order lasts beyond the visit to this mode.
void dropList() {
  AllGroupsString.clear();
  AllShown = false;
  LimitString.clear();
}

void fillAllButtons(Widget box) {
  setButtonActive(AllButtonList, "allPost", PostingAllowed);
  setButtonActive(AllButtonList, "allPostAndMail", PostingAllowed);
  setButtonActive(AllButtonList, "allIgnore", !app_resources.fullNewsrc);
  doButtons(app_resources.allButtonList, box, AllButtonList, AllButtonListCount, 0);
  // No block is recorded yet; allSelectFunction enables the button.
  setButtonSensitive(box, "allMove", false);
}

// The lines are formatted for the width of the view: a new size that changes the width in
// columns formats them again (a mere change of height, or the first layout of a new view, does
// not).
void resizeAllText(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type == ConfigureNotify && AllShown && listColumns() != AllColumns) redrawAllWidget();
}

// The first group of the selected lines or of the current line; empty when there is none.
std::string firstSelectedGroup() {
  std::string name;
  if (!anyIterator(AllWidgets.list, &AllGroupsString, true, true, false, nullptr, nullptr))
    return name;
  anyIterator(AllWidgets.list, &AllGroupsString, true, false, false, nullptr, &name);
  return name;
}

// Posting to the group under the cursor (andMail: the posting is mailed as well).
void myPostFunction(bool andMail) {
  std::string name = firstSelectedGroup();
  if (name.empty()) return;
  EnterResult result = enterNewsgroup(name.c_str(), ENTER_UNSUBSCRIBED);
  if (result == EnterResult::Entered) {
    if (andMail)
      post_and_mail(true);
    else
      post(true);
    exitNewsgroup();
  } else if (result == EnterResult::Failed) {
    noSuchGroup(name);
  } else {
    internalError(result, "my_post_function");
  }
}

}  // namespace

void switchToAllMode() {
  // Comes first so that a list or limit from an earlier visit cannot make rebuildList return early
  // or narrow the new list.
  dropList();
  PreviousMode = CurrentMode;
  CurrentMode = MODE_ALL_GROUPS;
  swapMode();
  setBottomInfoLine(BOTTOM_TEXT);
  // The frame has no bottom line: its own info line says what the mode is for.
  setTopInfoLine(BOTTOM_TEXT);
  // Needs AllText, without which rebuildList returns at once, so it has to follow swapMode.
  rebuildList();
}

void redrawAllWidget() {
  if (inAllMode()) rebuildList();
}

void displayAllWidgets() {
  showListModeFrame(&AllWidgets, "allFrame", "list", fillAllButtons, [](const ListModeFrame& f) {
    XtAddEventHandler(f.list, StructureNotifyMask, False, resizeAllText, nullptr);
  });
}

void hideAllWidgets() { hideListModeFrame(AllWidgets); }

void allDoTheRightThing(Widget, XEvent*, String*, Cardinal*) {
  if (inAllMode()) TextScrollPage(AllWidgets.list, true);
}

void doAll(int status, bool first, bool last, const char* afterGroup) {
  if (!inAllMode() || AllWidgets.list == nullptr) return;
  bool positioned = first || last || afterGroup != nullptr;
  bool inPlace = AllStatus != 0 || !positioned;
  long blockStart = 0;
  if (!anyIterator(AllWidgets.list, &AllGroupsString, true, true, false, &blockStart, nullptr))
    return;
  long blockEnd = blockStart;
  std::string placed;  // the group placed before, which the next one follows
  std::string name;
  long pos = 0;
  while (anyIterator(AllWidgets.list, &AllGroupsString, true, false, false, &pos, &name)) {
    blockEnd = lineAfter(AllGroupsString, pos);
    std::string listed;
    int was = 0;
    currentMode(AllGroupsString, &listed, &was, pos);
    // In .newsrc order the ignored groups are listed apart: a change to or from ignored moves
    // the line.
    if (AllStatus == 0 && (status == 2) != (was == 2)) inPlace = false;
    bool done = false;
    if (status == 2) {
      done = ignoreGroup(name.c_str()) == OrderResult::Done;
    } else if (!positioned) {
      EnterResult entered = enterNewsgroup(name.c_str(), ENTER_UNSUBSCRIBED);
      done = entered == EnterResult::Entered;
      if (entered == EnterResult::Entered) {
        if (status == 1)
          subscribe();
        else
          unsubscribe();
      } else if (entered == EnterResult::Failed) {
        noSuchGroup(name);
      } else {
        internalError(entered, "doAll");
      }
      exitNewsgroup();
    } else if (!placed.empty()) {
      done = addToNewsrcAfterGroup(name.c_str(), placed.c_str(), status == 1) == OrderResult::Done;
    } else if (first) {
      done = addToNewsrcBeginning(name.c_str(), status == 1) == OrderResult::Done;
    } else if (last) {
      done = addToNewsrcEnd(name.c_str(), status == 1) == OrderResult::Done;
    } else {
      done = addToNewsrcAfterGroup(name.c_str(), afterGroup, status == 1) == OrderResult::Done;
    }
    if (done) {
      placed = name;
      if (inPlace) {
        // subscribe() may leave a group unsubscribed (the server did not know it): the word
        // shows what the group now is.
        Newsgroup* g = newsGroupTableLookup(name.c_str());
        int now = status;
        if (g != nullptr && status != 2)
          now = (g->status & GROUP_SUBSCRIBED) ? 1 : (g->status & GROUP_IGNORED) ? 2 : 0;
        markAllString(&AllGroupsString, pos, STATUS_WORDS[now]);
      }
    }
  }
  if (!inPlace) {
    rebuildList();
    return;
  }
  long top = TextGetTopPosition(AllWidgets.list);
  TextDisableRedisplay(AllWidgets.list);
  TextInvalidate(AllWidgets.list, AllGroupsString, blockStart, blockEnd);
  TextSetTopPosition(AllWidgets.list, top);
  long next = blockEnd < static_cast<long>(AllGroupsString.size()) ? blockEnd : 0;
  TextSetInsertionPoint(AllWidgets.list, next);
  TextEnableRedisplay(AllWidgets.list);
}

void allHandler(Widget, XtPointer clientData, XtPointer) {
  answerLine(clientData, &AllBox,
             [](const std::string& typed) { doAll(1, false, false, typed.c_str()); });
}

void limitHandler(Widget, XtPointer clientData, XtPointer) {
  answerLine(clientData, &LimitBox, [](const std::string& typed) {
    LimitString = typed;
    rebuildList();
  });
}

// ---- Commands ----

void allQuitFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inAllMode()) return;
  dropList();
  switchToNewsgroupMode(false);
}

ZAF_DEFINE_SIMPLE_COMMAND(allNext, inAllMode(), TextMoveLine(AllWidgets.list, true));
ZAF_DEFINE_SIMPLE_COMMAND(allPrev, inAllMode(), TextMoveLine(AllWidgets.list, false));
ZAF_DEFINE_SIMPLE_COMMAND(allScroll, inAllMode(), TextScrollPage(AllWidgets.list, true));
ZAF_DEFINE_SIMPLE_COMMAND(allScrollBack, inAllMode(), TextScrollPage(AllWidgets.list, false));

void allSearchFunction(Widget, XEvent* event, String* params, Cardinal* count) {
  if (!inAllMode()) return;
  const char* text = count != nullptr && *count >= 1 ? params[0] : nullptr;
  TextSearchInteractive(AllWidgets.list, event, 0, 1, text);
}

void allLimitFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inAllMode() || LimitBox != nullptr) return;
  askLine(&LimitBox, "Regular Expression:", "", limitHandler, "Do it");
}

void allSubFunction(Widget, XEvent*, String*, Cardinal*) { doAll(1, false, false, nullptr); }

void allFirstFunction(Widget, XEvent*, String*, Cardinal*) { doAll(1, true, false, nullptr); }

void allLastFunction(Widget, XEvent*, String*, Cardinal*) { doAll(1, false, true, nullptr); }

void allAfterFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inAllMode() || AllBox != nullptr) return;
  askLine(&AllBox, "After which newsgroup?", "", allHandler, "Subscribe");
}

void allUnsubFunction(Widget, XEvent*, String*, Cardinal*) { doAll(0, false, false, nullptr); }

ZAF_DEFINE_SIMPLE_COMMAND(allIgnore, !app_resources.fullNewsrc, doAll(2, false, false, nullptr));

void allGotoFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inAllMode()) return;
  std::string name = firstSelectedGroup();
  if (name.empty()) return;
  EnterResult result = enterNewsgroup(name.c_str(), ENTER_SETUP | ENTER_UNSUBSCRIBED);
  if (result == EnterResult::EnteredRead) {
    mesgPane(MESG_INFO, 0, "No unread articles in `%s'.\n\tDisplaying last available article.",
             name.c_str());
    result = EnterResult::Entered;
  }
  if (result == EnterResult::Entered) {
    LastGroup = name;
    switchToArticleMode();
    // The list goes with the mode; should the group not be shown after all, it stays as it is.
    if (!inAllMode()) dropList();
  } else if (result == EnterResult::Failed) {
    noSuchGroup(name);
  } else if (result == EnterResult::NoArticles || result == EnterResult::EnteredNoCurrent) {
    mesgPane(MESG_ERROR, 0, "No articles in `%s'.", name.c_str());
  } else {
    internalError(result, "allGotoFunction");
  }
}

void allSelectFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inAllMode()) return;
  if (TextGetSelectedOrCurrentLines(AllWidgets.list, &First, &Last))
    TextUnsetSelection(AllWidgets.list);
  setButtonSensitive(AllWidgets.buttons, "allMove", First != Last);
}

void allMoveFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inAllMode()) return;
  std::string block;
  long target = 0;
  if (!moveBlockTarget(AllWidgets.list, &AllGroupsString, First, Last, &block, &target)) return;
  std::string placed;
  if (target > 0) {
    long above = target;
    moveCursor(false, AllGroupsString, &above);
    currentGroup(MODE_ALL_GROUPS, AllGroupsString, &placed, above);
  }
  for (long pos = 0; pos < static_cast<long>(block.size()); pos = lineAfter(block, pos)) {
    std::string name;
    int status = 0;
    currentMode(block, &name, &status, pos);
    if (name.empty() || status == 2) continue;
    OrderResult result =
        placed.empty() ? addToNewsrcBeginning(name.c_str(), status == 1)
                       : addToNewsrcAfterGroup(name.c_str(), placed.c_str(), status == 1);
    if (result == OrderResult::Done) placed = name;
  }
  rebuildList();
}

void allToggleFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inAllMode()) return;
  // The block recorded for moving goes too if the new order changes the text, while the cursor
  // stays on its group.
  AllStatus = !AllStatus;
  rebuildList();
}

ZAF_DEFINE_SIMPLE_COMMAND(allPost, inAllMode(), myPostFunction(false));
ZAF_DEFINE_SIMPLE_COMMAND(allPostAndMail, inAllMode(), myPostFunction(true));
ZAF_DEFINE_SIMPLE_COMMAND(allMail, inAllMode(), mail());

ZAF_DEFINE_COMMAND(allQuit);
ZAF_DEFINE_COMMAND(allSearch);
ZAF_DEFINE_COMMAND(allLimit);
ZAF_DEFINE_COMMAND(allSub);
ZAF_DEFINE_COMMAND(allFirst);
ZAF_DEFINE_COMMAND(allLast);
ZAF_DEFINE_COMMAND(allAfter);
ZAF_DEFINE_COMMAND(allUnsub);
ZAF_DEFINE_COMMAND(allGoto);
ZAF_DEFINE_COMMAND(allSelect);
ZAF_DEFINE_COMMAND(allMove);
ZAF_DEFINE_COMMAND(allToggle);
