#include "ui/Buttons.h"

#include <X11/StringDefs.h>

#include <cstring>
#include <string>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/zaf.h"
#include "nntp/server.h"
#include "ui/ButtonBox.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/addMode.h"
#include "ui/allMode.h"
#include "ui/artMode.h"
#include "ui/background.h"
#include "ui/dialogs.h"
#include "ui/ngMode.h"
#include "ui/resources_x.h"
#include "ui/xthelper.h"
#include "uistate/modes.h"

// ---- Running commands ----------------------------------------------------------------------------

namespace {

bool commandMayStart(CommandKind kind) {
  return kind == COMMAND_SUB ? !(inCommand && inSubCommand) : !inCommand;
}

// Commands that only move a cursor or scroll a view: they neither ask the server nor touch
// what background work works on, so they run at once even while that work waits for a slow
// server.  Every other command first brings such work to its end (ui/background.h).
bool movesOnly(CommandFunction function) {
  static const CommandFunction moves[] = {
      artUpFunction,         artDownFunction,       artScrollFunction,
      artScrollBackFunction, artScrollLineFunction, artScrollBackLineFunction,
      artScrollEndFunction,  artScrollBeginningFunction, artScrollIndexFunction,
      artScrollIndexBackFunction, ngNextFunction, ngPrevFunction,
      ngScrollFunction,      ngScrollBackFunction,  allNextFunction,
      allPrevFunction,       allScrollFunction,     allScrollBackFunction,
  };
  for (CommandFunction f : moves)
    if (f == function) return true;
  return false;
}

void runCommand(CommandFunction function, Widget widget, XEvent* event, String* params,
                Cardinal* count) {
  CommandGuard guard(COMMAND_MAIN);
  if (!guard.running) return;
  if (!movesOnly(function)) backgroundSettle();
  function(widget, event, params, count);
}

}  // namespace

CommandGuard::CommandGuard(CommandKind commandKind)
    : kind(commandKind), running(commandMayStart(commandKind)) {
  if (!running) return;
  if (kind == COMMAND_SUB) {
    ++inCommand;
    inSubCommand = 1;
  } else {
    inCommand = 1;
    // A command starts with the server ready to be asked, whatever an earlier one gave up.
    serverGiveUpEnd();
  }
  if (kind != COMMAND_ANSWER) removeTimeOut();
  zafBusyCursor();
}

CommandGuard::~CommandGuard() {
  if (!running) return;
  zafUnbusyCursor();
  if (kind != COMMAND_ANSWER) addTimeOut();
  if (kind == COMMAND_SUB) {
    --inCommand;
    inSubCommand = 0;
  } else {
    inCommand = 0;
    serverGiveUpEnd();
  }
}

void runCommandAction(CommandFunction function, Widget widget, XEvent* event, String* params,
                      Cardinal* count) {
  runCommand(function, widget, event, params, count);
}

void runCommandButton(CommandFunction function, Widget widget) {
  runCommand(function, widget, nullptr, nullptr, nullptr);
}

void runSubCommandButton(CommandFunction function, Widget widget) {
  CommandGuard guard(COMMAND_SUB);
  if (guard.running) function(widget, nullptr, nullptr, nullptr);
}

// ---- Button tables -------------------------------------------------------------------------------

ButtonListEntry NewsgroupButtonList[] = {
    {"ngQuit", ngQuitCallbacks, "Quit ZAF", true},
    {"ngRead", ngReadCallbacks, "Read the articles in the current group", true},
    {"ngNext", ngNextCallbacks, "Move the cursor to the next group", true},
    {"ngPrev", ngPrevCallbacks, "Move the cursor to the previous group", true},
    {"ngScroll", ngScrollCallbacks, "Scroll the newsgroups list forward", true},
    {"ngScrollBack", ngScrollBackCallbacks, "Scroll the newsgroups list backward", true},
    {"ngCatchUp", ngCatchUpCallbacks, "Mark all articles in the current group as read", true},
    {"ngSubscribe", ngSubscribeCallbacks, "Subscribe to a group", true},
    {"ngUnsub", ngUnsubCallbacks, "Unsubscribe from the current group", true},
    {"ngGoto", ngGotoCallbacks, "Go to a newsgroup (and subscribe, if necessary)", true},
    {"ngAllGroups", ngAllGroupsCallbacks, "View all available groups, with option to subscribe",
     true},
    {"ngRescan", ngRescanCallbacks, "Query the news server for new articles and groups", true},
    {"ngGetList", ngGetListCallbacks, "Get a complete list of groups from the news server", true},
    {"ngPrevGroup", ngPrevGroupCallbacks,
     "Return to the group just visited (and subscribe, if necessary)", true},
    {"ngListOld", ngListOldCallbacks, "Show groups with no new articles (toggle)", true},
    {"ngSelect", ngSelectCallbacks, "Mark current selection for subsequent move operations", true},
    {"ngMove", ngMoveCallbacks, "Move previously selected groups in front of the current selection",
     true},
    {"ngExit", ngExitCallbacks,
     "Quit ZAF, leaving the .newsrc file unchanged since the last rescan", true},
    {"ngCheckPoint", ngCheckPointCallbacks, "Update the .newsrc file", true},
    {"ngGripe", ngGripeCallbacks, "Mail a gripe to the ZAF maintainers", true},
    {"ngPost", ngPostCallbacks, "Post an article to one or more newsgroups", true},
    {"ngPostAndMail", ngPostAndMailCallbacks,
     "Post an article to one or more newsgroups and mail it", true},
    {"ngMail", ngMailCallbacks, "Send a mail message", true},
};
int NewsgroupButtonListCount = sizeof NewsgroupButtonList / sizeof NewsgroupButtonList[0];

ButtonListEntry AddButtonList[] = {
    {"addQuit", addQuitCallbacks, "Quit add mode, unsubscribe all remaining groups", true},
    {"addIgnoreRest", addIgnoreRestCallbacks, "Quit add mode, ignoring all remaining groups", true},
    {"addFirst", addFirstCallbacks,
     "Add the selected group(s) to the beginning of the .newsrc file", true},
    {"addLast", addLastCallbacks, "Add the selected group(s) to the end of the .newsrc file", true},
    {"addAfter", addAfterCallbacks,
     "Add the selected group(s) after a particular group in the .newsrc file", true},
    {"addUnsub", addUnsubCallbacks, "Add the selected group(s) as unsubscribed", true},
    {"addIgnore", addIgnoreCallbacks, "Ignore the selected group(s)", true},
};
int AddButtonListCount = sizeof AddButtonList / sizeof AddButtonList[0];

ButtonListEntry AllButtonList[] = {
    {"allQuit", allQuitCallbacks, "Return to newsgroup mode, saving changes", true},
    {"allNext", allNextCallbacks, "Move the cursor to the next group", true},
    {"allPrev", allPrevCallbacks, "Move the cursor to the previous group", true},
    {"allScroll", allScrollCallbacks, "Scroll the ALL groups screen forward", true},
    {"allScrollBack", allScrollBackCallbacks, "Scroll the ALL groups screen backward", true},
    {"allSearch", allSearchCallbacks, "Search the group list", true},
    {"allLimit", allLimitCallbacks, "Display a subset of the group list", true},
    {"allSub", allSubCallbacks, "Subscribe to current group, leaving .newsrc position unchanged",
     true},
    {"allFirst", allFirstCallbacks,
     "Subscribe to the selected group(s); put at the beginning of the .newsrc file", true},
    {"allLast", allLastCallbacks,
     "Subscribe to the selected group(s); put at the end of the .newsrc file", true},
    {"allAfter", allAfterCallbacks,
     "Subscribe to the selected group(s); put after a specified group in the .newsrc file", true},
    {"allUnsub", allUnsubCallbacks, "Unsubscribe to the selected group(s)", true},
    {"allIgnore", allIgnoreCallbacks, "Ignore the selected group(s)", true},
    {"allGoto", allGotoCallbacks, "Go to the current newsgroup", true},
    {"allSelect", allSelectCallbacks, "Mark current selection for subsequent move operations",
     true},
    {"allMove", allMoveCallbacks, "Move previously selected groups to the current position", true},
    {"allToggle", allToggleCallbacks, "Change order of groups: alphabetical/.newsrc order", true},
    {"allPost", allPostCallbacks, "Post to the current newsgroup", true},
    {"allPostAndMail", allPostAndMailCallbacks,
     "Post to the current newsgroup and mail the posting to someone", true},
    {"allMail", allMailCallbacks, "Send a mail message", true},
};
int AllButtonListCount = sizeof AllButtonList / sizeof AllButtonList[0];

// ---- Actions -------------------------------------------------------------------------------------

namespace {

#define ZAF_ACTION(name) {const_cast<String>(#name), name##Action}

XtActionsRec TopActions[] = {
    {const_cast<String>("doTheRightThing"), doTheRightThing},
    {const_cast<String>("doPrefetch"), doPrefetch},
};

XtActionsRec NgActions[] = {
    ZAF_ACTION(ngQuit),       ZAF_ACTION(ngRead),      ZAF_ACTION(ngNext),
    ZAF_ACTION(ngPrev),       ZAF_ACTION(ngScroll),    ZAF_ACTION(ngScrollBack),
    ZAF_ACTION(ngCatchUp),    ZAF_ACTION(ngSubscribe), ZAF_ACTION(ngUnsub),
    ZAF_ACTION(ngGoto),       ZAF_ACTION(ngAllGroups), ZAF_ACTION(ngRescan),
    ZAF_ACTION(ngGetList),    ZAF_ACTION(ngPrevGroup), ZAF_ACTION(ngListOld),
    ZAF_ACTION(ngSelect),     ZAF_ACTION(ngMove),      ZAF_ACTION(ngExit),
    ZAF_ACTION(ngCheckPoint), ZAF_ACTION(ngGripe),     ZAF_ACTION(ngPost),
    ZAF_ACTION(ngPostAndMail), ZAF_ACTION(ngMail),
};
int NgActionsCount = sizeof NgActions / sizeof NgActions[0];

XtActionsRec AddActions[] = {
    ZAF_ACTION(addQuit),  ZAF_ACTION(addIgnoreRest), ZAF_ACTION(addFirst), ZAF_ACTION(addLast),
    ZAF_ACTION(addAfter), ZAF_ACTION(addUnsub),      ZAF_ACTION(addIgnore),
};
int AddActionsCount = sizeof AddActions / sizeof AddActions[0];

XtActionsRec AllActions[] = {
    ZAF_ACTION(allQuit),   ZAF_ACTION(allNext),   ZAF_ACTION(allPrev),     ZAF_ACTION(allScroll),
    ZAF_ACTION(allScrollBack), ZAF_ACTION(allSearch), ZAF_ACTION(allLimit), ZAF_ACTION(allSub),
    ZAF_ACTION(allFirst),  ZAF_ACTION(allLast),   ZAF_ACTION(allAfter),    ZAF_ACTION(allUnsub),
    ZAF_ACTION(allIgnore), ZAF_ACTION(allGoto),   ZAF_ACTION(allSelect),   ZAF_ACTION(allMove),
    ZAF_ACTION(allToggle), ZAF_ACTION(allPost),   ZAF_ACTION(allPostAndMail), ZAF_ACTION(allMail),
};
int AllActionsCount = sizeof AllActions / sizeof AllActions[0];

#undef ZAF_ACTION

}  // namespace

void createButtons() {
  XtAppAddActions(TopContext, TopActions, XtNumber(TopActions));
  XtAppAddActions(TopContext, NgActions, static_cast<Cardinal>(NgActionsCount));
  XtAppAddActions(TopContext, ArtActions, static_cast<Cardinal>(ArtActionsCount));
  XtAppAddActions(TopContext, AddActions, static_cast<Cardinal>(AddActionsCount));
  XtAppAddActions(TopContext, AllActions, static_cast<Cardinal>(AllActionsCount));
}

// ---- Filling a box -------------------------------------------------------------------------------

namespace {

void addButton(Widget box, const ButtonListEntry& entry, int kind) {
  Widget button = ButtonBoxAddButton(entry.name, entry.callbacks, box);
  if (entry.helpText == nullptr) return;
  XtAddEventHandler(button, EnterWindowMask | LeaveWindowMask, False,
                    kind == 0 ? topInfoHandler : bottomInfoHandler,
                    const_cast<char*>(entry.helpText));
}

}  // namespace

void doButtons(const char* list, Widget box, ButtonListEntry* table, int count, int kind) {
  ButtonBoxEmpty(box);
  if (list != nullptr) {
    for (const std::string& word : splitButtonList(list)) {
      int i = 0;
      while (i < count && word != table[i].name) ++i;
      if (i == count) {
        mesgPane(MESG_ERROR, 0, "ZAF error: bad button name `%s'.", word.c_str());
        continue;
      }
      if (table[i].active) addButton(box, table[i], kind);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      if (table[i].active) addButton(box, table[i], kind);
    }
  }
  ButtonBoxDoneAdding(box);
}

void setButtonActive(ButtonListEntry* table, const char* name, bool active) {
  for (ButtonListEntry* e = table;; ++e) {
    if (std::strcmp(e->name, name) == 0) {
      e->active = active;
      return;
    }
  }
}

void setButtonSensitive(Widget box, const char* name, bool sensitive) {
  if (box == nullptr) return;
  Widget button = XtNameToWidget(box, name);
  if (button != nullptr) XtSetSensitive(button, sensitive ? True : False);
}

// ---- Confirmation --------------------------------------------------------------------------------

namespace {

Widget ConfirmBox = nullptr;
void (*ConfirmAction)() = nullptr;

// The buttons of the confirmation dialog.
enum ConfirmButton { CONFIRM_BUTTON_NO, CONFIRM_BUTTON_YES };

}  // namespace

void confirmBox(const char* question, int mode, int flag, void (*action)()) {
  switch (confirmDecision(CurrentMode, mode, app_resources.confirmFlags, flag)) {
    case CONFIRM_DO_NOTHING:
      return;
    case CONFIRM_RUN_NOW:
      action();
      return;
    default:
      break;
  }
  ConfirmAction = action;
  if (ConfirmBox != nullptr) {
    // The question must name what "Yes" will do.
    SetDialogTitle(ConfirmBox, question);
    return;
  }
  static const DialogButton buttons[] = {
      {"No", generalHandler, dialogButtonData(CONFIRM_BUTTON_NO)},
      {"Yes", generalHandler, dialogButtonData(CONFIRM_BUTTON_YES)},
  };
  ConfirmBox = CreateDialog(TopLevel, question, nullptr, buttons, 2);
  PopUpDialog(ConfirmBox);
}

void generalHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  closeDialog(&ConfirmBox);
  void (*action)() = ConfirmAction;
  ConfirmAction = nullptr;
  if (dialogButtonNumber(clientData) == CONFIRM_BUTTON_YES && action != nullptr) action();
}

// ---- The reading key -----------------------------------------------------------------------------

void doTheRightThing(Widget widget, XEvent* event, String* params, Cardinal* count) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  if (CurrentMode == MODE_NEWSGROUP) ngDoTheRightThing(widget, event, params, count);
  else if (CurrentMode == MODE_ARTICLE) artDoTheRightThing(widget, event, params, count);
  else if (CurrentMode == MODE_ALL_GROUPS) allDoTheRightThing(widget, event, params, count);
}

// ---- Iterating over selected lines ---------------------------------------------------------------

namespace {

ListIterator IteratorState;

}  // namespace

bool anyIterator(Widget textView, std::string* string, bool isGroup, bool start, bool remove,
                 long* position, std::string* item) {
  if (start) {
    long left = 0, right = 0;
    bool any = TextGetSelectedOrCurrentLines(textView, &left, &right);
    IteratorState = ListIterator{left, right};
    if (position != nullptr) *position = left;
    if (!any) return false;
    TextUnsetSelection(textView);
    return true;
  }
  if (position != nullptr) *position = IteratorState.position;
  std::string scratch;
  long removedAt = -1;
  if (!listIteratorStep(&IteratorState, string, isGroup, CurrentMode, remove,
                        item != nullptr ? item : &scratch, &removedAt))
    return false;
  if (removedAt >= 0) TextRemoveLine(textView, removedAt);
  return true;
}
